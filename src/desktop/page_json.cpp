#include "desktop/page_json.h"

#include "desktop/operations.h"

namespace tallyvane::desktop {

namespace {
void writeResults(base::JsonWriter& w, const std::vector<appliance::HashResult>& results) {
  w.BeginArray();
  for (const auto& r : results) appliance::WriteJson(w, r);
  w.EndArray();
}
}  // namespace

void WriteDesktopJson(base::JsonWriter& w, const appliance::BatchHashResponse& r) {
  w.BeginObject();
  w.Key("results");
  writeResults(w, r.Results);
  w.Key("files").Int(r.Files);
  if (!r.Errors.empty()) w.Key("errors").Strings(r.Errors);
  w.Key("generatedAt").String(desktopTime(r.GeneratedAt));
  w.EndObject();
}

void WriteDesktopJson(base::JsonWriter& w, const appliance::ReportResponse& r) {
  w.BeginObject();
  w.Key("kind").String(appliance::Text(r.Kind));
  w.Key("outputPath").String(r.OutputPath);
  w.Key("outputPaths").Strings(r.OutputPaths);
  w.Key("format").String(r.Format);
  w.Key("formats").Strings(r.Formats);
  w.Key("verdict").BeginObject();
  w.Key("outcome").String(r.Verdict.Outcome);
  w.Key("word").String(r.Verdict.Word);
  w.Key("headline").String(r.Verdict.Headline);
  if (!r.Verdict.Details.empty()) w.Key("details").Strings(r.Verdict.Details);
  w.EndObject();
  w.Key("results");
  writeResults(w, r.Results);
  w.Key("generatedAt").String(desktopTime(r.GeneratedAt));
  w.EndObject();
}

void WriteDesktopJson(base::JsonWriter& w, const appliance::ManifestGenerateResponse& r) {
  w.BeginObject();
  w.Key("outputPath").String(r.OutputPath);
  w.Key("algorithms").Strings(r.Algorithms);
  w.Key("recursive").Bool(r.Recursive);
  w.Key("entries").Int(r.Entries);
  w.Key("generatedAt").String(desktopTime(r.GeneratedAt));
  w.EndObject();
}

void WriteDesktopJson(base::JsonWriter& w, const appliance::ManifestVerifyResponse& r) {
  w.BeginObject();
  w.Key("manifestPath").String(r.ManifestPath);
  w.Key("basePath").String(r.BasePath);
  w.Key("valid").Bool(r.Valid);
  w.Key("totalFiles").Int(r.TotalFiles);
  w.Key("matchedFiles").Int(r.MatchedFiles);
  w.Key("mismatchedFiles").Int(r.MismatchedFiles);
  w.Key("missingFiles").Int(r.MissingFiles);
  w.Key("unreadableFiles").Int(r.UnreadableFiles);
  if (!r.Errors.empty()) w.Key("errors").Strings(r.Errors);
  w.Key("verifiedAt").String(desktopTime(r.VerifiedAt));
  w.EndObject();
}

}  // namespace tallyvane::desktop
