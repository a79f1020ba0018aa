// Helpers for the copy engine's tests only: a progress sink that records
// what it is told, files with known content, and hooks restored at the end
// of a test.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/testing.h"
#include "hash/algorithm.h"
#include "platform/files.h"
#include "transfer/flush.h"
#include "transfer/partial.h"
#include "transfer/pipeline.h"

namespace tallyvane::transfer::testing {

using tallyvane::testing::ReadText;
using tallyvane::testing::TempDir;
using tallyvane::testing::WriteText;

// A source folder and two empty destination roots in a temporary folder.
struct twoRoots {
  TempDir tmp;
  std::filesystem::path src = tmp / "src";
  std::vector<std::filesystem::path> roots{tmp / "d1", tmp / "d2"};

  twoRoots() {
    std::filesystem::create_directories(src);
    for (const auto& r : roots) std::filesystem::create_directories(r);
  }
};

// Records the bytes credited, per destination; safe across threads.
class recordingProgress : public copyProgress {
 public:
  explicit recordingProgress(size_t dests) : written_(dests), verified_(dests), finished_(dests) {}
  void addRead(int64_t n) override {
    read_ += n;
    if (onRead) onRead(read_);
  }
  void written(size_t dest, int64_t n) override { add(written_, dest, n); }
  void addVerify(size_t dest, int64_t n) override { add(verified_, dest, n); }
  void finishVerify(size_t dest) override {
    add(finished_, dest, 1);
    if (onFinishVerify) onFinishVerify(dest);
  }
  int64_t read() const { return read_; }
  int64_t writtenTo(size_t d) const { return get(written_, d); }
  int64_t verifiedOn(size_t d) const { return get(verified_, d); }
  int64_t finishedOn(size_t d) const { return get(finished_, d); }

  std::function<void(int64_t total)> onRead;        // on the reading task
  std::function<void(size_t dest)> onFinishVerify;  // on the destination's task

 private:
  void add(std::vector<int64_t>& v, size_t d, int64_t n) {
    std::lock_guard lock(mu_);
    v[d] += n;
  }
  int64_t get(const std::vector<int64_t>& v, size_t d) const {
    std::lock_guard lock(mu_);
    return v[d];
  }
  mutable std::mutex mu_;
  std::atomic<int64_t> read_{0};
  std::vector<int64_t> written_, verified_, finished_;
};

// `size` bytes of a fixed pattern that differs from block to block.
inline std::string patternBytes(size_t size, uint32_t seed = 1) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

// The job of copying `source` (as it is now) to `name` below every root.
inline fileJob jobFor(const std::filesystem::path& source,
                      const std::vector<std::filesystem::path>& roots, const std::string& name) {
  fileJob job;
  job.source = source;
  for (const auto& r : roots) job.finals.push_back(r / name);
  job.roots = openRoots(roots).roots;
  auto slash = name.rfind('/');
  if (slash != std::string::npos) job.folder = name.substr(0, slash);
  auto info = platform::Lstat(source).value();
  job.size = info.size;
  job.modTime = info.mtime;
  return job;
}

inline std::string digestOf(const hash::Algorithm& a, const std::string& bytes) {
  return hash::HashString(a, bytes);
}

// The spot of a partial file at `path`, with its folder held by the caller.
struct heldSpot {
  platform::File folder;
  partialSpot spot;
  explicit heldSpot(const std::filesystem::path& path)
      : folder(platform::OpenFolder(path.parent_path()).value()),
        spot{&folder, path.filename().string(), path} {}
};

// A partial writer that hands every call to the default one; tests derive
// from it and change only Write.
class forwardingWriter : public partialWriter {
 public:
  explicit forwardingWriter(std::unique_ptr<partialWriter> inner) : inner_(std::move(inner)) {}
  [[nodiscard]] base::Result<size_t> Write(std::span<const uint8_t> data) override {
    return inner_->Write(data);
  }
  [[nodiscard]] base::Status SetTimes(base::FileTime when) override {
    return inner_->SetTimes(when);
  }
  [[nodiscard]] base::Status SetMode(uint32_t perm) override { return inner_->SetMode(perm); }
  [[nodiscard]] base::Status Sync() override { return inner_->Sync(); }
  [[nodiscard]] base::Status Close() override { return inner_->Close(); }

 private:
  std::unique_ptr<partialWriter> inner_;
};

// A partial writer whose own flush fails while it hands out its file for a
// flush of the whole file system.
class failingOwnFlush : public forwardingWriter {
 public:
  failingOwnFlush(std::unique_ptr<partialWriter> inner, const platform::File* file)
      : forwardingWriter(std::move(inner)), file_(file) {}
  [[nodiscard]] base::Status Sync() override { return base::Fail(base::SystemError(EIO)); }
  const platform::File* handle() const override { return file_; }

 private:
  const platform::File* file_;
};

// Counts the file system flushes into `calls` while the test runs, failing
// the first `failing` of them with an input/output error.
class countedFileSystemSync {
 public:
  explicit countedFileSystemSync(int failing = 0) : saved_(syncFileSystem) {
    syncFileSystem = [this, failing, real = saved_](const platform::File& f) -> base::Status {
      if (++calls <= failing) return base::Fail(base::SystemError(EIO));
      return real(f);
    };
  }
  ~countedFileSystemSync() { syncFileSystem = saved_; }
  countedFileSystemSync(const countedFileSystemSync&) = delete;
  countedFileSystemSync& operator=(const countedFileSystemSync&) = delete;

  std::atomic<int> calls{0};

 private:
  std::function<base::Status(const platform::File&)> saved_;
};

// Restores a replaceable function when the test ends.
template <class F>
class restoreOnExit {
 public:
  explicit restoreOnExit(F& f) : f_(f), saved_(f) {}
  ~restoreOnExit() { f_ = saved_; }

 private:
  F& f_;
  F saved_;
};

}  // namespace tallyvane::transfer::testing
