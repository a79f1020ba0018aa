#include "desktop/active_jobs.h"

#include <algorithm>

namespace tallyvane::desktop {

void WriteJson(base::JsonWriter& w, const ActiveJob& j) {
  w.BeginObject();
  w.Key("id").String(j.ID);
  w.Key("source").String(j.Source);
  w.Key("kind").String(j.Kind);
  w.Key("label").String(j.Label);
  w.Key("writing").Bool(j.Writing);
  if (!j.Phase.empty()) w.Key("phase").String(j.Phase);
  if (!j.Path.empty()) w.Key("path").String(j.Path);
  w.Key("percent").Double(j.Percent);
  w.Key("filesDone").Int(j.FilesDone);
  w.Key("filesTotal").Int(j.FilesTotal);
  w.Key("bytesDone").Int(j.BytesDone);
  w.Key("bytesTotal").Int(j.BytesTotal);
  w.Key("destinations").Int(j.Destinations);
  if (j.Card != 0) w.Key("card").Int(j.Card);
  if (j.Cards != 0) w.Key("cards").Int(j.Cards);
  if (j.BytesPerSecond != 0) w.Key("bytesPerSecond").Double(j.BytesPerSecond);
  if (j.SecondsRemaining != 0) w.Key("secondsRemaining").Double(j.SecondsRemaining);
  w.Key("cancelRequested").Bool(j.CancelRequested);
  w.Key("startedAt").String(j.StartedAt);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const ActiveJobsStatus& s) {
  w.BeginObject();
  w.Key("running").Bool(s.Running);
  w.Key("writing").Bool(s.Writing);
  w.Key("closing").Bool(s.Closing);
  w.Key("jobs").BeginArray();
  for (const ActiveJob& j : s.Jobs) WriteJson(w, j);
  w.EndArray();
  w.EndObject();
}

std::string ToJson(const ActiveJobsStatus& status) {
  base::JsonWriter w;
  WriteJson(w, status);
  return w.Take();
}

std::string_view KindLabel(std::string_view kind) {
  if (kind == "copy") return "Copy & Verify";
  if (kind == "mhlCreate") return "Writing an ASC MHL record";
  if (kind == "mhlVerify") return "Verifying ASC MHL";
  if (kind == "hash") return "Hashing";
  if (kind == "batch") return "Hashing files and folders";
  if (kind == "verifyManifest") return "Verifying a checksum list";
  if (kind == "manifest") return "Creating a checksum list";
  if (kind == "report") return "Making a report";
  if (kind == "evidence") return "Exporting an evidence ZIP";
  return "";
}

std::string LogLabel(std::string_view kind) {
  std::string_view label = KindLabel(kind);
  if (!label.empty()) return std::string(label);
  if (kind == "queue") return "Copy & Verify queue";
  return std::string(kind);
}

void OverlayCopyProgress(ActiveJob& job, const transfer::Progress& p) {
  job.Phase = p.Phase;
  job.Path = p.Path;
  job.FilesDone = p.FilesDone;
  job.FilesTotal = p.FilesTotal;
  job.BytesDone = p.BytesRead;
  job.BytesTotal = p.BytesTotal;
  job.Percent = p.Percent;
  job.BytesPerSecond = p.BytesPerSecond;
  job.SecondsRemaining = p.SecondsRemaining;
  if (!p.Destinations.empty()) job.Destinations = static_cast<int>(p.Destinations.size());
}

void SortActiveJobs(std::vector<ActiveJob>& jobs) {
  std::stable_sort(jobs.begin(), jobs.end(), [](const ActiveJob& a, const ActiveJob& b) {
    if (a.Writing != b.Writing) return a.Writing;
    return a.started < b.started;
  });
}

}  // namespace tallyvane::desktop
