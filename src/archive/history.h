// A watched folder's history log: one record per line, only ever appended.
// Damaged lines cost only themselves: readers skip them with a note, and the
// next append closes a line that a crash cut short before starting its own.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/records.h"
#include "base/error.h"

namespace tallyvane::archive {

inline constexpr std::chrono::seconds kLockWait{30};

struct HistoryRead {
  std::vector<Record> records;
  std::vector<std::string> notes;  // one per skipped line
  std::optional<base::Error> err;  // set when the file could not be read to its end
};

// Reads the log at `path`; a missing file gives nothing and no error.
HistoryRead readHistory(const std::string& path);

// Who writes records and when: filled into records that leave them empty.
struct Actor {
  std::string by;
  std::string via;
  std::function<Time()> now;
};

// Appends `record` to the log in `folderDir` ("history.jsonl") while the
// caller holds the folder's history lock: its seq becomes one more than the
// highest readable one, empty time, by and via are filled from `actor`. A
// log that cannot be read gets nothing.
[[nodiscard]] base::Status appendRecordLocked(const std::string& folderDir, Record record,
                                              const Actor& actor);
// Takes the folder's "history.lock" (30 seconds; "history is busy: %w"),
// then appends as above.
[[nodiscard]] base::Status appendRecordIn(const std::string& folderDir, Record record,
                                          const Actor& actor);

// The holder record of whoever acts through `actor`.
LockInfo lockInfo(const Actor& actor, const std::string& what);

}  // namespace tallyvane::archive
