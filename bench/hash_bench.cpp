// Hashing speed on a large in-memory buffer, reported as bytes per second:
// every algorithm through NewHasher, and each crypto library on its own so
// the choice of library per primitive can be checked on this machine. Also
// how soon hashing a large file with slow digests ends once it is cancelled.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "base/context.h"
#include "hash/algorithm.h"
#include "hash/file.h"
#include "hash/keccak_lanes.h"
#include "hash/library_hashers.h"

namespace tallyvane::hash {
namespace {

constexpr size_t kBuffer = 256 << 20;
constexpr size_t kPiece = 4 << 20;  // the block size the copy pipeline reads

const std::vector<uint8_t>& Buffer() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(kBuffer);
    std::mt19937_64 rng(1);
    for (size_t i = 0; i + 8 <= d.size(); i += 8) {
      uint64_t v = rng();
      std::memcpy(d.data() + i, &v, 8);
    }
    return d;
  }();
  return data;
}

void HashBuffer(benchmark::State& state, const std::function<std::unique_ptr<Hasher>()>& make) {
  const auto& data = Buffer();
  for (auto _ : state) {
    auto h = make();
    for (size_t at = 0; at < data.size(); at += kPiece) {
      h->Write(std::span(data).subspan(at, kPiece));
    }
    benchmark::DoNotOptimize(h->Sum());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

const std::pair<const char*, Primitive> kPrimitives[] = {
    {"md5", Primitive::kMd5},
    {"sha1", Primitive::kSha1},
    {"sha256", Primitive::kSha256},
    {"sha512", Primitive::kSha512},
    {"sha3-256", Primitive::kSha3_256},
    {"sha3-512", Primitive::kSha3_512},
    {"ripemd-160", Primitive::kRipemd160},
    {"blake2b", Primitive::kBlake2b256},
};

// KangarooTwelve's leaves through each vector backend alone.
void HashLeaves(benchmark::State& state, const keccak::LeafBackend& backend) {
  const auto& data = Buffer();
  const size_t step = backend.lanes * keccak::kLeafBytes;
  std::vector<uint8_t> cvs(backend.lanes * keccak::kChainValueBytes);
  for (auto _ : state) {
    for (size_t at = 0; at + step <= data.size(); at += step) {
      backend.chain_values(data.data() + at, cvs.data());
    }
    benchmark::DoNotOptimize(cvs.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (data.size() / step * step)));
}

// From the cancel to the end of hashing a file far larger than the run
// with four slow digests: the work of at most one read (4 MiB at this
// size). The file is sparse, so its reads cost next to nothing.
void CancelledFileHash(benchmark::State& state) {
  std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                     "/tallyvane-cancel-bench-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0 || ftruncate(fd, int64_t{64} << 30) != 0) {
    state.SkipWithError("no sparse file");
    if (fd >= 0) close(fd);
    return;
  }
  close(fd);
  const std::vector<Algorithm> algorithms = {"sha3-512", "sha512", "blake2b", "ripemd-160"};
  for (auto _ : state) {
    auto [ctx, cancel] = base::Context::Background().WithCancel();
    std::atomic<bool> reading{false};
    std::thread hasher([&, ctx = ctx] {
      auto sums = HashFileAlgorithmsContext(ctx, algorithms, path,
                                            [&](int64_t done, int64_t) { reading = done > 0; });
      benchmark::DoNotOptimize(sums);
    });
    while (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // mid-read, not at its start
    auto asked = std::chrono::steady_clock::now();
    cancel();
    hasher.join();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
  }
  unlink(path.c_str());
}

void Register() {
  benchmark::RegisterBenchmark("cancel/file-4-slow-digests", CancelledFileHash)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();
  for (const keccak::LeafBackend& backend : keccak::LeafBackends()) {
    benchmark::RegisterBenchmark((std::string("k12-leaves/") + backend.name).c_str(), HashLeaves,
                                 backend)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (const Algorithm& a : Algorithms()) {
    benchmark::RegisterBenchmark(("algorithm/" + a).c_str(), HashBuffer,
                                 [a] { return NewHasher(a); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (const auto& [name, p] : kPrimitives) {
    if (NewOpenSslHasher(p) != nullptr) {
      benchmark::RegisterBenchmark((std::string("openssl/") + name).c_str(), HashBuffer,
                                   [p] { return NewOpenSslHasher(p); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    benchmark::RegisterBenchmark((std::string("gcrypt/") + name).c_str(), HashBuffer,
                                 [p] { return NewGcryptHasher(p); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace
}  // namespace tallyvane::hash

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tallyvane::hash::Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
