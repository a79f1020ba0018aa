// Read-back handles that bypass the page cache. After a copy is written, the
// read-back must come from the device, not from cached pages, or it proves
// nothing about the disk. Reads use O_DIRECT in whole 4 MiB aligned chunks;
// where the file system refuses O_DIRECT the file is read normally after its
// cached pages were dropped, and the handle says so and why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "platform/files.h"
#include "safeio/buffers.h"

namespace tallyvane::safeio {

// Takes bytes and says how many it took.
using ByteSink = std::function<base::Result<size_t>(std::span<const uint8_t>)>;

// One open read-back file. Used by one task at a time; must be closed (the
// destructor closes it too) to return its buffer to the pool.
class VerifyFile {
 public:
  VerifyFile(VerifyFile&&) noexcept = default;
  VerifyFile& operator=(VerifyFile&&) noexcept = default;
  ~VerifyFile();

  // True when reads bypass the page cache.
  bool CacheBypassed() const { return bypassed_; }
  // Empty when bypassed; otherwise the sentence saying why the cache was used.
  const std::string& CacheNote() const { return note_; }
  [[nodiscard]] base::Result<platform::FileInfo> Stat() const { return file_.Stat(); }
  // What the file's stat said when it was opened, before its first byte was
  // read: a read-back compares it with a Stat after the last one.
  const platform::FileInfo& Opened() const { return opened_; }
  // The absolute path the file was opened with.
  const std::string& Name() const { return file_.name(); }

  // Copies pending bytes into `out`; 0 at end of file (or for an empty
  // `out`). An error met after some bytes is returned by the next call.
  [[nodiscard]] base::Result<size_t> Read(std::span<uint8_t> out);
  // Streams the rest of the file into `sink`, one chunk at a time without a
  // further copy; the count of bytes written. A sink that takes fewer bytes
  // than offered gives "short write". Having reached the end, the handle
  // gives its buffer back to the pool and stays open.
  [[nodiscard]] base::Result<int64_t> WriteTo(const ByteSink& sink);
  // Closes the file and returns the buffer; a second call fails with the
  // system's error for a closed file.
  [[nodiscard]] base::Status Close();

 private:
  friend base::Result<VerifyFile> OpenForVerify(const std::filesystem::path& path);
  friend base::Result<VerifyFile> OpenForVerifyAt(const platform::File& dir,
                                                  const std::string& name,
                                                  const std::string& display);
  // Opens through `open(direct)`: past the page cache where the volume
  // allows, else through it once its cached pages were dropped.
  [[nodiscard]] static base::Result<VerifyFile> Open(
      const std::function<base::Result<platform::OpenedFile>(bool direct)>& open);
  VerifyFile(platform::File file, bool bypassed, const platform::FileInfo& opened);
  // Reads the next chunk into the buffer; the bytes that came are pending.
  std::optional<base::Error> Fill();
  void Drop(size_t n) { pending_ = pending_.subspan(n); }

  platform::File file_;
  bool bypassed_ = false;
  std::string note_;
  std::unique_ptr<AlignedBuffer> buf_;
  std::span<const uint8_t> pending_;
  bool eof_ = false;
  int64_t read_ = 0;
  int64_t size_ = 0;
  platform::FileInfo opened_;
  std::optional<base::Error> err_;
};

// Opens `path` (made absolute) for read-back, links not followed. Errors:
// the open's path error, "PATH is not a regular file" for links, folders,
// FIFOs and devices, and "unbuffered read returned N bytes at offset O of S"
// for a short direct read before the end (from Read/WriteTo).
[[nodiscard]] base::Result<VerifyFile> OpenForVerify(const std::filesystem::path& path);
// The same for `name` (one name) inside the held folder `dir`, never
// following a link; `display` names the file in errors and is its Name().
[[nodiscard]] base::Result<VerifyFile> OpenForVerifyAt(const platform::File& dir,
                                                       const std::string& name,
                                                       const std::string& display);

// The system calls of the read-back, replaceable so tests can stage refusals
// and short reads. Process-wide; Defaults() restores them.
struct VerifyHooks {
  std::function<base::Result<platform::File>(const std::string& path, bool direct)> open;
  std::function<base::Result<platform::OpenedFile>(const platform::File& dir,
                                                   const std::string& name,
                                                   const std::string& display, bool direct)>
      openAt;
  std::function<base::Result<size_t>(platform::File& file, bool direct, std::span<uint8_t> buf)>
      read;

  static VerifyHooks Defaults();
};
VerifyHooks& VerifyIO();

}  // namespace tallyvane::safeio
