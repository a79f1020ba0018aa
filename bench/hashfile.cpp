// hashfile ALGORITHM FILE [BLOCK]: prints the digest of FILE and the time it
// took, reading BLOCK bytes at a time (default 4 MiB, the copy pipeline's
// block size).
#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "hash/algorithm.h"

int main(int argc, char** argv) {
  using namespace tallyvane::hash;
  if (argc != 3 && argc != 4) {
    fmt::print(stderr, "usage: hashfile ALGORITHM FILE [BLOCK]\n");
    return 2;
  }
  auto algorithm = ParseAlgorithmStrict(argv[1]);
  if (!algorithm) {
    fmt::print(stderr, "hashfile: {}\n", algorithm.error().Message());
    return 2;
  }
  int fd = open(argv[2], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fmt::print(stderr, "hashfile: cannot open {}\n", argv[2]);
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  auto hasher = NewHasher(*algorithm);
  size_t block_size = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 0;
  std::vector<uint8_t> block(block_size > 0 ? block_size : 4 << 20);
  uint64_t total = 0;
  for (;;) {
    ssize_t n = read(fd, block.data(), block.size());
    if (n < 0) {
      fmt::print(stderr, "hashfile: cannot read {}\n", argv[2]);
      return 1;
    }
    if (n == 0) break;
    hasher->Write(std::span(block).first(static_cast<size_t>(n)));
    total += static_cast<uint64_t>(n);
  }
  std::string digest = formatHash(hasher->Sum());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(fd);
  fmt::print("{}  {}\n", digest, argv[2]);
  fmt::print(stderr, "{} bytes in {:.3f} s: {:.0f} MB/s\n", total, seconds, total / seconds / 1e6);
  return 0;
}
