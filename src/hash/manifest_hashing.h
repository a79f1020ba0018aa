// The per-file hashing that the checksum-list writer and verifier share: a
// file is opened only beneath its list's base folder, read once for all
// algorithms, and refused when it changed while it was read.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "hash/algorithm.h"
#include "hash/manifest.h"
#include "platform/files.h"

namespace tallyvane::hash {

// Hashes `rel` ("/" separators) beneath the folder `dir` with every algorithm
// in one read, never leaving the folder or following a link. Errors: the
// open's error, "not a regular file", a read error, the context's error, or
// "file changed while hashing; retry after writes finish".
[[nodiscard]] base::Result<std::map<Algorithm, std::string>> hashManifestFileContext(
    const base::Context& ctx, const platform::File& dir, const std::string& rel,
    std::span<const Algorithm> algorithms);

// A byte source over an open file.
class FileSource : public ByteSource {
 public:
  explicit FileSource(platform::File& file) : file_(file) {}
  [[nodiscard]] base::Result<size_t> Read(std::span<char> buffer) override;

 private:
  platform::File& file_;
};

namespace testhooks {
// Called with the relative path after each piece of a file is read for a
// list, so tests can change the file or cancel in the middle of a read.
// Empty by default; set only while no list is being written or verified.
void SetAfterManifestRead(std::function<void(const std::string& rel)> hook);
}  // namespace testhooks

}  // namespace tallyvane::hash
