// hashfile [--read-size BYTES] ALGORITHM FILE: prints FILE's digest like the
// usual checksum tools, and the time taken and the speed on standard error.
// Without --read-size the file is hashed the way the program does it
// (HashFile, with its read size for the file's size); with it, by a plain
// loop of reads of that size, to show the hasher apart from that choice.
#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "hash/algorithm.h"
#include "hash/file.h"

namespace {

using tallyvane::base::Result;
using tallyvane::hash::Algorithm;

Result<std::string> HashWithReads(const Algorithm& algorithm, const char* path, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tallyvane::base::Fail(fmt::format("cannot open {}", path));
  auto hasher = tallyvane::hash::NewHasher(algorithm);
  std::vector<uint8_t> block(size);
  for (;;) {
    ssize_t n = read(fd, block.data(), block.size());
    if (n < 0) {
      close(fd);
      return tallyvane::base::Fail(fmt::format("cannot read {}", path));
    }
    if (n == 0) break;
    hasher->Write(std::span(block).first(static_cast<size_t>(n)));
  }
  close(fd);
  return tallyvane::hash::formatHash(hasher->Sum());
}

}  // namespace

int main(int argc, char** argv) {
  size_t read_size = 0;
  if (argc == 5 && std::string_view(argv[1]) == "--read-size") {
    read_size = std::strtoull(argv[2], nullptr, 10);
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) {
    fmt::print(stderr, "usage: hashfile [--read-size BYTES] ALGORITHM FILE\n");
    return 2;
  }
  auto algorithm = tallyvane::hash::ParseAlgorithmStrict(argv[1]);
  if (!algorithm) {
    fmt::print(stderr, "hashfile: {}\n", algorithm.error().Message());
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  auto digest = read_size > 0 ? HashWithReads(*algorithm, argv[2], read_size)
                              : tallyvane::hash::HashFile(*algorithm, argv[2]);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!digest) {
    fmt::print(stderr, "hashfile: {}\n", digest.error().Message());
    return 1;
  }
  std::error_code ec;
  auto bytes = std::filesystem::file_size(argv[2], ec);
  fmt::print("{}  {}\n", *digest, argv[2]);
  fmt::print(stderr, "{} bytes in {:.3f} s: {:.0f} MB/s\n", bytes, seconds, bytes / seconds / 1e6);
  return 0;
}
