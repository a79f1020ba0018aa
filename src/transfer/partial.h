// Partial files: what a destination writer writes beside a file's final name
// until the read-back has proved the copy, how such a file is opened so that
// nothing planted under its name can redirect the write, and finding and
// removing the ones an interrupted copy left behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/file_time.h"
#include "base/format.h"
#include "platform/files.h"

namespace tallyvane::transfer {

// An open partial file.
class partialWriter {
 public:
  virtual ~partialWriter() = default;
  // Writes all of `data` or fails; a count below data.size() without an
  // error means the file took no more.
  [[nodiscard]] virtual base::Result<size_t> Write(std::span<const uint8_t> data) = 0;
  // Sets the access and modification times.
  [[nodiscard]] virtual base::Status SetTimes(base::FileTime when) = 0;
  // Sets the permission bits (the file is created private, 0600).
  [[nodiscard]] virtual base::Status SetMode(uint32_t) { return {}; }
  // Flushes the data to the device.
  [[nodiscard]] virtual base::Status Sync() = 0;
  // The open file, through which a flush of its whole file system may stand
  // in for Sync; none for a writer that must be flushed on its own.
  virtual const platform::File* handle() const { return nullptr; }
  [[nodiscard]] virtual base::Status Close() = 0;
};

// Where a partial file is made: the open folder that holds it, its name in
// that folder, and its whole path as errors and results show it.
struct partialSpot {
  const platform::File* folder = nullptr;
  std::string name;
  std::filesystem::path path;
};

// A partial file just made, and held by its writer until it is moved into
// place or deleted.
struct openedPartial {
  std::unique_ptr<partialWriter> file;
  // The spot's name, or one of the writer's own beside it (the final name,
  // a dot, 8 hexadecimal digits and the partial suffix) when another copy's
  // live partial file has the spot's name.
  std::string name;
  // A descriptor of the file of its own, which keeps an exclusive lock on
  // it after `file` is closed: a held partial file is a live copy's, which
  // no other copy removes or writes to. None for writers that hold nothing.
  std::shared_ptr<const platform::File> hold;
};

// Opens a partial file for writing; replaceable by tests. The default
// creates the file (mode 0600), locks it, and never follows a link or
// writes into a file that has another name: a regular file left under the
// name by a run that is gone (no lock on it) is removed first, one that a
// live copy holds is left alone and the file is made under a name of its
// own; anything else (a link, a folder, a FIFO) makes the open fail and is
// left alone. Writes are flushed to the device progressively so dirty
// pages never pile up behind a large file.
extern std::function<base::Result<openedPartial>(const partialSpot&)> openPartialFile;

// `final` followed by the partial suffix.
std::filesystem::path partialPath(const std::filesystem::path& final);

// Deletes a partial file; a missing one is fine, other failures are ignored.
void removePartial(const std::filesystem::path& path);
// The same by name inside its open folder, for its writer: with the
// writer's `hold`, only while the name still leads to that very file, so
// that the file of another copy that has the name by now stays.
void removePartialAt(const platform::File& folder, const std::filesystem::path& path,
                     const platform::File* hold);

// Every regular file below `folder` whose name ends with the partial suffix
// in any letter case, in lexical order. Links are neither listed nor
// entered, nor is a folder named "ascmhl" (any case) below `folder`. Only an
// unreadable `folder` itself or cancellation fails the search.
[[nodiscard]] base::Result<std::vector<std::filesystem::path>> FindPartials(
    const base::Context& ctx, const std::filesystem::path& folder);

struct PartialRemoval {
  int removed = 0;
  std::optional<base::Error> error;  // the search's error, or cancellation
};
// Deletes what FindPartials lists that no live copy holds; held files and
// deletions that fail are skipped and not counted. On cancellation the
// count so far comes with the context's error.
PartialRemoval RemovePartials(const base::Context& ctx, const std::filesystem::path& folder);

}  // namespace tallyvane::transfer
