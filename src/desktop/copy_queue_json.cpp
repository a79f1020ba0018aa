// The queue request as the page sends it and the queue status as it reads it.
#include "desktop/copy_queue.h"

#include "base/json_read.h"

namespace tallyvane::desktop {

// Decodes in a fixed order: the copy plan from the same object, then the optional "details"
// object, then the optional "reportFolder". The first failure ends the decode and its error is
// passed on unchanged, so a bad plan is reported before any detail is read.
base::Result<CopyQueueRequest> DecodeCopyQueueRequest(const nlohmann::json& j) {
  auto plan = DecodeCopyPlan(j);
  if (!plan) return base::Fail(plan.error());
  CopyQueueRequest r;
  r.Plan = std::move(*plan);
  auto it = j.find("details");
  // A missing or null "details" leaves every detail at its default; any other value that is not an
  // object is refused.
  if (it != j.end() && !it->is_null()) {
    if (!it->is_object()) return base::Fail("details must be a JSON object");
    // Pointers into r.Details, paired by position with the keys below, so the loop fills field i
    // from key i; both arrays must keep the same four entries in the same order.
    std::string* fields[] = {&r.Details.Project, &r.Details.Client, &r.Details.Operator,
                             &r.Details.Note};
    const char* keys[] = {"project", "client", "operator", "note"};
    for (int i = 0; i < 4; ++i) {
      auto text = OptionalText(*it, keys[i]);
      if (!text) return base::Fail(text.error());
      *fields[i] = *text;
    }
  }
  // Runs after the block, so trimmed() is applied whether or not any details were sent.
  r.Details = r.Details.trimmed();
  auto folder = OptionalText(j, "reportFolder");
  if (!folder) return base::Fail(folder.error());
  r.ReportFolder = *folder;
  return r;
}

namespace {

// Writes one card's status as an object. "sources" and "reports" are always written, so a card
// with no reports yet shows an empty array. Error texts and start and end times are left out when
// empty, and result, preflight and verdict are left out when absent.
void writeJob(base::JsonWriter& w, const CopyJobStatus& j) {
  w.BeginObject().Key("index").Int(j.Index).Key("name").String(j.Name);
  w.Key("sources").Strings(j.Sources);
  w.Key("state").String(Text(j.State));
  if (!j.Error.empty()) w.Key("error").String(j.Error);
  if (j.Result) {
    w.Key("result");
    transfer::WriteJson(w, *j.Result);
  }
  if (j.Preflight) {
    w.Key("preflight");
    transfer::WriteJson(w, *j.Preflight);
  }
  if (j.Verdict) {
    w.Key("verdict").BeginObject();
    w.Key("outcome").String(j.Verdict->Outcome).Key("word").String(j.Verdict->Word);
    // "files" comes from the job's VerdictFiles, not from the verdict or the result, so it can
    // differ from the result's file count; the test expects 5 there next to a result of 4.
    w.Key("headline").String(j.Verdict->Headline).Key("files").Int(j.VerdictFiles);
    if (!j.Verdict->Details.empty()) w.Key("details").Strings(j.Verdict->Details);
    w.EndObject();
  }
  w.Key("reports").Strings(j.Reports);
  if (!j.ReportError.empty()) w.Key("reportError").String(j.ReportError);
  if (!j.StartedAt.empty()) w.Key("startedAt").String(j.StartedAt);
  if (!j.CompletedAt.empty()) w.Key("completedAt").String(j.CompletedAt);
  w.EndObject();
}

}  // namespace

// Writes the queue status. Id, state, both flags, current, jobs, reportFolder and startedAt are
// always present; progress, summary and completedAt only when set. The jobs array keeps the order
// of s.Jobs.
void WriteJson(base::JsonWriter& w, const CopyQueueStatus& s) {
  w.BeginObject().Key("id").String(s.ID).Key("state").String(Text(s.State));
  w.Key("cancelRequested").Bool(s.CancelRequested);
  w.Key("stopAfterCurrent").Bool(s.StopAfterCurrent);
  w.Key("current").Int(s.Current);
  if (s.Progress) {
    w.Key("progress");
    transfer::WriteJson(w, *s.Progress);
  }
  w.Key("jobs").BeginArray();
  for (const CopyJobStatus& j : s.Jobs) writeJob(w, j);
  w.EndArray();
  if (s.Summary) {
    w.Key("summary");
    transfer::WriteJson(w, *s.Summary);
  }
  w.Key("reportFolder").String(s.ReportFolder);
  w.Key("startedAt").String(s.StartedAt);
  if (!s.CompletedAt.empty()) w.Key("completedAt").String(s.CompletedAt);
  w.EndObject();
}

}  // namespace tallyvane::desktop
