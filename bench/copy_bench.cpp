// Runs one verified copy of a file or folder to one or more destinations, as
// the programs do, and prints its tallies. For scripts/bench-copy.
//   copy_bench ALGORITHM SOURCE DEST...
#include <fmt/core.h>

#include "transfer/copy.h"

int main(int argc, char** argv) {
  using namespace tallyvane;
  if (argc < 4) {
    fmt::print(stderr, "usage: copy_bench ALGORITHM SOURCE DEST...\n");
    return 2;
  }
  transfer::Request request;
  request.Algorithms = {argv[1]};
  request.Sources = {argv[2]};
  request.Destinations.assign(argv + 3, argv + argc);
  auto out = transfer::Copy(base::Context::Background(), request);
  if (out.Err) {
    fmt::print(stderr, "copy failed: {}\n", out.Err->Message());
    return 1;
  }
  for (const auto& d : out.Result->Destinations) {
    fmt::print("{}: {} verified, {} failed\n", d.Root, d.Verified, d.Failed);
  }
  for (const auto& i : out.Result->Issues) fmt::print(stderr, "{}: {}\n", i.Path, i.Problem);
  return out.Result->Valid ? 0 : 1;
}
