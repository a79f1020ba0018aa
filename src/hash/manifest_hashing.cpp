/*
 * Hashes one file beneath a base folder with several algorithms in a single pass. The file is
 * opened beneath the folder and passed through safeio::Stabilize, and its size and version are
 * taken before reading. Each piece read through a cancellable reader goes to a HashFanOut, and a
 * second stat afterwards must match the first. The optional test hook runs after every piece.
 */
#include "hash/manifest_hashing.h"

#include <memory>
#include <vector>

#include "hash/fanout.h"
#include "safeio/stable.h"

namespace tallyvane::hash {

namespace {

// Piece sizes are 32 KiB normally and 256 KiB when hashing on threads, which starts at 1 MiB (1 <<
// 20 bytes).
constexpr size_t kReadSize = 32 * 1024;
constexpr size_t kThreadedReadSize = 256 * 1024;
constexpr int64_t kThreadedFrom = 1 << 20;

// The hook is a function-local static, so it starts empty; callers test it before calling it.
std::function<void(const std::string&)>& AfterRead() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

base::Result<platform::File> OpenForHashing(const platform::File& dir, const std::string& rel) {
  auto opened = platform::OpenBeneath(dir, rel, platform::OpenOptions{});
  if (!opened) return opened;
  return safeio::Stabilize(std::move(*opened));
}

std::unexpected<base::Error> ChangedError() {
  return base::Fail("file changed while hashing; retry after writes finish");
}

}  // namespace

base::Result<size_t> FileSource::Read(std::span<char> buffer) {
  return file_.Read(std::span(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size()));
}

base::Result<std::map<Algorithm, std::string>> hashManifestFileContext(
    const base::Context& ctx, const platform::File& dir, const std::string& rel,
    std::span<const Algorithm> algorithms) {
  auto file = OpenForHashing(dir, rel);
  if (!file) return std::unexpected(file.error());
  auto before = file->Stat();
  if (!before) return std::unexpected(before.error());
  if (!before->IsRegular()) return base::Fail("not a regular file");

  // Several algorithms over a large file hash on threads of their own, in
  // larger pieces so that handing a piece over costs little next to hashing it.
  const bool threaded = algorithms.size() > 1 && before->size >= kThreadedFrom;
  HashFanOut hashers(algorithms, threaded ? kThreadedReadSize : kReadSize, threaded);
  FileSource source(*file);
  manifestContextReader reader(ctx, source);
  int64_t total = 0;
  for (;;) {
    // Next lends the buffer to fill and Commit(n) passes on the n bytes read, so each Read must
    // sit between the two calls.
    std::span<uint8_t> buffer = hashers.Next();
    auto n = reader.Read(std::span(reinterpret_cast<char*>(buffer.data()), buffer.size()));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    hashers.Commit(*n);
    total += static_cast<int64_t>(*n);
    if (AfterRead()) AfterRead()(rel);
    // A file still being appended to could keep the read going for ever.
    if (total > before->size) return ChangedError();
  }
  auto after = file->Stat();
  if (!after) return std::unexpected(after.error());
  // A file that shrank gives a total below the first size. Any other change that SameVersion
  // detects between the two stats is refused the same way.
  if (!platform::SameVersion(*before, *after) || total != before->size) {
    return ChangedError();
  }
  auto sums = hashers.Sums();
  std::map<Algorithm, std::string> digests;
  for (size_t i = 0; i < algorithms.size(); ++i) digests[algorithms[i]] = formatHash(sums[i]);
  return digests;
}

namespace testhooks {
void SetAfterManifestRead(std::function<void(const std::string& rel)> hook) {
  AfterRead() = std::move(hook);
}
}  // namespace testhooks

}  // namespace tallyvane::hash
