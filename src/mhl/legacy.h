// MHL 1.1 hash lists: verifying the files such a list names, the sums each
// entry asks for, and the 32-bit xxhash values older tools wrote in decimal
// or hexadecimal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "mhl/result.h"

namespace tallyvane::mhl {

// One value element of an MHL 1.1 entry: the lower-cased element name and
// the trimmed text.
struct legacyValue {
  std::string kind;
  std::string value;
};

[[nodiscard]] base::Result<VerifyResult> verifyLegacy(const base::Context& ctx,
                                                      std::string_view bytes,
                                                      const std::filesystem::path& list,
                                                      const std::filesystem::path& root,
                                                      const ProgressFunc& progress);

struct parsedXXH32 {
  std::string decimal;
  bool hex = false;
};
// Reads a 32-bit xxhash value written in decimal or (by habit) hexadecimal;
// fails with "not a 32-bit number".
[[nodiscard]] base::Result<parsedXXH32> parseXXH32(std::string_view text);

// The sums an MHL 1.1 entry needs, by kind: md5, sha1, xxhash64be,
// xxhash64le (lower-case hexadecimal) and xxhash (decimal).
[[nodiscard]] base::Result<std::map<std::string, std::string>> legacySums(
    const base::Context& ctx, const std::filesystem::path& file,
    const std::vector<legacyValue>& values, const std::function<void(int64_t)>& on_block);

}  // namespace tallyvane::mhl
