#include "desktop/preferences.h"

#include <cerrno>
#include <system_error>

#include "appliance/data_folder.h"
#include "appliance/logo.h"
#include "appliance/output_policy.h"
#include "base/format.h"
#include "base/json_read.h"
#include "config/config.h"
#include "platform/files.h"
#include "safeio/atomic.h"

namespace tallyvane::desktop {

void WriteJson(base::JsonWriter& w, const appliance::AppPreferences& p) {
  w.BeginObject();
  w.Key("playCompletionSound").Bool(p.PlayCompletionSound);
  w.Key("studioName").String(p.StudioName);
  w.Key("studioLogoPath").String(p.StudioLogoPath);
  if (!p.StudioLogoPreview.empty()) w.Key("studioLogoPreview").String(p.StudioLogoPreview);
  w.EndObject();
}

base::Result<appliance::CopySettings> DecodeCopySettings(const base::JsonValue& v) {
  appliance::CopySettings s;
  // What the page leaves out is not filled in with defaults: the record is
  // stored as sent and the reader supplies the defaults.
  s.NamingTemplate.clear();
  s.Algorithms.clear();
  s.WriteMHL = false;
  // A member this record does not have is a page fault; storing the record
  // without it would quietly lose what the operator chose.
  if (v.is_object()) {
    if (auto known = base::RequireKnownFields(v, {"details", "reportFolder", "defaultReportFolder",
                                                  "namingTemplate", "algorithms", "writeMhl"});
        !known)
      return base::Fail(known.error());
  }
  base::JsonFields f(v, "CopySettings");
  f.Object("details", s.Details, appliance::DecodeJobDetails);
  f.Str("reportFolder", s.ReportFolder);
  f.Str("defaultReportFolder", s.DefaultReportFolder);
  f.Str("namingTemplate", s.NamingTemplate);
  f.Strings("algorithms", s.Algorithms);
  f.Bool("writeMhl", s.WriteMHL);
  if (!f.ok()) return base::Fail(f.error());
  return s;
}

base::Result<appliance::AppPreferences> DecodeAppPreferences(const base::JsonValue& v) {
  appliance::AppPreferences p;
  p.PlayCompletionSound = false;
  // A member this record does not have is a page fault; storing the record
  // without it would quietly lose what the operator chose.
  if (v.is_object()) {
    if (auto known = base::RequireKnownFields(
            v, {"playCompletionSound", "studioName", "studioLogoPath", "studioLogoPreview"});
        !known)
      return base::Fail(known.error());
  }
  base::JsonFields f(v, "AppPreferences");
  f.Bool("playCompletionSound", p.PlayCompletionSound);
  f.Str("studioName", p.StudioName);
  f.Str("studioLogoPath", p.StudioLogoPath);
  f.Str("studioLogoPreview", p.StudioLogoPreview);
  if (!f.ok()) return base::Fail(f.error());
  return p;
}

}  // namespace tallyvane::desktop
