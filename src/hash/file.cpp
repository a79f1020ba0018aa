#include "hash/file.h"

#include <algorithm>

#include <chrono>
#include <memory>
#include <set>

#include "base/format.h"
#include "hash/fanout.h"
#include "platform/files.h"
#include "safeio/stable.h"

namespace tallyvane::hash {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// Below this size starting a thread per algorithm costs more than it saves.
constexpr int64_t kThreadedFrom = 1 << 20;
// The largest read a pass hashed on the reading thread makes. Its bytes are
// hashed right after the read while they are still in the processor's L2
// cache (1-2 MiB a core); after a 4 MiB read the hasher would fetch them
// again from L3 or memory, which makes xxHash of a cached file a tenth
// slower.
constexpr size_t kInlinePiece = 256 * 1024;

base::Status CheckAlgorithms(const std::vector<Algorithm>& algorithms) {
  if (algorithms.empty()) return base::Fail("at least one hash algorithm is required");
  std::set<Algorithm> seen;
  for (const auto& a : algorithms) {
    if (getHashLength(a) == 0 || !seen.insert(a).second) {
      return base::Fail("invalid or duplicate hash algorithm " + base::Quote(a));
    }
  }
  return {};
}

// Calls the callback on the first report and then at most once per interval,
// so a slow callback cannot slow the read loop down.
class Throttle {
 public:
  explicit Throttle(const ProgressCallback& cb) : cb_(cb) {}
  void Report(int64_t done, int64_t total) {
    if (!cb_) return;
    auto now = std::chrono::steady_clock::now();
    if (called_ && now - last_ < kProgressInterval) return;
    called_ = true;
    last_ = now;
    cb_(done, total);
  }
  void Final(int64_t done, int64_t total) {
    if (cb_) cb_(done, total);
  }

 private:
  const ProgressCallback& cb_;
  bool called_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

size_t optimalBufferSize(int64_t size) {
  constexpr int64_t kMiB = 1 << 20;
  if (size < kMiB) return 32 * 1024;
  if (size < 100 * kMiB) return 256 * 1024;
  if (size < 1024 * kMiB) return 1024 * 1024;
  return 4 * 1024 * 1024;
}

namespace {

// The read loop both entries share, over a file already open whose
// information at the start is `before`.
base::Result<std::map<Algorithm, std::string>> HashOpenFile(
    const base::Context& ctx, const std::vector<Algorithm>& algorithms, platform::File& file,
    const platform::FileInfo& before, const ProgressCallback& progress) {
  const int64_t total = before.size;
  // A small file gets a buffer just past its size (the read that finds the
  // end fits too) rather than the full one: a run that hashes one small file
  // then touches, and pays for, only the memory it uses.
  const size_t fits = static_cast<size_t>(std::max<int64_t>(total, 0) / 4096 + 1) * 4096;
  const bool threaded = total >= kThreadedFrom && algorithms.size() > 1;
  size_t chunk = std::min(optimalBufferSize(total), fits);
  if (!threaded) chunk = std::min(chunk, kInlinePiece);
  HashFanOut hashers(algorithms, chunk, threaded);
  Throttle throttle(progress);
  int64_t done = 0;
  for (;;) {
    if (auto st = ctx.Check(); !st) return std::unexpected(st.error());
    auto n = file.Read(hashers.Next());
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    hashers.Commit(*n);
    done += static_cast<int64_t>(*n);
    throttle.Report(done, total);
  }
  if (auto st = ctx.Check(); !st) return std::unexpected(st.error());
  auto after = file.Stat();
  if (!after) return std::unexpected(after.error());
  // Linux cannot keep writers out while we read, so compare what fstat
  // tells before and after: any change means the digest may mix versions.
  if (!platform::SameVersion(before, *after) || done != total) {
    return base::Fail("file changed while hashing; retry after writes finish");
  }
  throttle.Final(done, total);
  auto sums = hashers.Sums();
  std::map<Algorithm, std::string> out;
  for (size_t i = 0; i < algorithms.size(); ++i) out[algorithms[i]] = formatHash(sums[i]);
  return out;
}

}  // namespace

base::Result<std::map<Algorithm, std::string>> HashFileAlgorithmsContext(
    const base::Context& ctx, const std::vector<Algorithm>& algorithms,
    const std::filesystem::path& path, const ProgressCallback& progress) {
  if (auto st = ctx.Check(); !st) return std::unexpected(st.error());
  if (auto st = CheckAlgorithms(algorithms); !st) return std::unexpected(st.error());
  auto file = safeio::OpenStable(path);
  if (!file) return std::unexpected(file.error());
  auto before = file->Stat();
  if (!before) return std::unexpected(before.error());
  return HashOpenFile(ctx, algorithms, *file, *before, progress);
}

base::Result<std::map<Algorithm, std::string>> HashFileAtContext(
    const base::Context& ctx, const std::vector<Algorithm>& algorithms, const platform::File& dir,
    const std::string& name, const std::string& display, const ProgressCallback& progress,
    platform::FileInfo* opened) {
  if (auto st = ctx.Check(); !st) return std::unexpected(st.error());
  if (auto st = CheckAlgorithms(algorithms); !st) return std::unexpected(st.error());
  auto file = safeio::OpenStableAt(dir, name, display);
  if (!file) return std::unexpected(file.error());
  auto digests = HashOpenFile(ctx, algorithms, file->file, file->info, progress);
  if (digests && opened) *opened = file->info;
  return digests;
}

base::Result<std::string> HashFileWithContext(const base::Context& ctx, const Algorithm& algorithm,
                                              const std::filesystem::path& path,
                                              const ProgressCallback& progress) {
  auto sums = HashFileAlgorithmsContext(ctx, {algorithm}, path, progress);
  if (!sums) return std::unexpected(sums.error());
  return sums->at(algorithm);
}

base::Result<std::string> HashFile(const Algorithm& algorithm, const std::filesystem::path& path) {
  return HashFileWithContext(base::Context::Background(), algorithm, path);
}

base::Result<std::string> FileWithProgress(const Algorithm& algorithm,
                                           const std::filesystem::path& path,
                                           const ProgressCallback& progress) {
  // Even this plain hash refuses FIFOs and devices up front: reading one
  // would never end.
  auto file = platform::OpenRegular(path);
  if (!file) return std::unexpected(file.error());
  auto info = file->Stat();
  if (!info) return std::unexpected(info.error());
  auto hasher = NewHasher(algorithm);
  std::vector<uint8_t> buf(32 * 1024);
  int64_t done = 0;
  for (;;) {
    auto n = file->Read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    hasher->Write(std::span<const uint8_t>(buf.data(), *n));
    done += static_cast<int64_t>(*n);
    if (progress) progress(done, info->size);
  }
  return formatHash(hasher->Sum());
}

}  // namespace tallyvane::hash
