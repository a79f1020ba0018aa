// Files the Linux way: an owned descriptor with its name, file information
// from fstat, opens that never hang on a FIFO or device, opens beneath a held
// folder that cannot leave it, renames with and without replacing, and syncs.
// Every system error becomes a path or link error naming the operation.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file_time.h"

namespace tallyvane::platform {

// Seconds and nanoseconds, so every time a file system holds is kept.
using FileTime = base::FileTime;

// What fstat/lstat tell about one file.
struct FileInfo {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  uint32_t mode = 0;  // st_mode: type and permission bits
  FileTime mtime{};
  FileTime ctime{};
  uint64_t links = 0;  // st_nlink: names the file has
  uint32_t uid = 0;    // st_uid: the owner

  bool IsRegular() const;
  bool IsFolder() const;
  bool IsLink() const;
};

// Same file: same device and inode.
bool SameFile(const FileInfo& a, const FileInfo& b);
// Same file and, as far as fstat can tell, the same content: size,
// modification and change times unchanged. Linux has no share modes that
// keep writers out, so comparing these around a read is how a change shows.
bool SameVersion(const FileInfo& a, const FileInfo& b);

// An open descriptor, closed when the object goes away. The name is the path
// it was opened with and appears in every error about it.
class File {
 public:
  File() = default;
  File(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  bool is_open() const { return fd_ >= 0; }

  // One read (EINTR retried); 0 at end of file.
  [[nodiscard]] base::Result<size_t> Read(std::span<uint8_t> buf);
  // Reads to the end of the file.
  [[nodiscard]] base::Result<std::string> ReadAll();
  // One write (EINTR retried).
  [[nodiscard]] base::Result<size_t> Write(std::span<const uint8_t> data);
  // Writes everything; "short write" if the system stops taking bytes.
  [[nodiscard]] base::Status WriteAll(std::span<const uint8_t> data);
  [[nodiscard]] base::Status WriteAll(std::string_view text);
  // One write at `offset` (pwrite, EINTR retried); the file position is
  // not moved, so formats that patch earlier bytes need no seeking.
  [[nodiscard]] base::Result<size_t> WriteAt(std::span<const uint8_t> data, int64_t offset);

  [[nodiscard]] base::Result<FileInfo> Stat() const;
  // fsync: data and metadata reach the device (for a folder: its entries).
  [[nodiscard]] base::Status Sync() const;
  [[nodiscard]] base::Status Chmod(uint32_t mode) const;
  // ftruncate: cuts or extends the file to `size` bytes.
  [[nodiscard]] base::Status Truncate(int64_t size) const;
  // Writes all of `data` at `offset` (pwrite), leaving the file position alone.
  [[nodiscard]] base::Status WriteAt(std::string_view data, int64_t offset) const;
  // Fills `buf` from `offset` (pread, EINTR and partial reads retried); the
  // count is short only at end of file. The file position is not moved.
  [[nodiscard]] base::Result<size_t> ReadFullAt(std::span<uint8_t> buf, int64_t offset) const;
  // One read of up to `buf.size()` bytes at `offset` (pread, EINTR retried);
  // it may stop short anywhere, and gives 0 at end of file.
  [[nodiscard]] base::Result<size_t> ReadOnceAt(std::span<uint8_t> buf, int64_t offset) const;
  // Sets the access and modification times (futimens).
  [[nodiscard]] base::Status SetTimes(FileTime atime, FileTime mtime) const;
  // Closes; a second Close fails with "close NAME: bad file descriptor".
  [[nodiscard]] base::Status Close();

 private:
  int fd_ = -1;
  std::string name_;
};

struct OpenOptions {
  enum class Access { kRead, kWrite, kReadWrite };
  Access access = Access::kRead;
  bool create = false;
  bool exclusive = false;  // with create: fail if the name exists (never follows a link)
  bool truncate = false;
  bool follow_links = false;  // follow a link in the last component
  bool direct = false;        // O_DIRECT: reads past the page cache
  uint32_t mode = 0600;       // for create
};

// Opens a folder (links in the path are followed) to look names up in.
[[nodiscard]] base::Result<File> OpenFolder(const std::filesystem::path& path);
// Opens a folder by one name inside `dir`, never following a link.
[[nodiscard]] base::Result<File> OpenFolderAt(const File& dir, const std::string& name);
// The same as handles to look names up beneath (O_PATH): they need only
// search permission, so a folder of mode 0711 on the way works as it does
// for sha256sum. Such a handle cannot be listed or synced.
[[nodiscard]] base::Result<File> OpenFolderPath(const std::filesystem::path& path);
[[nodiscard]] base::Result<File> OpenFolderPathAt(const File& dir, const std::string& name);
// Creates the missing folders of `path` one component at a time, never
// following a link below the first existing folder's ancestors, and gives
// each folder it made exactly `mode`, whatever the umask.
[[nodiscard]] base::Status CreateFolders(const std::filesystem::path& path, uint32_t mode);

// Opens by path. The open never waits for a FIFO's other end: reading one
// without a writer sees end of file, writing one without a reader fails.
// Regular files are returned in ordinary blocking mode.
[[nodiscard]] base::Result<File> Open(const std::filesystem::path& path, const OpenOptions& opt);

// Opens a regular file for reading. The open never blocks and the type is
// checked before any read, so a FIFO, a device or a folder is refused at
// once: "open PATH: is a directory" for a folder, "open PATH: not a regular
// file" otherwise. Links are followed unless `follow_links` is false.
[[nodiscard]] base::Result<File> OpenRegular(const std::filesystem::path& path,
                                             bool follow_links = true, bool direct = false);
// OpenRegular with what fstat told at the open, which its type check
// needed anyway.
[[nodiscard]] base::Result<struct OpenedFile> OpenRegularWithInfo(
    const std::filesystem::path& path, bool follow_links = true);
// A file opened together with what fstat told about it at the open.
struct OpenedFile {
  File file;
  FileInfo info;
};
// Opens the regular file `name` (one name, no "/") inside `dir` for reading:
// never follows a link (fails with errno ELOOP) and never blocks; anything
// but a regular file fails with "open DISPLAY: is a directory" or
// NotRegularError. `display` names the file in its errors.
[[nodiscard]] base::Result<OpenedFile> OpenRegularAt(const File& dir, const std::string& name,
                                                     std::string display);

// Opens `name` (one name, no "/") inside `dir` for reading, whatever it is:
// never follows a link (fails with errno ELOOP) and never blocks; a regular
// file is left in ordinary blocking mode. With `direct`, reads bypass the
// page cache (O_DIRECT). `display` names the file in its errors.
[[nodiscard]] base::Result<OpenedFile> OpenAt(const File& dir, const std::string& name,
                                              std::string display, bool direct = false);

// The error OpenRegular gives for a FIFO, device or socket.
base::Error NotRegularError(const std::string& op, const std::string& path);

// Opens `rel` (one name or a relative path) beneath `dir`: never leaves it
// through "..", an absolute name or any link (openat2 RESOLVE_BENEATH |
// RESOLVE_NO_SYMLINKS, or one component at a time with O_NOFOLLOW where the
// kernel lacks openat2).
[[nodiscard]] base::Result<File> OpenBeneath(const File& dir, const std::string& rel,
                                             const OpenOptions& opt);

// Opens the folder `rel` ("/"-separated, "" for `dir` itself) beneath `dir`
// one component at a time, never following a link; with `create`, missing
// folders are made with exactly the bits `mode`, whatever the umask. A
// component that is a link fails with "PATH is a symbolic link; nothing is
// written through links", one that is no folder with "mkdir PATH: not a
// directory". A folder that may only be searched is held as an O_PATH handle.
[[nodiscard]] base::Result<File> OpenFolderBeneath(const File& dir, const std::string& rel,
                                                   bool create, uint32_t mode = 0755);
// lstat of `rel` beneath `dir`: the folders on the way are opened without
// following links (a link there fails like a missing name), the last
// component is not followed either.
[[nodiscard]] base::Result<FileInfo> LstatBeneath(const File& dir, const std::string& rel);

// A second descriptor of the same open file (through /proc/self/fd), read-only.
[[nodiscard]] base::Result<File> Reopen(const File& file);

// lstat of one name inside `dir`; the error keeps errno (ENOENT when absent).
[[nodiscard]] base::Result<FileInfo> LstatAt(const File& dir, const std::string& name);
// The entry itself, links not followed; fails with "lstat PATH: reason".
[[nodiscard]] base::Result<FileInfo> Lstat(const std::filesystem::path& path);
// Following links; fails with "stat PATH: reason".
[[nodiscard]] base::Result<FileInfo> Stat(const std::filesystem::path& path);
// A folder holding the program's own state, used only when it is a real
// folder (a link in its place is refused, never followed), owned by this
// account and writable by no one else; the refusal names the path and why.
[[nodiscard]] base::Status CheckOwnFolder(const std::filesystem::path& path);

// mkdir of one name inside `dir`.
[[nodiscard]] base::Status MkdirAt(const File& dir, const std::string& name, uint32_t mode);
// Renames within `dir`, replacing an existing `to` in one step.
[[nodiscard]] base::Status RenameAt(const File& dir, const std::string& from,
                                    const std::string& to);
[[nodiscard]] base::Status UnlinkAt(const File& dir, const std::string& name);

// Renames a file or folder, failing with a "rename OLD NEW" link error when
// the new name exists or lies on another file system; then syncs both
// folders so the move survives a crash. Uses renameat2(RENAME_NOREPLACE).
[[nodiscard]] base::Status RenameNoReplace(const std::string& from, const std::string& to);
// The same for a file where renameat2 is unsupported: link the new name,
// then unlink the old one.
[[nodiscard]] base::Status RenameNoReplaceByLink(const std::string& from, const std::string& to);
// Renames `from` to `to` inside the held folder `dir`, never replacing an
// existing `to`, without syncing the folder. Where the file system supports
// neither renameat2(RENAME_NOREPLACE) nor hard links (exFAT and others over
// FUSE), the move checks that `to` is absent while the folder is held,
// renames, and then checks that `to` is the very file that `from` was.
[[nodiscard]] base::Status RenameNoReplaceAt(const File& dir, const std::string& from,
                                             const std::string& to);
// RenameNoReplace without the syncs, for callers that move several files
// and then sync their folders together (SyncFolderOf), so that the moves
// share the file system's flushes.
[[nodiscard]] base::Status RenameNoReplaceUnsynced(const std::string& from, const std::string& to);
// fsync of the folder that holds `path`, so a move into it survives a crash.
[[nodiscard]] base::Status SyncFolderOf(const std::string& path);

// Creates `path` and its missing parents, each new folder with exactly the
// bits `mode` whatever the umask; existing folders (and links to folders)
// are used as they are. Fails with "mkdir PATH: reason".
[[nodiscard]] base::Status MakeFolders(const std::filesystem::path& path, uint32_t mode);

// Removes `path` and everything below it, links removed, never followed; a
// missing path is no error. Fails with "remove PATH: reason".
[[nodiscard]] base::Status RemoveAll(const std::filesystem::path& path);

// `path` made absolute with every link in it resolved, as far as it exists;
// the missing rest is appended lexically normalised.
[[nodiscard]] base::Result<std::filesystem::path> ResolvePath(const std::filesystem::path& path);

// Sets the access and modification times of `path`; a link is changed
// itself, never followed.
[[nodiscard]] base::Status SetTimes(const std::filesystem::path& path, FileTime atime,
                                    FileTime mtime);

// The process's file-creation mask, read without changing it.
uint32_t ProcessUmask();

// Write-behind for long sequential writes. StartWriteback queues the dirty
// pages of a range for writing without waiting; FinishWriteback waits until
// that range has been written and drops its pages from the cache. Flushing as
// the file grows keeps dirty pages from piling up into one long stall at the
// final sync. Both are hints: errors are ignored, and the final Sync reports
// real ones.
void StartWriteback(const File& file, int64_t offset, int64_t length);
void FinishWriteback(const File& file, int64_t offset, int64_t length);

enum class Advice { kSequential, kDontNeed };
// posix_fadvise over the whole file; errors are ignored (it is only advice).
void Advise(const File& file, Advice advice);

namespace testhooks {
// Makes OpenBeneath use its component-by-component fallback.
void ForceNoOpenat2(bool on);
// Makes RenameNoReplace use its link+unlink fallback.
void ForceNoRenameat2(bool on);
// Makes hard links fail with EPERM, as on exFAT over FUSE.
void ForceNoHardLinks(bool on);
}  // namespace testhooks

}  // namespace tallyvane::platform
