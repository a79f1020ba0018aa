// archive_build STORE FOLDER [ALGORITHM]: adds FOLDER to a fresh archive
// store in STORE, building its baseline from disk the way the program does,
// and prints files, bytes, the time per file, the speed and the peak memory
// (maximum resident set) of the process.
#include <fmt/core.h>
#include <sys/resource.h>

#include <chrono>

#include "archive/store.h"

int main(int argc, char** argv) {
  using namespace tallyvane;
  if (argc < 3) {
    fmt::print(stderr, "usage: archive_build STORE FOLDER [ALGORITHM]\n");
    return 2;
  }
  auto store = archive::Store::Open(argv[1], {.By = "bench", .Via = "benchmark"});
  if (!store) {
    fmt::print(stderr, "Error: {}\n", store.error().Message());
    return 1;
  }
  archive::FolderSpec spec;
  spec.Name = "bench";
  spec.Root = argv[2];
  spec.Algorithm = argc > 3 ? argv[3] : "xxh64";
  spec.Exclude = std::vector<std::string>{};
  auto start = std::chrono::steady_clock::now();
  auto r = store->AddFolder(base::Context::Background(), spec);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r) {
    fmt::print(stderr, "Error: {}\n", r.error().Message());
    return 1;
  }
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  fmt::print("files={} bytes={} seconds={:.3f} us_per_file={:.1f} MB_per_s={:.1f} peak_rss_MiB={:.1f}\n",
             r->Files, r->Bytes, secs, r->Files ? secs * 1e6 / r->Files : 0.0,
             r->Bytes / 1e6 / secs, ru.ru_maxrss / 1024.0);
  return 0;
}
