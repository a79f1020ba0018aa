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
base::Result<VerifyResult> Verify(const base::Context& ctx, std::string_view target,
                                  std::string_view base, const ProgressFunc& progress);

base::Result<VerifyResult> verifyStandalone(const base::Context& ctx,
                                            const std::filesystem::path& file,
                                            std::string_view base, const ProgressFunc& progress);

// One value element of an MHL 1.1 entry: the lower-cased element name and
// the trimmed text.
struct legacyValue {
  std::string kind;
  std::string value;
};

base::Result<VerifyResult> verifyLegacy(const base::Context& ctx, std::string_view bytes,
                                        const std::filesystem::path& list,
                                        const std::filesystem::path& root,
                                        const ProgressFunc& progress);

struct parsedXXH32 {
  std::string decimal;
  bool hex = false;
};
// Reads a 32-bit xxhash value written in decimal or (by habit) hexadecimal;
// fails with "not a 32-bit number".
base::Result<parsedXXH32> parseXXH32(std::string_view text);

// The sums an MHL 1.1 entry needs, by kind: md5, sha1, xxhash64be,
// xxhash64le (lower-case hexadecimal) and xxhash (decimal).
base::Result<std::map<std::string, std::string>> legacySums(
    const base::Context& ctx, const std::filesystem::path& file,
    const std::vector<legacyValue>& values, const std::function<void(int64_t)>& on_block);

}  // namespace tallyvane::mhl
