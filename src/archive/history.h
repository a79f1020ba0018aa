// A watched folder's history log: one record per line, only ever appended.
// Damaged lines cost only themselves: readers skip them with a note, and the
// next append closes a line that a crash cut short before starting its own.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// What a reader learns of a line without decoding it whole: a log holds
// every check and decision of the folder's past, and most readers want
// only a few of its records.
struct RecordHead {
  int64_t seq = 0;
  RecordKind kind = RecordKind::None;
  bool changes = false;  // it has upserts or deletes
};

struct HistoryScan {
  std::vector<std::string> notes;  // one per skipped line
  std::optional<base::Error> err;  // set when the file could not be read to its end
};

// Streams the log at `path` one line at a time, handing each readable
// line's head and text to `fn`, which decodes the text (decodeRecordLine)
// only when it needs the record; the text lives until `fn` returns. Lines
// that are not records, among them those of a kind this version does not
// know, are skipped with the notes of readHistory.
HistoryScan scanHistory(const std::string& path,
                        const std::function<void(const RecordHead&, std::string_view)>& fn);
// The record of one line; nullopt when it is not one.
std::optional<Record> decodeRecordLine(std::string_view line);
// The highest seq of the log, 0 when it has none.
[[nodiscard]] base::Result<int64_t> highestSeq(const std::string& path);

// Joins the parts of a decision written as several records. Fed records
// in log order (others may be left out), it returns each record written
// whole and each run of parts once its last part arrives, as one record
// numbered like that part; a run that breaks off is dropped.
class partJoiner {
 public:
  std::optional<Record> add(Record r);

 private:
  std::optional<Record> held_;
};

// A decision's record as the parts it is written in, each carrying at most
// `perPart` paths, entries and deleted paths together, so that no line of
// the log grows with the size of the decision. One part when it fits.
std::vector<Record> splitRecord(Record r, size_t perPart);
inline constexpr size_t kPerPart = 1000;

// Who writes records and when: filled into records that leave them empty.
struct Actor {
  std::string by;
  std::string via;
  std::function<Time()> now;
};

// Appends `record` to the log in `folderDir` ("history.jsonl") while the
// caller holds the folder's history lock: its seq becomes one more than the
// highest readable one, empty time, by and via are filled from `actor`. A
// log that cannot be read gets nothing. A large decision goes in parts
// (splitRecord), all in one write. Lines written whole whose file could not
// be flushed are records all the same: the error is then safeio's
// written-not-flushed one, "PATH was written but could not be flushed:
// REASON".
[[nodiscard]] base::Status appendRecordLocked(const std::string& folderDir, Record record,
                                              const Actor& actor);
// Appends the records in one write, numbered one after the other.
[[nodiscard]] base::Status appendRecordsLocked(const std::string& folderDir,
                                               std::vector<Record> records, const Actor& actor);
// Takes the folder's "history.lock" (30 seconds; "history is busy: %w"),
// then appends as above.
[[nodiscard]] base::Status appendRecordIn(const std::string& folderDir, Record record,
                                          const Actor& actor);


// The holder record of whoever acts through `actor`.
LockInfo lockInfo(const Actor& actor, const std::string& what);

}  // namespace tallyvane::archive
