// The one entry point of every ASC MHL verification: it decides whether a
// history folder, a file inside one, a stand-alone ASC MHL manifest or an
// MHL 1.1 hash list was chosen, and runs the matching check.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/context.h"
#include "mhl/verify.h"

namespace tallyvane::mhl {

// `target` is a folder or file (trimmed, made absolute); `base` is the folder
// the paths of a stand-alone manifest or MHL 1.1 list are relative to, or
// blank for the folder holding the file.
[[nodiscard]] base::Result<VerifyResult> Verify(const base::Context& ctx, std::string_view target,
                                                std::string_view base,
                                                const ProgressFunc& progress);

[[nodiscard]] base::Result<VerifyResult> verifyStandalone(const base::Context& ctx,
                                                          const std::filesystem::path& file,
                                                          std::string_view base,
                                                          const ProgressFunc& progress);

}  // namespace tallyvane::mhl
