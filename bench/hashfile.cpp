// hashfile ALGORITHM FILE: hashes FILE the way the program does (HashFile)
// and prints the digest like the usual checksum tools, with the time taken
// and the speed on standard error.
#include <fmt/core.h>

#include <chrono>
#include <filesystem>

#include "hash/algorithm.h"
#include "hash/file.h"

int main(int argc, char** argv) {
  using namespace tallyvane::hash;
  if (argc != 3) {
    fmt::print(stderr, "usage: hashfile ALGORITHM FILE\n");
    return 2;
  }
  auto algorithm = ParseAlgorithmStrict(argv[1]);
  if (!algorithm) {
    fmt::print(stderr, "hashfile: {}\n", algorithm.error().Message());
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  auto digest = HashFile(*algorithm, argv[2]);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!digest) {
    fmt::print(stderr, "hashfile: {}\n", digest.error().Message());
    return 1;
  }
  std::error_code ec;
  auto size = std::filesystem::file_size(argv[2], ec);
  fmt::print("{}  {}\n", *digest, argv[2]);
  fmt::print(stderr, "{} bytes in {:.3f} s: {:.0f} MB/s\n", size, seconds, size / seconds / 1e6);
  return 0;
}
