// archive_check add STORE FOLDER: watches FOLDER in the archive store STORE,
// building its baseline from disk.
// archive_check check STORE: checks that folder again, the way a scheduled
// run does, and prints the verdict, the counts, the time per file and the
// peak memory (maximum resident set) of the process.
// archive_check accept STORE: accepts every finding of the last check.
// archive_check status STORE: reads the status of every folder, the way
// `archive list` and `appliance status` do, and the first five findings.
#include <fmt/core.h>
#include <sys/resource.h>

#include <chrono>
#include <string_view>

#include "archive/status.h"
#include "archive/store.h"

namespace {

double PeakMiB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tallyvane;
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (!((mode == "add" && argc == 4) ||
        ((mode == "check" || mode == "accept" || mode == "status") && argc == 3))) {
    fmt::print(stderr,
               "usage: archive_check add STORE FOLDER | archive_check check|accept|status "
               "STORE\n");
    return 2;
  }
  auto store = archive::Store::Open(argv[2], {.By = "bench", .Via = "benchmark"});
  if (!store) {
    fmt::print(stderr, "Error: {}\n", store.error().Message());
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  if (mode == "add") {
    archive::FolderSpec watched;
    watched.Name = "bench";
    watched.Root = argv[3];
    watched.Exclude = std::vector<std::string>{};
    auto r = store->AddFolder(base::Context::Background(), watched);
    if (!r) {
      fmt::print(stderr, "Error: {}\n", r.error().Message());
      return 1;
    }
    fmt::print("baseline: files={} seconds={:.3f}\n", r->Files, seconds());
    return 0;
  }
  if (mode == "accept") {
    auto [r, err] = store->AcceptUnder("bench", "", true);
    if (err) {
      fmt::print(stderr, "Error: {}\n", err->Message());
      return 1;
    }
    fmt::print("accept: accepted={} seconds={:.3f} peak_rss_MiB={:.1f}\n", r.Accepted, seconds(),
               PeakMiB());
    return 0;
  }
  if (mode == "status") {
    auto all = store->Statuses();
    if (!all) {
      fmt::print(stderr, "Error: {}\n", all.error().Message());
      return 1;
    }
    auto [page, err] = store->Findings("bench", {.Limit = 5});
    if (err) {
      fmt::print(stderr, "Error: {}\n", err->Message());
      return 1;
    }
    fmt::print("status: folders={} open_problems={} findings_shown={} seconds={:.3f} "
               "peak_rss_MiB={:.1f}\n",
               all->statuses.size(), page.Open.Problems(), page.Findings.size(), seconds(),
               PeakMiB());
    return 0;
  }
  auto [s, err] = store->Check(base::Context::Background(), "bench", {.Trigger = "benchmark"});
  double secs = seconds();
  if (err) {
    fmt::print(stderr, "Error: {}\n", err->Message());
    return 1;
  }
  const archive::Counts& c = s.Counts;
  fmt::print(
      "check: verdict={} files={} bytes={} unchanged={} changed={} moved={} missing={} new={} "
      "seconds={:.3f} us_per_file={:.1f} peak_rss_MiB={:.1f}\n",
      archive::Text(s.Verdict), s.Files, s.Bytes, c.Unchanged, c.Changed, c.Moved, c.Missing, c.New,
      secs, s.Files ? secs * 1e6 / static_cast<double>(s.Files) : 0.0, PeakMiB());
  return 0;
}
