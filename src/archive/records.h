// The records the archive store shares across its files: counts and classes
// of findings, baseline entries, findings, check summaries, history records
// and lock holder records, with their JSON forms (keys in the stored order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "base/format.h"
#include "base/json.h"

namespace tallyvane::archive {

// Instants are UTC; the zero value (1970-01-01T00:00:00Z) means "not set".
using Time = base::SysTime;
inline bool IsZero(Time t) { return t.time_since_epoch().count() == 0; }

// The kind of a finding. None is the empty text of a finding not yet
// classified (a stored finding without a class is passed over).
enum class Class : uint8_t {
  None,
  Unchanged,
  Changed,
  PossiblyCorrupted,
  Missing,
  New,
  Moved,
  Unreadable,
  OnlineOnly,
  Link,
};

// The outcome of a check run. None is the empty text of a run that ended
// before it had one.
enum class Verdict : uint8_t { None, Clean, Findings, Incomplete, NotAvailable };

// What a line of a folder's history records. None is the empty text, which
// no record has: a line without a kind is not a record.
enum class RecordKind : uint8_t {
  None,
  CheckStarted,
  CheckFinished,
  MHLGeneration,
  BaselineCreated,
  Accept,
  AcceptFolder,
  AcceptMove,
  Unwatch,
  Exclude,
  Schedule,
};

// Where a folder's baseline comes from: the files on disk, or the hashes of
// the folder's ASC MHL history. None is the empty text of settings that name
// no source; such a folder is hashed from disk.
enum class BaselineSource : uint8_t { None, Disk, ASCMHL };

// The texts the stored files, the page and the command line carry:
// "unchanged", "changed", "possibly_corrupted", "missing", "new", "moved",
// "unreadable", "online_only", "link"; and "clean", "findings",
// "incomplete", "not_available"; "check_started", "check_finished",
// "mhl_generation", "baseline_created", "accept", "accept_folder",
// "accept_move", "unwatch", "exclude", "schedule"; and "disk", "ascmhl".
// None is "".
std::string_view Text(Class c);
std::string_view Text(Verdict v);
std::string_view Text(RecordKind k);
std::string_view Text(BaselineSource s);
// The value a text names, compared exactly; none for any other text, so a
// stored record that names another is read as damaged.
std::optional<Class> ParseClass(std::string_view text);
std::optional<Verdict> ParseVerdict(std::string_view text);
std::optional<RecordKind> ParseRecordKind(std::string_view text);
std::optional<BaselineSource> ParseBaselineSource(std::string_view text);

// Whether a record of this kind decides on findings: its paths resolve them.
bool IsDecision(RecordKind k);

// Words shown to people: "changed", "moved or renamed", "could not be
// read"...; "" for None.
std::string Label(Class c);
// Whether a decision may take a finding of this class into the record.
bool Acceptable(Class c);

// Numbers of files per kind of finding.
struct Counts {
  int64_t Unchanged = 0;
  int64_t Changed = 0;
  int64_t PossiblyCorrupted = 0;
  int64_t Missing = 0;
  int64_t New = 0;
  int64_t Moved = 0;
  int64_t Unreadable = 0;
  int64_t OnlineOnly = 0;
  int64_t Links = 0;
  int64_t ExcludedFiles = 0;
  int64_t ExcludedFolders = 0;

