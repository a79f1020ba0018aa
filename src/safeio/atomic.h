// Atomic writes: a file stored for later is written to a temporary name in
// its own folder, synced, and renamed over the target in one step, so a
// reader sees the old file or the complete new one and a failed or cancelled
// write leaves nothing behind. Names are created, renamed and removed
// through a handle of the target's folder, which was opened from "/" one
// component at a time and never through a link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"
#include "safeio/tempfile.h"

namespace tallyvane::safeio {

// Receives the open temporary file (write-only) and produces the content;
// an error abandons the write.
using WriteFunc = std::function<base::Status(platform::File&)>;
using PrepareFunc = std::function<base::Status(platform::File&)>;

// Prefix of the temporary names, followed by 32 lower-case hex digits.
inline constexpr std::string_view kTempPrefix = kOutputTemp.prefix;

// The temporary file's content could not be flushed: the write was given
// up and `path` (as given) keeps what it held. Carried by the error of that
// step, whose text is the flush's own.
struct FileNotFlushed {
  std::string path;
};
// That error as "PATH could not be flushed: REASON", naming the file the
// user knows rather than a temporary one that is gone; any other error as
// it is.
base::Error NameUnflushed(base::Error e);

// Writes `path` atomically with permission bits `perm`. `prepare` (may be
// empty) runs on the open temporary file before `write`. Missing folders are
// created with bits 0700. Errors:
//   "invalid output filename" (no usable last component),
//   "output directory contains a link or non-directory component",
//   "output directory changed while opening",
//   "destination must be a regular file: PATH" (PATH as given),
//   or the error of a step (a failed flush of the temporary file carries
//   FileNotFlushed); the temporary file is then removed and the
//   target keeps its old content. When only the flush of the folder after
//   the rename fails, the new file stays in place and the error is
//   WrittenNotFlushedError with PATH as given. Leftovers of killed writes
//   in the folder (RemoveStaleTemps) are removed first.
[[nodiscard]] base::Status WritePrepared(const std::filesystem::path& path, uint32_t perm,
                                         const PrepareFunc& prepare, const WriteFunc& write);
// WritePrepared without a prepare step.
[[nodiscard]] base::Status Write(const std::filesystem::path& path, uint32_t perm,
                                 const WriteFunc& write);
// Writes all of `data`.
[[nodiscard]] base::Status WriteFile(const std::filesystem::path& path,
                                     std::span<const uint8_t> data, uint32_t perm);
[[nodiscard]] base::Status WriteFile(const std::filesystem::path& path, std::string_view data,
                                     uint32_t perm);

// Writes `path` atomically below the folder `given`, which the user named:
// a link in `given` itself, or above it, is followed as in any path a user
// names, while below it missing folders are made with exactly the bits
// `folder_mode` and a link fails the write before anything is made.
[[nodiscard]] base::Status WriteBelow(const std::filesystem::path& given,
                                      const std::filesystem::path& path, uint32_t perm,
                                      uint32_t folder_mode, const WriteFunc& write);

// Opens the folder `folder` (absolute) one component at a time, creating
// missing ones with bits 0700 and refusing links and non-folders. The walk
// starts at the home folder for a folder beneath it (a home reached through
// a link, such as a linked /home, is the user's own), else at "/".
[[nodiscard]] base::Result<platform::File> OpenOutputRoot(const std::filesystem::path& folder);
// The same, starting at the existing part of `given` (a folder the user
// named; empty: the home folder) and making missing folders with exactly
// the bits `mode`.
[[nodiscard]] base::Result<platform::File> OpenOutputRoot(const std::filesystem::path& folder,
                                                          const std::filesystem::path& given,
                                                          uint32_t mode);

// Steps of the writer that tests replace to stage failures and observe
// ordering. Process-wide; Defaults() restores them.
struct WriteHooks {
  // ".tallyvane-output-" and 32 hex digits from 16 random bytes.
  std::function<base::Result<std::string>()> temp_name;
  std::function<base::Status(platform::File& file)> sync_file;
  std::function<base::Status(const platform::File& folder, const std::string& from,
                             const std::string& to)>
      rename;
  std::function<base::Status(const platform::File& folder)> sync_folder;

  static WriteHooks Defaults();
};
WriteHooks& Hooks();

}  // namespace tallyvane::safeio
