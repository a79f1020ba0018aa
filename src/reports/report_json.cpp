/*
 * Turns a Report into JSON through base::JsonWriter. Each part has its own writer function, which
 * opens and closes its own object, so writeReport can call it right after the matching key.
 * writeReport fixes the key order. The generic list helper writes every array, and for the files
 * alone it calls a hook after each entry. ToJSON builds the whole text in memory, while
 * writeJSONTo uses that hook to hand the text to the caller's sink in pieces of about a megabyte,
 * then sends the rest with a closing line feed.
 */
#include <functional>
#include <utility>

#include "reports/report.h"

namespace tallyvane::reports {
namespace {

using base::JsonWriter;

// An empty text counts as absent, so its key is left out rather than written as "".
void optionalString(JsonWriter& w, std::string_view key, const std::string& value) {
  if (!value.empty()) w.Key(key).String(value);
}

// An empty list leaves its key out entirely, so a reader must treat a missing key as an empty
// list.
void optionalStrings(JsonWriter& w, std::string_view key, const std::vector<std::string>& values) {
  if (!values.empty()) w.Key(key).Strings(values);
}

void writeJob(JsonWriter& w, const Job& j) {
  // The id and name are written even when empty; only the descriptive job texts that follow are
  // optional.
  w.BeginObject().Key("id").String(j.ID).Key("name").String(j.Name);
  optionalString(w, "studioName", j.StudioName);
  optionalString(w, "project", j.Project);
  optionalString(w, "client", j.Client);
  optionalString(w, "operator", j.Operator);
  optionalString(w, "note", j.Note);
  optionalString(w, "machine", j.Machine);
  w.Key("tool").String(j.Tool).Key("toolVersion").String(j.ToolVersion);
  // Times keep the report's zone: 03:04:05 UTC in a +01:00 zone is written as 04:04:05+01:00.
  w.Key("startedAt").String(formatJSONTime(j.StartedAt));
  w.Key("completedAt").String(formatJSONTime(j.CompletedAt));
  w.Key("timeZone").String(j.TimeZone).Key("durationSeconds").Double(j.DurationSeconds);
  w.EndObject();
}

void writeVerdict(JsonWriter& w, const Verdict& v) {
  w.BeginObject().Key("outcome").String(v.Outcome).Key("word").String(v.Word);
  w.Key("headline").String(v.Headline);
  // Details disappear when there are none, but outcome, word and headline are always present.
  optionalStrings(w, "details", v.Details);
  w.EndObject();
}

void writeTotals(JsonWriter& w, const Totals& t) {
  w.BeginObject().Key("files").Int(t.Files).Key("filesPassed").Int(t.FilesPassed);
  w.Key("filesFailed").Int(t.FilesFailed).Key("filesNotChecked").Int(t.FilesNotChecked);
  w.Key("bytes").Int(t.Bytes);
  // The destination counts appear only when nonzero. A listing with no destinations carries
  // neither key, and a copy where no destination failed carries "destinations" but not
  // "destinationsFailed".
  if (t.Destinations != 0) w.Key("destinations").Int(t.Destinations);
  if (t.DestinationsFailed != 0) w.Key("destinationsFailed").Int(t.DestinationsFailed);
  w.Key("failures").Int(t.Failures).Key("warnings").Int(t.Warnings);
  // An unset algorithm list is written as [] rather than left out, so "algorithms" is always an
  // array.
  w.Key("algorithms").Strings(t.Algorithms.value_or(std::vector<std::string>{}));
  w.Key("durationSeconds").Double(t.DurationSeconds);
  w.EndObject();
}

void writeSource(JsonWriter& w, const Source& s) {
  w.BeginObject().Key("path").String(s.Path);
  optionalString(w, "folder", s.Folder);
  optionalStrings(w, "continued", s.Continued);
  w.EndObject();
}

void writeDestination(JsonWriter& w, const Destination& d) {
  w.BeginObject().Key("root").String(d.Root).Key("copied").Int(d.Copied);
  w.Key("alreadyThere").Int(d.AlreadyThere).Key("verified").Int(d.Verified);
  w.Key("failed").Int(d.Failed).Key("passed").Bool(d.Passed);
  w.Key("mhlRequested").Bool(d.MHLRequested);
  optionalStrings(w, "mhlGenerations", d.MHLGenerations);
  optionalStrings(w, "mhlNotWritten", d.MHLNotWritten);
  w.Key("readBack").String(d.ReadBack).Key("readBackCached").Int(d.ReadBackCached);
  w.EndObject();
}

void writeProblem(JsonWriter& w, const Problem& p) {
  w.BeginObject().Key("path").String(p.Path);
  optionalString(w, "destination", p.Destination);
  w.Key("severity").String(p.Severity).Key("problem").String(p.Problem);
  w.EndObject();
}

void writeFile(JsonWriter& w, const File& f) {
  w.BeginObject().Key("path").String(f.Path);
  // Zero is written as a size; only an absent Size, the mark of a file listed only for a problem,
  // drops the key.
  if (f.Size) w.Key("size").Int(*f.Size);
  w.Key("status").String(f.Status);
  // A file without digests has no "hashes" key at all, rather than an empty array.
  if (!f.Hashes.empty()) {
    w.Key("hashes").BeginArray();
    for (const auto& h : f.Hashes) {
      w.BeginObject().Key("algorithm").String(h.Algorithm).Key("value").String(h.Value);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
}

// Called after each item of a long list; may hand the text written so far on.
using flushFunc = std::function<void(JsonWriter&)>;

// omit_empty chooses between dropping the key of an empty list and writing []. The flush hook runs
// after each item, not after the closing bracket, so the tail of the array stays in the writer for
// the caller to take.
template <class T, class F>
void list(JsonWriter& w, std::string_view key, const std::vector<T>& items, F write,
          bool omit_empty, const flushFunc& flush = nullptr) {
  if (omit_empty && items.empty()) return;
  w.Key(key).BeginArray();
  for (const auto& item : items) {
    write(w, item);
    if (flush) flush(w);
  }
  w.EndArray();
}

// The call order here is the key order of the output, matching the field order of Report.
// StudioLogoPNG is never read. Problems and files pass false for omit_empty, so both are always
// arrays.
void writeReport(JsonWriter& w, const Report& r, const flushFunc& flush) {
  w.BeginObject().Key("schema").String(r.Schema).Key("schemaVersion").Int(r.SchemaVersion);
  w.Key("kind").String(r.Kind).Key("title").String(r.Title);
  optionalString(w, "subtitle", r.Subtitle);
  w.Key("job");
  writeJob(w, r.Job);
  w.Key("verdict");
  writeVerdict(w, r.Verdict);
  w.Key("totals");
  writeTotals(w, r.Totals);
  list(w, "fields", r.Fields, [](JsonWriter& w, const Field& f) {
    w.BeginObject().Key("label").String(f.Label).Key("value").String(f.Value).EndObject();
  }, true);
  list(w, "sources", r.Sources, writeSource, true);
  list(w, "destinations", r.Destinations, writeDestination, true);
  list(w, "problems", r.Problems, writeProblem, false);
  optionalStrings(w, "notes", r.Notes);
  // Only the files list gets the flush hook, because it is the list that grows with the size of
  // the job.
  list(w, "files", r.Files, writeFile, false, flush);
  optionalString(w, "fileListNote", r.FileListNote);
  w.Key("scope").String(r.Scope);
  w.EndObject();
}

// A name that is not UTF-8 keeps its bytes, escaped as the text report
// shows it; each such file also carries a problem that says so.
JsonWriter::Options options(int indent, bool escape_html) {
  return {.indent = indent, .escape_html = escape_html, .quote_invalid_utf8 = true};
}

}  // namespace

// Returns the whole document without a trailing line feed, unlike writeJSONTo.
std::string ToJSON(const Report& r, int indent, bool escape_html) {
  JsonWriter w(options(indent, escape_html));
  writeReport(w, r, nullptr);
  return w.Take();
}

base::Status writeJSONTo(const std::function<base::Status(std::string_view)>& out, const Report& r) {
  // The files go out in pieces, so a report of many files is never held
  // as one text.
  constexpr size_t kPiece = 1 << 20;
  JsonWriter w(options(2, false));
  base::Status status;
  writeReport(w, r, [&](JsonWriter& jw) {
    // The size is checked only between file entries, so a piece reaches at least 1,048,576 bytes
    // and can run over by one entry. After the first failure nothing more is sent, but the report
    // is still written to its end.
    if (status && jw.str().size() >= kPiece) status = out(jw.Take());
  });
  // A failed piece is returned as it is, and the remainder is never sent.
  if (!status) return status;
  // Everything after the last piece goes out here, including the closing brackets, "fileListNote"
  // and "scope".
  return out(w.Take() + "\n");
}

}  // namespace tallyvane::reports