  // Changed, possibly corrupted, missing, new and moved together.
  int64_t Problems() const;
  // Counts one finding of the class; a class without a counter is ignored.
  void Add(Class c);
  bool operator==(const Counts&) const = default;
};

// One file of a baseline (and of accepted files in history records).
struct Entry {
  std::string Path;
  int64_t Size = -1;     // bytes; -1 when not recorded
  int64_t ModTime = 0;   // nanoseconds since 1970 UTC; 0 when not recorded
  std::string Hash;      // lower-case hexadecimal
  std::string Alg;       // when not the baseline's algorithm
  std::string Origin;    // empty for a hash computed from the file on disk
  bool operator==(const Entry&) const = default;
};

// One finding of a check, or one file a build left out.
struct Finding {
  archive::Class Class = archive::Class::None;
  std::string Path;
  std::string OldPath;
  std::string Detail;
  int64_t Size = 0;
  int64_t ModTime = 0;
  std::string Hash;
  std::string Alg;
  int64_t ExpectedSize = 0;
  int64_t ExpectedModTime = 0;
  std::string ExpectedHash;
  std::string Origin;
  bool operator==(const Finding&) const = default;
};

// JSON cannot carry a name that is not UTF-8: such a path (or old path)
// becomes its quoted form, bytes written \xNN, rather than a form with
// U+FFFD in it that reads like another, real name.
Finding shownFaithfully(Finding f);

// The outcome of one check run.
struct CheckSummary {
  std::string ID;
  std::string FolderID;
  std::string FolderName;
  std::string Root;
  std::string Trigger;
  Time StartedAt{};
  Time FinishedAt{};
  archive::Verdict Verdict = archive::Verdict::None;
  bool Complete = false;
  bool Cancelled = false;
  std::string Reason;
  archive::Counts Counts;
  int64_t Files = 0;
  int64_t Bytes = 0;
  std::string Message;
  std::string FindingsFile;
  std::string MHLGeneration;
  std::string MHLNote;
  bool operator==(const CheckSummary&) const = default;
};

// One line of a folder's history log.
struct Record {
  int64_t Seq = 0;
  archive::Time Time{};
  RecordKind Kind = RecordKind::None;
  std::string By;
  std::string Via;
  std::string CheckID;
  std::optional<CheckSummary> Check;
  std::vector<std::string> Paths;
  std::vector<Entry> Upserts;
  std::vector<std::string> Deletes;
  std::vector<std::string> Patterns;
  std::string Note;
  // The closing sum of the baseline a "baseline_created" record puts in
  // place: a build written beside the baseline is installed only once a
  // record names it, so no baseline ever takes effect unrecorded.
  std::string Baseline;
  // Set on the "check_started" record of a run that adds an ASC MHL
  // generation after a clean check: written before the generation, it lets
  // whoever next takes the folder's check lock name a generation that a run
  // stopped before its own "mhl_generation" record put into the folder.
  bool AddsMHLGeneration = false;
  // A decision too large for one line is written as several records of
  // one kind with consecutive numbers, part 1 to parts. Only a whole run
  // counts: one cut short by a crash was never decided. 0 for a record
  // written whole.
  int64_t Part = 0;
  int64_t Parts = 0;
  bool operator==(const Record&) const = default;
};

// Who holds a lock file, written into it while the lock is held.
struct LockInfo {
  int64_t PID = 0;
  std::string By;
  std::string Via;
  std::string What;
  Time Since{};
  bool operator==(const LockInfo&) const = default;
};

// A query of the findings of a folder's last check.
struct FindingQuery {
  std::vector<archive::Class> Classes;  // empty: every class
  std::string Under;                    // "" : the whole folder
  bool IncludeResolved = false;
  int64_t Offset = 0;
  int64_t Limit = 0;  // 0 or less: 200
};

// One page of findings of the last check that ran.
struct FindingsPage {
  std::optional<CheckSummary> Check;  // none: never checked
  std::vector<Finding> Findings;
  int64_t Total = 0;    // all that match the query
  archive::Counts Open;  // unresolved findings of the whole check by class
};

// What a decision on findings did.
struct DecisionResult {
  int64_t Accepted = 0;
  std::vector<std::string> Skipped;
  std::string Message;
  bool operator==(const DecisionResult&) const = default;
};

// Writers append the record as one JSON value; readers decode a parsed value
// and fail with the decoder's sentence on a value of the wrong type. Unknown
// keys are passed over, so newer files stay readable.
void WriteJson(base::JsonWriter& w, const Counts& c);
void WriteJson(base::JsonWriter& w, const Entry& e);
void WriteJson(base::JsonWriter& w, const Finding& f);
void WriteJson(base::JsonWriter& w, const CheckSummary& s);
void WriteJson(base::JsonWriter& w, const Record& r);
void WriteJson(base::JsonWriter& w, const LockInfo& l);
void WriteJson(base::JsonWriter& w, const FindingQuery& q);
void WriteJson(base::JsonWriter& w, const FindingsPage& p);
void WriteJson(base::JsonWriter& w, const DecisionResult& r);

[[nodiscard]] base::Result<Counts> DecodeCounts(const nlohmann::json& v);
[[nodiscard]] base::Result<Entry> DecodeEntry(const nlohmann::json& v);
[[nodiscard]] base::Result<Finding> DecodeFinding(const nlohmann::json& v);
[[nodiscard]] base::Result<CheckSummary> DecodeCheckSummary(const nlohmann::json& v);
[[nodiscard]] base::Result<Record> DecodeRecord(const nlohmann::json& v);
[[nodiscard]] base::Result<LockInfo> DecodeLockInfo(const nlohmann::json& v);
[[nodiscard]] base::Result<FindingQuery> DecodeFindingQuery(const nlohmann::json& v);

// Compact JSON of one record.
template <class T>
std::string CompactJson(const T& value) {
  base::JsonWriter w;
  WriteJson(w, value);
  return w.Take();
}

}  // namespace tallyvane::archive
