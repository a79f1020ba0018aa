// Exports one evidence package the way the programs do, then checks it, and
// prints the two times. For scripts/bench-evidence.
//   evidence_bench OUTPUT PATH...
// A folder among the paths adds every regular file below it, in name order.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "evidence/export.h"
#include "evidence/verify.h"

int main(int argc, char** argv) {
  using namespace tallyvane;
  namespace fs = std::filesystem;
  if (argc < 3) {
    fmt::print(stderr, "usage: evidence_bench OUTPUT PATH...\n");
    return 2;
  }
  evidence::EvidenceContainer c = evidence::NewEvidenceContainer();
  for (int i = 2; i < argc; ++i) {
    if (!fs::is_directory(argv[i])) {
      c.AddTargetFile(argv[i]);
      continue;
    }
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(argv[i])) {
      if (e.is_regular_file()) files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    for (auto& f : files) c.AddTargetFile(std::move(f));
  }
  auto ctx = base::Context::Background();
  auto start = std::chrono::steady_clock::now();
  if (auto st = c.ExportContext(ctx, argv[1]); !st) {
    fmt::print(stderr, "export failed: {}\n", st.error().Message());
    return 1;
  }
  auto exported = std::chrono::steady_clock::now();
  auto checked = evidence::VerifyArchiveContext(ctx, argv[1]);
  auto done = std::chrono::steady_clock::now();
  if (checked.Err) {
    fmt::print(stderr, "verification failed: {}\n", checked.Err->Message());
    return 1;
  }
  auto secs = [](auto d) { return std::chrono::duration<double>(d).count(); };
  fmt::print("{} files, {} bytes; export {:.2f} s, verification {:.2f} s\n", checked.Result.Files,
             checked.Result.Bytes, secs(exported - start), secs(done - exported));
  return 0;
}
