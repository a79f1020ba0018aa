/*
 * Gives each enumeration of the archive's records its stored text through one table per
 * enumeration, indexed by the enumerator's value, so Text reads a row and the Parse functions
 * search the same rows, keeping both directions in step. The WriteJson overloads write each record
 * with a fixed key order and leave out most empty or zero fields. The Decode functions read
 * records back through Fields, and Done turns any field's failure into the result. Nested values
 * (counts, check summaries, upserted entries) are decoded by their own functions, and their errors
 * become the outer record's failure.
 */
#include "archive/records.h"

#include <iterator>

#include <fmt/format.h>

#include "archive/json_fields.h"

namespace tallyvane::archive {
namespace {

// The one table of the classes' texts, in the order of the enumeration.
struct ClassInfo {
  std::string_view text;
  const char* label;
  // Set for exactly the five classes that Counts::Problems sums: changed, possibly corrupted,
  // missing, new and moved.
  bool acceptable;
};
// Row i belongs to the enumerator with value i, so rows must follow the enumeration's order; the
// None row keeps the empty text at index 0.
constexpr ClassInfo kClasses[] = {
    {"", "", false},
    {"unchanged", "unchanged", false},
    {"changed", "changed", true},
    {"possibly_corrupted", "possibly corrupted", true},
    {"missing", "missing", true},
    {"new", "new", true},
    {"moved", "moved or renamed", true},
    {"unreadable", "could not be read", false},
    {"online_only", "online only, not checked", false},
    {"link", "link, not followed", false},
};
// Catches a table shorter or longer than the enumeration, though not two rows swapped, which only
// the tests' round trips would show.
static_assert(std::size(kClasses) == static_cast<size_t>(Class::Link) + 1);

// The verdicts' texts, in the order of the enumeration.
constexpr std::string_view kVerdicts[] = {"", "clean", "findings", "incomplete", "not_available"};
static_assert(std::size(kVerdicts) == static_cast<size_t>(Verdict::NotAvailable) + 1);

// The history records' kinds, in the order of the enumeration, and whether
// a record of the kind decides on findings.
struct KindInfo {
  std::string_view text;
  bool decision;
};
constexpr KindInfo kKinds[] = {
    {"", false},
    {"check_started", false},
    {"check_finished", false},
    {"mhl_generation", false},
    {"baseline_created", false},
    {"accept", true},
    {"accept_folder", true},
    {"accept_move", true},
    {"unwatch", true},
    {"exclude", false},
    {"schedule", false},
};
static_assert(std::size(kKinds) == static_cast<size_t>(RecordKind::Schedule) + 1);

// The baselines' sources, in the order of the enumeration.
constexpr std::string_view kSources[] = {"", "disk", "ascmhl"};
static_assert(std::size(kSources) == static_cast<size_t>(BaselineSource::ASCMHL) + 1);

// Indexes by the enumerator's value; every declared Class has a row because the table's length is
// asserted above.
const ClassInfo& Info(Class c) { return kClasses[static_cast<size_t>(c)]; }

// The value of an enumeration whose text is `text` in its table.
template <class E, class Row, size_t N, class TextOf>
std::optional<E> Find(const Row (&table)[N], std::string_view text, TextOf textOf) {
  // Linear search that returns the index of the first row whose text matches exactly, cast to E.
  // For example, ParseClass("moved") stops at row 6 and gives Class::Moved, while "" matches row 0
  // and gives None rather than no value.
  for (size_t i = 0; i < N; ++i) {
    if (textOf(table[i]) == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// The zero time comes out as 1970-01-01T00:00:00Z, which the tests expect for a record whose time
// was never set.
void PutTime(base::JsonWriter& w, std::string_view key, archive::Time t) {
  w.Key(key).String(base::FormatRFC3339(t, true));
}

// These helpers omit a key whose value is the default, so the decoder's default fills it back in;
// a value that must appear even when empty is written with Key directly instead.
void StrIf(base::JsonWriter& w, std::string_view key, const std::string& v) {
  if (!v.empty()) w.Key(key).String(v);
}

void IntIf(base::JsonWriter& w, std::string_view key, int64_t v) {
  if (v != 0) w.Key(key).Int(v);
}

void StringsIf(base::JsonWriter& w, std::string_view key, const std::vector<std::string>& v) {
  if (!v.empty()) w.Key(key).Strings(v);
}

template <class T>
base::Result<T> Done(Fields& f, T value) {
  // Once any field has failed, the partly filled value is dropped and only the recorded error is
  // returned.
  if (!f.ok()) return base::Fail(f.error());
  return value;
}

}  // namespace

// Unchanged, unreadable, online-only, link and excluded files are not problems and are left out.
int64_t Counts::Problems() const { return Changed + PossiblyCorrupted + Missing + New + Moved; }

void Counts::Add(Class c) {
  switch (c) {
    // None has no counter. ExcludedFiles and ExcludedFolders are never raised here, since no class
    // maps to them.
    case Class::None:
      break;
    case Class::Unchanged:
      ++Unchanged;
      break;
    case Class::Changed:
      ++Changed;
      break;
    case Class::PossiblyCorrupted:
      ++PossiblyCorrupted;
      break;
    case Class::Missing:
      ++Missing;
      break;
    case Class::New:
      ++New;
      break;
    case Class::Moved:
      ++Moved;
      break;
    case Class::Unreadable:
      ++Unreadable;
      break;
    case Class::OnlineOnly:
      ++OnlineOnly;
      break;
    case Class::Link:
      ++Links;
      break;
  }
}

std::string_view Text(Class c) { return Info(c).text; }

std::string_view Text(Verdict v) { return kVerdicts[static_cast<size_t>(v)]; }

std::string_view Text(RecordKind k) { return kKinds[static_cast<size_t>(k)].text; }

std::string_view Text(BaselineSource s) { return kSources[static_cast<size_t>(s)]; }

// The empty text parses to Class::None rather than failing, so a caller that needs a real class
// must reject None itself, as DecodeFindingQuery does.
std::optional<Class> ParseClass(std::string_view text) {
  return Find<Class>(kClasses, text, [](const ClassInfo& c) { return c.text; });
}

std::optional<Verdict> ParseVerdict(std::string_view text) {
  return Find<Verdict>(kVerdicts, text, [](std::string_view v) { return v; });
}

std::optional<RecordKind> ParseRecordKind(std::string_view text) {
  return Find<RecordKind>(kKinds, text, [](const KindInfo& k) { return k.text; });
}

std::optional<BaselineSource> ParseBaselineSource(std::string_view text) {
  return Find<BaselineSource>(kSources, text, [](std::string_view s) { return s; });
}

bool IsDecision(RecordKind k) { return kKinds[static_cast<size_t>(k)].decision; }

std::string Label(Class c) { return Info(c).label; }

bool Acceptable(Class c) { return Info(c).acceptable; }

// Every counter is written, zero or not, so a summary always carries all eleven keys.
void WriteJson(base::JsonWriter& w, const Counts& c) {
  w.BeginObject();
  w.Key("unchanged").Int(c.Unchanged);
  w.Key("changed").Int(c.Changed);
  w.Key("possiblyCorrupted").Int(c.PossiblyCorrupted);
  w.Key("missing").Int(c.Missing);
  w.Key("new").Int(c.New);
  w.Key("moved").Int(c.Moved);
  w.Key("unreadable").Int(c.Unreadable);
  w.Key("onlineOnly").Int(c.OnlineOnly);
  w.Key("links").Int(c.Links);
  w.Key("excludedFiles").Int(c.ExcludedFiles);
  w.Key("excludedFolders").Int(c.ExcludedFolders);
  w.EndObject();
}

// Path, size, modification time and hash are always written, so an unrecorded size appears as -1;
// the algorithm and origin appear only when set.
void WriteJson(base::JsonWriter& w, const Entry& e) {
  w.BeginObject();
  w.Key("p").String(e.Path);
  w.Key("s").Int(e.Size);
  w.Key("m").Int(e.ModTime);
  w.Key("h").String(e.Hash);
  StrIf(w, "a", e.Alg);
  StrIf(w, "o", e.Origin);
  w.EndObject();
}

// Works on its own copy and changes only a path that is not valid UTF-8; a valid name passes
// through untouched.
Finding shownFaithfully(Finding f) {
  if (!base::ValidUTF8(f.Path)) f.Path = base::Quote(f.Path);
  if (!base::ValidUTF8(f.OldPath)) f.OldPath = base::Quote(f.OldPath);
  return f;
}

// Class, path and detail are always present, even an empty detail; a zero size or time is left out
// and reads back as the same zero.
void WriteJson(base::JsonWriter& w, const Finding& f) {
  w.BeginObject();
  w.Key("class").String(Text(f.Class));
  w.Key("path").String(f.Path);
  StrIf(w, "oldPath", f.OldPath);
  w.Key("detail").String(f.Detail);
  IntIf(w, "size", f.Size);
  IntIf(w, "modTime", f.ModTime);
  StrIf(w, "hash", f.Hash);
  StrIf(w, "alg", f.Alg);
  IntIf(w, "expectedSize", f.ExpectedSize);
  IntIf(w, "expectedModTime", f.ExpectedModTime);
  StrIf(w, "expectedHash", f.ExpectedHash);
  StrIf(w, "origin", f.Origin);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const CheckSummary& s) {
  w.BeginObject();
  w.Key("id").String(s.ID);
  w.Key("folderId").String(s.FolderID);
  w.Key("folderName").String(s.FolderName);
  w.Key("root").String(s.Root);
  w.Key("trigger").String(s.Trigger);
  PutTime(w, "startedAt", s.StartedAt);
  // A run that failed before it could end has no finishing time to show.
  if (!IsZero(s.FinishedAt)) PutTime(w, "finishedAt", s.FinishedAt);
  w.Key("verdict").String(Text(s.Verdict));
  w.Key("complete").Bool(s.Complete);
  // Only a cancelled run carries the key; when it is absent, the field decodes as false.
  if (s.Cancelled) w.Key("cancelled").Bool(true);
  StrIf(w, "reason", s.Reason);
  w.Key("counts");
  WriteJson(w, s.Counts);
  w.Key("files").Int(s.Files);
  w.Key("bytes").Int(s.Bytes);
  w.Key("message").String(s.Message);
  StrIf(w, "findingsFile", s.FindingsFile);
  StrIf(w, "mhlGeneration", s.MHLGeneration);
  StrIf(w, "mhlNote", s.MHLNote);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const Record& r) {
  w.BeginObject();
  // Seq, time and kind always lead the line, in that order; every later key appears only when set,
  // so a default record is just those three.
  w.Key("seq").Int(r.Seq);
  PutTime(w, "time", r.Time);
  w.Key("kind").String(Text(r.Kind));
  StrIf(w, "by", r.By);
  StrIf(w, "via", r.Via);
  StrIf(w, "checkId", r.CheckID);
  if (r.AddsMHLGeneration) w.Key("addsMhlGeneration").Bool(true);
  if (r.Check) {
    w.Key("check");
    WriteJson(w, *r.Check);
  }
  StringsIf(w, "paths", r.Paths);
  if (!r.Upserts.empty()) {
    w.Key("upserts").BeginArray();
    for (const auto& e : r.Upserts) WriteJson(w, e);
    w.EndArray();
  }
  StringsIf(w, "deletes", r.Deletes);
  StringsIf(w, "patterns", r.Patterns);
  StrIf(w, "note", r.Note);
  StrIf(w, "baseline", r.Baseline);
  // A record with Parts 0 or 1 carries neither key, and both read back as 0.
  if (r.Parts > 1) {
    w.Key("part").Int(r.Part);
    w.Key("parts").Int(r.Parts);
  }
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const LockInfo& l) {
  w.BeginObject();
  w.Key("pid").Int(l.PID);
  w.Key("by").String(l.By);
  w.Key("via").String(l.Via);
  w.Key("what").String(l.What);
  PutTime(w, "since", l.Since);
  w.EndObject();
}

// A query with no classes, no folder, resolved findings left out, and zero offset and limit writes
// as {}.
void WriteJson(base::JsonWriter& w, const FindingQuery& q) {
  w.BeginObject();
  if (!q.Classes.empty()) {
    w.Key("classes").BeginArray();
    for (Class c : q.Classes) w.String(Text(c));
    w.EndArray();
  }
  StrIf(w, "under", q.Under);
  if (q.IncludeResolved) w.Key("includeResolved").Bool(true);
  IntIf(w, "offset", q.Offset);
  IntIf(w, "limit", q.Limit);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const FindingsPage& p) {
  w.BeginObject();
  w.Key("check");
  // A page without a check writes an explicit null rather than leaving the key out, so the key is
  // always there.
  if (p.Check) {
    WriteJson(w, *p.Check);
  } else {
    w.Null();
  }
  w.Key("findings").BeginArray();
  for (const auto& f : p.Findings) WriteJson(w, f);
  w.EndArray();
  w.Key("total").Int(p.Total);
  w.Key("open");
  WriteJson(w, p.Open);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const DecisionResult& r) {
  w.BeginObject();
  w.Key("accepted").Int(r.Accepted);
  StringsIf(w, "skipped", r.Skipped);
  w.Key("message").String(r.Message);
  w.EndObject();
}

base::Result<FindingQuery> DecodeFindingQuery(const nlohmann::json& v) {
  Fields f(v, "FindingQuery");
  FindingQuery q;
  std::vector<std::string> classes;
  // The classes arrive as plain strings first; the loop then parses them one by one and stops at
  // the first failure, including one left by reading the list itself.
  f.Strings("classes", classes);
  for (const std::string& text : classes) {
    if (!f.ok()) break;
    // ParseClass maps the empty text to None, so the test below must also reject None; for example
    // ["moved",""] fails on its second item.
    auto c = ParseClass(text);
    // The empty text is no class to ask for.
    if (!c || *c == Class::None) {
      f.Fail(base::Error(fmt::format(
          "json: field \"classes\" of FindingQuery holds {}, which is not a kind of finding",
          base::Quote(text))));
      break;
    }
    q.Classes.push_back(*c);
  }
  f.Str("under", q.Under);
  f.Bool("includeResolved", q.IncludeResolved);
  f.Int("offset", q.Offset);
  f.Int("limit", q.Limit);
  return Done(f, q);
}

base::Result<Counts> DecodeCounts(const nlohmann::json& v) {
  Fields f(v, "Counts");
  Counts c;
  f.Int("unchanged", c.Unchanged);
  f.Int("changed", c.Changed);
  f.Int("possiblyCorrupted", c.PossiblyCorrupted);
  f.Int("missing", c.Missing);
  f.Int("new", c.New);
  f.Int("moved", c.Moved);
  f.Int("unreadable", c.Unreadable);
  f.Int("onlineOnly", c.OnlineOnly);
  f.Int("links", c.Links);
  f.Int("excludedFiles", c.ExcludedFiles);
  f.Int("excludedFolders", c.ExcludedFolders);
  return Done(f, c);
}

base::Result<Entry> DecodeEntry(const nlohmann::json& v) {
  Fields f(v, "Entry");
  Entry e;
  e.Size = 0;  // a missing size reads as Go's zero value
  f.Str("p", e.Path);
  f.Int("s", e.Size);
  f.Int("m", e.ModTime);
  f.Str("h", e.Hash);
  f.Str("a", e.Alg);
  f.Str("o", e.Origin);
  return Done(f, e);
}

base::Result<Finding> DecodeFinding(const nlohmann::json& v) {
  Fields f(v, "Finding");
  Finding x;
  // The class text goes through ParseClass, and a text it does not know fails the finding, as the
  // tests' "bent" case shows; a missing class leaves None.
  Named(f, "class", x.Class, ParseClass, "Finding", "class");
  f.Str("path", x.Path);
  f.Str("oldPath", x.OldPath);
  f.Str("detail", x.Detail);
  f.Int("size", x.Size);
  f.Int("modTime", x.ModTime);
  f.Str("hash", x.Hash);
  f.Str("alg", x.Alg);
  f.Int("expectedSize", x.ExpectedSize);
  f.Int("expectedModTime", x.ExpectedModTime);
  f.Str("expectedHash", x.ExpectedHash);
  f.Str("origin", x.Origin);
  return Done(f, x);
}

base::Result<CheckSummary> DecodeCheckSummary(const nlohmann::json& v) {
  Fields f(v, "CheckSummary");
  CheckSummary s;
  f.Str("id", s.ID);
  f.Str("folderId", s.FolderID);
  f.Str("folderName", s.FolderName);
  f.Str("root", s.Root);
  f.Str("trigger", s.Trigger);
  f.Time("startedAt", s.StartedAt);
  f.Time("finishedAt", s.FinishedAt);
  Named(f, "verdict", s.Verdict, ParseVerdict, "CheckSummary", "verdict");
  f.Bool("complete", s.Complete);
  f.Bool("cancelled", s.Cancelled);
  f.Str("reason", s.Reason);
  // Nested counts are decoded on their own, and their error, if any, becomes the summary's failure
  // instead of being passed over.
  if (const auto* c = f.Get("counts")) {
    if (auto counts = DecodeCounts(*c)) s.Counts = *counts;
    else f.Fail(counts.error());
  }
  f.Int("files", s.Files);
  f.Int("bytes", s.Bytes);
  f.Str("message", s.Message);
  f.Str("findingsFile", s.FindingsFile);
  f.Str("mhlGeneration", s.MHLGeneration);
  f.Str("mhlNote", s.MHLNote);
  return Done(f, s);
}

base::Result<Record> DecodeRecord(const nlohmann::json& v) {
  Fields f(v, "Record");
  Record r;
  f.Int("seq", r.Seq);
  f.Time("time", r.Time);
  Named(f, "kind", r.Kind, ParseRecordKind, "Record", "kind of record");
  f.Str("by", r.By);
  f.Str("via", r.Via);
  f.Str("checkId", r.CheckID);
  f.Bool("addsMhlGeneration", r.AddsMHLGeneration);
  f.Int("part", r.Part);
  f.Int("parts", r.Parts);
  // A summary nested in the record fails the whole record with the summary's own message, for
  // example on an unknown verdict inside it.
  if (const auto* c = f.Get("check")) {
    if (auto check = DecodeCheckSummary(*c)) r.Check = *check;
    else f.Fail(check.error());
  }
  f.Strings("paths", r.Paths);
  if (const auto* u = f.Get("upserts")) {
    // A value that is not a list fails. Within a list, the first bad entry stops the loop and its
    // error becomes the record's.
    if (!u->is_array()) {
      f.Fail(base::Error("json: field \"upserts\" of Record must be a list"));
    } else {
      for (const auto& item : *u) {
        auto e = DecodeEntry(item);
        if (!e) {
          f.Fail(e.error());
          break;
        }
        r.Upserts.push_back(*e);
      }
    }
  }
  f.Strings("deletes", r.Deletes);
  f.Strings("patterns", r.Patterns);
  f.Str("note", r.Note);
  f.Str("baseline", r.Baseline);
  return Done(f, r);
}

base::Result<LockInfo> DecodeLockInfo(const nlohmann::json& v) {
  Fields f(v, "LockInfo");
  LockInfo l;
  f.Int("pid", l.PID);
  f.Str("by", l.By);
  f.Str("via", l.Via);
  f.Str("what", l.What);
  f.Time("since", l.Since);
  return Done(f, l);
}

}  // namespace tallyvane::archive
