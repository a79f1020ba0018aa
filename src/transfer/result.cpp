/*
 * Builds the error that refuses a copy after preflight, the record-free copy of a Result, and the
 * JSON writers for each result type. Keys are written in a fixed order, which result_test compares
 * exactly. Optional scalars and lists are left out when empty or zero. Lists sent through
 * WriteJsonList or Strings with null_if_empty print null when empty.
 */
#include "transfer/result.h"

#include "transfer/json_list.h"

namespace tallyvane::transfer {

// For example, problems {"a", "b"} give "the copy was not started: a; b". With no problems the
// text ends after the colon. The report is moved into the payload only after the text is built
// from it.
base::Error MakePreflightError(PreflightReport report) {
  std::string text = "the copy was not started: ";
  for (size_t i = 0; i < report.Problems.size(); ++i) {
    if (i > 0) text += "; ";
    text += report.Problems[i];
  }
  return base::Error::Typed(std::move(text), PreflightError{std::move(report)});
}

// Copies each field except Records by name, so a field added to Result must be added here too. The
// JSON comparison in result_test would not notice a field that WriteJson does not write.
std::shared_ptr<const Result> WithoutRecords(const Result& r) {
  auto out = std::make_shared<Result>();
  out->Sources = r.Sources;
  out->Destinations = r.Destinations;
  out->Algorithms = r.Algorithms;
  out->Files = r.Files;
  out->Bytes = r.Bytes;
  out->PlannedFiles = r.PlannedFiles;
  out->PlannedBytes = r.PlannedBytes;
  out->Cancelled = r.Cancelled;
  out->Issues = r.Issues;
  out->Skipped = r.Skipped;
  out->StartedAt = r.StartedAt;
  out->CompletedAt = r.CompletedAt;
  out->Valid = r.Valid;
  out->Folders = r.Folders;
  out->Preflight = r.Preflight;
  return out;
}

void WriteJson(base::JsonWriter& w, const SourcePlan& s) {
  w.BeginObject();
  w.Key("source").String(s.Source);
  w.Key("folder").String(s.Folder);
  w.Key("files").Int(s.Files);
  w.Key("bytes").Int(s.Bytes);
  w.Key("unreadable").Int(s.Unreadable);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const DestinationSpace& d) {
  w.BeginObject();
  w.Key("root").String(d.Root);
  w.Key("volumeRoot").String(d.VolumeRoot);
  // An unknown file system is left out. FreeBytes and TotalBytes are written as they are,
  // including -1 when they were not measured.
  if (!d.FileSystem.empty()) w.Key("fileSystem").String(d.FileSystem);
  w.Key("freeBytes").Int(d.FreeBytes);
  w.Key("totalBytes").Int(d.TotalBytes);
  w.Key("neededBytes").Int(d.NeededBytes);
  w.Key("newFiles").Int(d.NewFiles);
  w.Key("existingFiles").Int(d.ExistingFiles);
  if (!d.SameVolumeAs.empty()) w.Key("sameVolumeAs").Strings(d.SameVolumeAs);
  w.Key("writable").Bool(d.Writable);
  if (!d.Problem.empty()) w.Key("problem").String(d.Problem);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const PreflightReport& r) {
  w.BeginObject();
  w.Key("files").Int(r.Files);
  w.Key("bytes").Int(r.Bytes);
  WriteJsonList(w, "sources", r.Sources);
  WriteJsonList(w, "destinations", r.Destinations);
  // Problems print null when empty, while notes are left out entirely.
  w.Key("problems").Strings(r.Problems, /*null_if_empty=*/true);
  if (!r.Notes.empty()) w.Key("notes").Strings(r.Notes);
  w.Key("ok").Bool(r.OK);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const DestinationResult& d) {
  w.BeginObject();
  w.Key("root").String(d.Root);
  w.Key("copied").Int(d.Copied);
  w.Key("alreadyThere").Int(d.AlreadyThere);
  w.Key("verified").Int(d.Verified);
  w.Key("failed").Int(d.Failed);
  // The MHL lists, the note and removedPartials appear only when set. The first test's expected
  // string therefore ends a destination at readBackCached.
  if (!d.MHLGeneration.empty()) w.Key("mhlGenerations").Strings(d.MHLGeneration);
  if (!d.MHLNotWritten.empty()) w.Key("mhlNotWritten").Strings(d.MHLNotWritten);
  w.Key("readBackCached").Int(d.ReadBackCached);
  if (!d.ReadBackNote.empty()) w.Key("readBackNote").String(d.ReadBackNote);
  if (d.RemovedPartials != 0) w.Key("removedPartials").Int(d.RemovedPartials);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const FileRecord& r) {
  w.BeginObject();
  w.Key("path").String(r.Path);
  w.Key("size").Int(r.Size);
  w.Key("hashes");
  // An empty digest map prints null rather than {}.
  if (r.Hashes.empty()) {
    w.Null();
  } else {
    w.BeginObject();
    for (const auto& [algorithm, digest] : r.Hashes) w.Key(algorithm).String(digest);
    w.EndObject();
  }
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const Result& r) {
  w.BeginObject();
  w.Key("sources").Strings(r.Sources, /*null_if_empty=*/true);
  WriteJsonList(w, "destinations", r.Destinations);
  w.Key("algorithms").Strings(r.Algorithms, /*null_if_empty=*/true);
  w.Key("files").Int(r.Files);
  w.Key("bytes").Int(r.Bytes);
  w.Key("plannedFiles").Int(r.PlannedFiles);
  w.Key("plannedBytes").Int(r.PlannedBytes);
  // Only a cancelled copy carries the key; otherwise it is absent, not false.
  if (r.Cancelled) w.Key("cancelled").Bool(true);
  WriteJsonList(w, "issues", r.Issues);
  w.Key("skipped").Strings(r.Skipped, /*null_if_empty=*/true);
  // A default SysTime prints as the epoch, "1970-01-01T00:00:00Z", as result_test expects.
  w.Key("startedAt").String(base::FormatRFC3339(r.StartedAt, /*fraction=*/true));
  w.Key("completedAt").String(base::FormatRFC3339(r.CompletedAt, /*fraction=*/true));
  w.Key("valid").Bool(r.Valid);
  WriteJsonList(w, "records", r.Records);
  WriteJsonList(w, "folders", r.Folders);
  // Preflight is the last key, written only when a report is present.
  if (r.Preflight) {
    w.Key("preflight");
    WriteJson(w, *r.Preflight);
  }
  w.EndObject();
}

}  // namespace tallyvane::transfer
