// Copies a file or folder to one or more destinations with read-back, the
// way a verified copy does, and prints what it did. For scripts/bench-copy.
//   copy_bench ALGORITHM SOURCE DEST...
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "platform/files.h"
#include "transfer/pipeline.h"
#include "transfer/readback.h"

namespace {

namespace fs = std::filesystem;
using namespace tallyvane;

class noProgress : public transfer::copyProgress {
 public:
  void addRead(int64_t) override {}
  void written(size_t, int64_t) override {}
  void addVerify(size_t, int64_t) override {}
  void finishVerify(size_t) override {}
};

// Every file below `root` (or `root` itself), relative to its parent.
std::vector<fs::path> filesOf(const fs::path& root) {
  std::vector<fs::path> out;
  if (fs::is_regular_file(root)) return {root.filename()};
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out.push_back(root.filename() / fs::relative(e.path(), root));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fmt::print(stderr, "usage: copy_bench ALGORITHM SOURCE DEST...\n");
    return 2;
  }
  const fs::path source = fs::absolute(argv[2]);
  std::vector<fs::path> roots(argv + 3, argv + argc);
  transfer::copyPipeline pipeline(roots.size(), {argv[1]}, transfer::bufferPoolFactory());
  noProgress progress;
  int verified = 0, failed = 0;
  std::chrono::steady_clock::duration tc{}, tv{};
  for (const auto& rel : filesOf(source)) {
    transfer::fileJob job;
    job.source = source.parent_path() / rel;
    auto info = platform::Lstat(job.source).value();
    job.size = info.size;
    job.modTime = info.mtime;
    for (const auto& r : roots) job.finals.push_back(r / rel);
    auto t0 = std::chrono::steady_clock::now();
    auto copied = pipeline.copyFile(base::Context::Background(), job, progress);
    if (!copied) {
      fmt::print(stderr, "{}: {}\n", rel.string(), copied.error().Message());
      ++failed;
      continue;
    }
    auto t1 = std::chrono::steady_clock::now();
    auto verdicts =
        transfer::verifyDestinations(base::Context::Background(), pipeline, job, *copied, progress);
    auto t2 = std::chrono::steady_clock::now();
    tc += t1 - t0;
    tv += t2 - t1;
    for (const auto& v : *verdicts) {
      if (v.matched) {
        ++verified;
      } else {
        fmt::print(stderr, "{}: {}\n", rel.string(), v.problem);
        ++failed;
      }
    }
  }
  fmt::print("verified {} copies, {} failed\n", verified, failed);
  fmt::print(stderr, "copy {} ms, verify {} ms\n",
             std::chrono::duration_cast<std::chrono::milliseconds>(tc).count(),
             std::chrono::duration_cast<std::chrono::milliseconds>(tv).count());
  return failed == 0 ? 0 : 1;
}
