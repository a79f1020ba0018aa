// Runs one desktop copy queue, one card per source folder, to one
// destination through the page's methods, and prints how each card ended.
// For scripts/bench-queue.
//   queue_bench REPORT_FOLDER DEST CARD...
#include <fmt/core.h>

#include <malloc.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop/bindings.h"
#include "desktop/dispatcher.h"

namespace {

// A size in KiB from /proc/self/status: "VmRSS:" (resident now) or "VmHWM:"
// (the peak so far).
long statusKiB(std::string_view key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key)) return std::stol(line.substr(key.size()));
  }
  return -1;
}

// One line on stderr when a card has ended: the resident memory and what
// the allocator counts as in use, so growth from card to card shows whether
// memory is held or only kept by the allocator.
void noteCard(int ended) {
  struct mallinfo2 mi = mallinfo2();
  fmt::print(stderr, "after card {}: resident {} KiB (peak so far {} KiB), allocated {} KiB\n",
             ended, statusKiB("VmRSS:"), statusKiB("VmHWM:"), (mi.uordblks + mi.hblkhd) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tallyvane;
  using nlohmann::json;
  if (argc < 4) {
    fmt::print(stderr, "usage: queue_bench REPORT_FOLDER DEST CARD...\n");
    return 2;
  }
  auto bindings = std::make_shared<desktop::DesktopBindings>();
  bindings->Startup();
  desktop::Dispatcher d(bindings);
  json cards = json::array();
  for (int i = 3; i < argc; ++i) cards.push_back({{"sources", {argv[i]}}});
  json request = {{"cards", cards},
                  {"destinations", {argv[2]}},
                  {"algorithms", {"xxh128"}},
                  {"reportFolder", argv[1]}};
  auto started = d.Call("StartCopyQueue", json::array({request}).dump());
  if (!started) {
    fmt::print(stderr, "the queue did not start: {}\n", started.error().Message());
    return 1;
  }
  std::string id = json::parse(*started)["id"];
  json status;
  size_t ended = 0;
  for (;;) {
    auto s = d.Call("GetCopyQueue", json::array({id}).dump());
    if (!s) return 1;
    status = json::parse(*s);
    while (ended < status["jobs"].size() && status["jobs"][ended].contains("completedAt")) {
      noteCard(static_cast<int>(++ended));
    }
    if (status["state"] != "running") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  bool ok = status["state"] == "finished";
  for (const json& job : status["jobs"]) {
    fmt::print("{}: {}\n", job["name"].get<std::string>(), job["state"].get<std::string>());
    ok = ok && job["state"] == "verified";
  }
  bindings->Shutdown();
  return ok ? 0 : 1;
}
