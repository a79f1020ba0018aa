// hashfile [--read-size BYTES | --mmap] ALGORITHM FILE: prints FILE's digest
// like the usual checksum tools, and the time taken and the speed on standard
// error. By default the file is hashed the way the program does it (HashFile,
// with its read size for the file's size). --read-size hashes by a plain loop
// of reads of that size, and --mmap from a memory map of the file (as b3sum
// does by default), to show the hasher apart from how the bytes arrive; the
// program itself never maps files, since a file cut short under a map kills
// the process.
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

Result<std::string> HashMapped(const Algorithm& algorithm, const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0)
    return tallyvane::base::Fail(fmt::format("cannot open {}", path));
  auto hasher = tallyvane::hash::NewHasher(algorithm);
  const auto size = static_cast<size_t>(st.st_size);
  if (size > 0) {
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      close(fd);
      return tallyvane::base::Fail(fmt::format("cannot map {}", path));
    }
    hasher->Write(std::span(static_cast<const uint8_t*>(map), size));
    munmap(map, size);
  }
  close(fd);
  return tallyvane::hash::formatHash(hasher->Sum());
}

}  // namespace

int main(int argc, char** argv) {
  size_t read_size = 0;
  bool mapped = false;
  if (argc == 5 && std::string_view(argv[1]) == "--read-size") {
    read_size = std::strtoull(argv[2], nullptr, 10);
    argv += 2;
    argc -= 2;
  } else if (argc == 4 && std::string_view(argv[1]) == "--mmap") {
    mapped = true;
    argv += 1;
    argc -= 1;
  }
  if (argc != 3) {
    fmt::print(stderr, "usage: hashfile [--read-size BYTES | --mmap] ALGORITHM FILE\n");
    return 2;
  }
  auto algorithm = tallyvane::hash::ParseAlgorithmStrict(argv[1]);
  if (!algorithm) {
    fmt::print(stderr, "hashfile: {}\n", algorithm.error().Message());
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  auto digest = mapped          ? HashMapped(*algorithm, argv[2])
                : read_size > 0 ? HashWithReads(*algorithm, argv[2], read_size)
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
