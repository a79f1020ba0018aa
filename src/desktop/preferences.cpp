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
namespace {

base::Result<std::string> Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return base::Fail(base::SystemError(ec.value()));
  return appliance::cleanPath(abs).string();
}

void WriteStored(base::JsonWriter& w, const appliance::CopySettings& s, bool withDefault) {
  w.BeginObject();
  w.Key("details");
  appliance::WriteJson(w, s.Details);
  w.Key("reportFolder").String(s.ReportFolder);
  if (withDefault && !s.DefaultReportFolder.empty())
    w.Key("defaultReportFolder").String(s.DefaultReportFolder);
  w.Key("namingTemplate").String(s.NamingTemplate);
  w.Key("algorithms").Strings(s.Algorithms);
  w.Key("writeMhl").Bool(s.WriteMHL);
  w.EndObject();
}

}  // namespace

void WriteJson(base::JsonWriter& w, const appliance::CopySettings& s) { WriteStored(w, s, true); }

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

std::string encodeCopySettingsFile(const appliance::CopySettings& s) {
  base::JsonWriter w({.indent = 2});
  WriteStored(w, s, false);
  return w.Take();
}

base::Result<appliance::CopySettings> saveCopySettings(appliance::CopySettings s) {
  s.Details = s.Details.trimmed();
  s.ReportFolder = base::TrimmedCopy(s.ReportFolder);
  if (!s.ReportFolder.empty()) {
    auto abs = Absolute(s.ReportFolder);
    if (!abs) return base::Fail(abs.error());
    s.ReportFolder = *abs;
  }
  s.DefaultReportFolder.clear();
  std::string text = encodeCopySettingsFile(s);
  {
    std::lock_guard lock(appliance::copySettingsLock());
    std::filesystem::path path = appliance::copySettingsPath();
    auto saveError = [](const base::Error& e) {
      return base::Fail(safeio::WrapUnlessWritten("the settings could not be saved", e));
    };
    if (auto made = platform::MakeFolders(path.parent_path(), 0700); !made)
      return saveError(made.error());
    if (auto ok = safeio::WriteFile(path, text, 0600); !ok) return saveError(ok.error());
  }
  s.DefaultReportFolder = appliance::defaultReportFolder().string();
  return s;
}

base::Result<appliance::AppPreferences> saveAppPreferences(const appliance::AppPreferences& in) {
  std::lock_guard lock(appliance::preferencesLock());
  std::filesystem::path path = appliance::appConfigPath();
  bool existed = true;
  if (auto info = platform::Stat(path); !info) {
    if (info.error().Errno() != ENOENT)
      return base::Fail(
          base::Error::Wrap("the existing settings file could not be checked", info.error()));
    existed = false;
  }
  config::Config cfg = config::GetDefaultConfig();
  if (existed) {
    config::LoadResult loaded = config::LoadConfigFromPath(path);
    if (loaded.error)
      return base::Fail(
          base::Error::Wrap("the existing settings file could not be read", *loaded.error));
    if (!loaded.config)
      return base::Fail(base::Error("the existing settings file could not be read"));
    cfg = std::move(*loaded.config);
  }
  appliance::AppPreferences out;
  out.PlayCompletionSound = in.PlayCompletionSound;
  out.StudioName = appliance::cleanStudioName(in.StudioName);
  std::string logoPath = base::TrimmedCopy(in.StudioLogoPath);
  if (!logoPath.empty()) {
    auto abs = Absolute(logoPath);
    if (!abs)
      return base::Fail(base::Error::Wrap("the selected logo path is invalid", abs.error()));
    logoPath = *abs;
    auto logo = appliance::readAndValidateStudioLogo(logoPath);
    if (logo) {
      if (!logo->empty()) out.StudioLogoPreview = appliance::logoPreview(*logo);
    } else {
      // Only the sound flag changing never needs the logo file: a logo that
      // has since gone must not stop the operator turning the sound off.
      bool soundOnly = existed && base::TrimmedCopy(cfg.GUI.StudioLogoPath) == logoPath &&
                       appliance::cleanStudioName(cfg.GUI.StudioName) == out.StudioName &&
                       cfg.GUI.PlayCompletionSound != out.PlayCompletionSound;
      if (!soundOnly) return base::Fail(logo.error());
    }
  }
  out.StudioLogoPath = logoPath;
  cfg.GUI.PlayCompletionSound = out.PlayCompletionSound;
  cfg.GUI.StudioName = out.StudioName;
  cfg.GUI.StudioLogoPath = out.StudioLogoPath;
  if (auto ok = config::SaveConfigToPath(cfg, path); !ok)
    return base::Fail(safeio::WrapUnlessWritten("the preferences could not be saved", ok.error()));
  return out;
}

}  // namespace tallyvane::desktop
