/*
 * Turns the merged job view into the page's JSON, gives each job kind its activity and log labels,
 * copies a copy engine's progress figures onto a job, and orders jobs. ToJson writes the status
 * with a writer from PageJsonWriter: first the three flags, then each job in the vector's own
 * order. Because of that, the page sees the order SortActiveJobs gives only if the jobs were
 * sorted before ToJson is called.
 */
#include "desktop/active_jobs.h"

#include <algorithm>

#include "desktop/page_writer.h"

namespace tallyvane::desktop {

// Phase, Path, Card, Cards, speed and time left are left out while empty or zero. Percent and
// BytesTotal are always sent, even at their -1 defaults, and `started` is never written.
void WriteJson(base::JsonWriter& w, const ActiveJob& j) {
  w.BeginObject();
  w.Key("id").String(j.ID);
  w.Key("source").String(Text(j.Source));
  w.Key("kind").String(Text(j.Kind));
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
  base::JsonWriter w = PageJsonWriter();
  WriteJson(w, status);
  return w.Take();
}

// Queue and None share the empty label. The final return covers a value outside the listed cases.
std::string_view KindLabel(JobKind kind) {
  switch (kind) {
    case JobKind::Copy: return "Copy & Verify";
    case JobKind::MHLCreate: return "Writing an ASC MHL record";
    case JobKind::MHLVerify: return "Verifying ASC MHL";
    case JobKind::Hash: return "Hashing";
    case JobKind::Batch: return "Hashing files and folders";
    case JobKind::VerifyManifest: return "Verifying a checksum list";
    case JobKind::Manifest: return "Creating a checksum list";
    case JobKind::Report: return "Making a report";
    case JobKind::Evidence: return "Exporting an evidence ZIP";
    case JobKind::Queue:
    case JobKind::None: return "";
  }
  return "";
}

std::string LogLabel(JobKind kind) {
  if (kind == JobKind::Queue) return "Copy & Verify queue";
  return std::string(KindLabel(kind));
}

// BytesDone takes the record's BytesRead. Destinations keeps its earlier count when the record
// lists none, so an empty list never resets it to 0.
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
  // When the writing flags differ, the comparator returns a.Writing, which puts writing jobs
  // first. Example: A not writing, started at 10:00, and B writing, started at 10:05, sort as B,
  // A. Jobs equal on both keys keep their incoming order, because the sort is stable.
  std::stable_sort(jobs.begin(), jobs.end(), [](const ActiveJob& a, const ActiveJob& b) {
    if (a.Writing != b.Writing) return a.Writing;
    return a.started < b.started;
  });
}

}  // namespace tallyvane::desktop
