#include "transfer/result.h"

#include "transfer/json_list.h"

namespace tallyvane::transfer {

void WriteJson(base::JsonWriter& w, const DestinationResult& d) {
  w.BeginObject();
  w.Key("root").String(d.Root);
  w.Key("copied").Int(d.Copied);
  w.Key("alreadyThere").Int(d.AlreadyThere);
  w.Key("verified").Int(d.Verified);
  w.Key("failed").Int(d.Failed);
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
  if (r.Cancelled) w.Key("cancelled").Bool(true);
  WriteJsonList(w, "issues", r.Issues);
  w.Key("skipped").Strings(r.Skipped, /*null_if_empty=*/true);
  w.Key("startedAt").String(base::FormatRFC3339(r.StartedAt, /*fraction=*/true));
  w.Key("completedAt").String(base::FormatRFC3339(r.CompletedAt, /*fraction=*/true));
  w.Key("valid").Bool(r.Valid);
  WriteJsonList(w, "records", r.Records);
  WriteJsonList(w, "folders", r.Folders);
  if (r.Preflight) {
    w.Key("preflight");
    WriteJson(w, *r.Preflight);
  }
  w.EndObject();
}

}  // namespace tallyvane::transfer
