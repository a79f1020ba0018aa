/*
 * Reads and saves two stores: the app preferences, which live in the "gui" section of the settings
 * file at appConfigPath(), and the copy settings, which live as JSON in copy-settings.json in the
 * data folder. The readers fall back to defaults on any failure, while the savers clean their
 * input, write it, and answer the record as stored. Each store has its own mutex, held across one
 * whole read or one whole write. ReportFolder, reportDetails and SaveReportFiles build on the
 * loaders, so each call reads from disk again.
 */
#include "appliance/settings.h"

#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "appliance/data_folder.h"
#include "appliance/logo.h"
#include "appliance/output_policy.h"
#include "base/format.h"
#include "base/json_read.h"
#include "base/version.h"
#include "config/config.h"
#include "platform/files.h"
#include "safeio/atomic.h"
#include "safeio/stable.h"
#include "safeio/tempfile.h"

namespace tallyvane::appliance {
namespace {

using Json = base::JsonValue;

// Held by the reader and the writer of the preferences; held by the reader
// and the writer of the copy settings. Never both at once.
std::mutex &preferencesLock() {
  // A function-local static is built on first use, and the language makes that first use
  // thread-safe.
  static std::mutex mu;
  return mu;
}

std::mutex &copySettingsLock() {
  static std::mutex mu;
  return mu;
}

// The settings are a few hundred bytes; a larger file is damaged and is
// never read, and the defaults hold, as for any damaged file.
constexpr size_t kMaxCopySettings = size_t{1} << 20;

// A text field: absent or null reads as empty; any other type is a shape
// error, which leaves the whole record at its defaults.
bool ReadText(const Json &object, const char *key, std::string &out) {
  // An absent or null key leaves `out` as it was, so the caller must clear any default first, as
  // ParseRecord does for NamingTemplate.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// The && chain stops at the first field that is not text. Keys other than the four, such as
// "extra", are ignored.
bool ReadDetails(const Json &object, JobDetails &out) {
  auto it = object.find("details");
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_object()) return false;
  return ReadText(*it, "project", out.Project) && ReadText(*it, "client", out.Client) &&
         ReadText(*it, "operator", out.Operator) && ReadText(*it, "note", out.Note);
}

// Appends to `out`, so ParseRecord clears the default "xxh64" first; otherwise it would stay in
// front of the stored names. One non-string element rejects the whole record.
bool ReadAlgorithms(const Json &object, std::vector<std::string> &out) {
  auto it = object.find("algorithms");
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  for (const Json &item : *it) {
    if (!item.is_string()) return false;
    out.push_back(item.get<std::string>());
  }
  return true;
}

// Answers nullopt when the text is not JSON or has the wrong shape, and parseCopySettings then
// uses CopySettings{}. Otherwise every absent field stays blank or false; for example
// {"details":{"project":" Dune "}} gives WriteMHL false and an untrimmed project " Dune ".
std::optional<CopySettings> ParseRecord(std::string_view text) {
  auto parsed = base::ParseJson(text, {.max_bytes = kMaxCopySettings});
  if (!parsed) return std::nullopt;
  const Json &doc = *parsed;
  CopySettings record;
  // The struct defaults are cleared so an absent key can be told apart; parseCopySettings later
  // restores "label" and "xxh64" when these are still empty.
  record.NamingTemplate.clear();
  record.Algorithms.clear();
  record.WriteMHL = false;
  // A top-level null counts as a record with nothing set, not as damage.
  if (doc.is_null()) return record;
  if (!doc.is_object()) return std::nullopt;
  if (!ReadDetails(doc, record.Details) || !ReadText(doc, "reportFolder", record.ReportFolder) ||
      !ReadText(doc, "namingTemplate", record.NamingTemplate) ||
      !ReadAlgorithms(doc, record.Algorithms)) {
    return std::nullopt;
  }
  // An absent or null flag keeps false. A non-boolean such as "yes" rejects the whole record, so
  // WriteMHL returns to true.
  if (auto it = doc.find("writeMhl"); it != doc.end() && !it->is_null()) {
    if (!it->is_boolean()) return std::nullopt;
    record.WriteMHL = it->get<bool>();
  }
  return record;
}

// Resolves a relative path against the current working folder and passes the result through
// cleanPath. A filesystem error comes back as a SystemError.
base::Result<std::string> Absolute(const std::string &path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return base::Fail(base::SystemError(ec.value()));
  return cleanPath(abs).string();
}

// Key order is fixed, so the same record always encodes to the same bytes. withDefault adds
// defaultReportFolder only for the page's form; the file form never carries it, and the reader
// ignores it anyway.
void WriteStored(base::JsonWriter &w, const CopySettings &s, bool withDefault) {
  w.BeginObject();
  w.Key("details");
  WriteJson(w, s.Details);
  w.Key("reportFolder").String(s.ReportFolder);
  if (withDefault && !s.DefaultReportFolder.empty())
    w.Key("defaultReportFolder").String(s.DefaultReportFolder);
  w.Key("namingTemplate").String(s.NamingTemplate);
  w.Key("algorithms").Strings(s.Algorithms);
  w.Key("writeMhl").Bool(s.WriteMHL);
  w.EndObject();
}

}  // namespace

JobDetails JobDetails::trimmed() const {
  return JobDetails{base::TrimmedCopy(Project), base::TrimmedCopy(Client),
                    base::TrimmedCopy(Operator), base::TrimmedCopy(Note)};
}

void WriteJson(base::JsonWriter &w, const JobDetails &details) {
  w.BeginObject();
  w.Key("project").String(details.Project);
  w.Key("client").String(details.Client);
  w.Key("operator").String(details.Operator);
  w.Key("note").String(details.Note);
  w.EndObject();
}

// The sound default comes from the default config, not from the struct's initializer. A missing
// file returns at once. Any other stat error still tries the load, and a failed load also answers
// the defaults. The file is never created here.
AppPreferences loadAppPreferences() {
  std::lock_guard lock(preferencesLock());
  AppPreferences prefs;
  prefs.PlayCompletionSound = config::GetDefaultConfig().GUI.PlayCompletionSound;
  std::filesystem::path path = appConfigPath();
  auto info = platform::Stat(path);
  if (!info && info.error().Errno() == ENOENT) return prefs;
  config::LoadResult loaded = config::LoadConfigFromPath(path);
  if (loaded.error || !loaded.config) return prefs;
  const config::GUIConfig &gui = loaded.config->GUI;
  prefs.PlayCompletionSound = gui.PlayCompletionSound;
  prefs.StudioName = cleanStudioName(gui.StudioName);
  prefs.StudioLogoPath = base::TrimmedCopy(gui.StudioLogoPath);
  // The logo is checked on each load. A failed check or an empty logo leaves the preview empty but
  // keeps the path.
  if (!prefs.StudioLogoPath.empty()) {
    auto logo = readAndValidateStudioLogo(prefs.StudioLogoPath);
    if (logo && !logo->empty()) prefs.StudioLogoPreview = logoPreview(*logo);
  }
  return prefs;
}

std::string cleanStudioName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // For a CR LF pair, i skips the LF while c still holds the CR, so the pair adds one blank.
    // "A\r\n\r\nB" gives "A  B": runs of blanks are not collapsed, and only the ends are trimmed.
    if (c == '\r' && i + 1 < name.size() && name[i + 1] == '\n') ++i;
    out += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
  }
  return base::TrimmedCopy(out);
}

std::filesystem::path copySettingsPath() {
  return defaultApplianceDataDir() / "copy-settings.json";
}

CopySettings parseCopySettings(std::string_view text) {
  std::optional<CopySettings> record = ParseRecord(text);
  if (!record) return CopySettings{};
  // A template of only white space becomes "label". A non-blank template is kept untrimmed.
  if (base::TrimSpace(record->NamingTemplate).empty()) record->NamingTemplate = "label";
  if (record->Algorithms.empty()) record->Algorithms = {"xxh64"};
  return *record;
}

CopySettings loadCopySettings(const DocumentsFolderFunc &documents) {
  std::lock_guard lock(copySettingsLock());
  CopySettings settings;
  const std::filesystem::path path = copySettingsPath();
  auto info = platform::Stat(path);
  // A failed stat, a file over 1 MiB or a failed read each keep the struct defaults, with WriteMHL
  // true.
  if (info && info->size <= static_cast<int64_t>(kMaxCopySettings)) {
    auto text = safeio::ReadFileShared(path);
    if (text) settings = parseCopySettings(*text);
  }
  // This is set after parsing, so any value from the file is always replaced.
  settings.DefaultReportFolder = defaultReportFolder(documents).string();
  return settings;
}

std::filesystem::path ReportFolder(const DocumentsFolderFunc &documents) {
  CopySettings settings = loadCopySettings(documents);
  // The saved folder is answered exactly as stored, including any trailing blank.
  if (!settings.ReportFolder.empty()) return settings.ReportFolder;
  return defaultReportFolder(documents);
}

reports::Details reportDetails(const JobDetails &details) {
  reports::Details out;
  out.ToolVersion = std::string(base::kToolVersion);
  JobDetails job = details.trimmed();
  out.Project = job.Project;
  out.Client = job.Client;
  out.Operator = job.Operator;
  out.Note = job.Note;
  // The preferences file is read again here, and the logo is read and checked again. A logo that
  // fails its check leaves StudioLogoPNG at its default.
  AppPreferences prefs = loadAppPreferences();
  out.StudioName = prefs.StudioName;
  if (!prefs.StudioLogoPath.empty()) {
    if (auto logo = readAndValidateStudioLogo(prefs.StudioLogoPath)) out.StudioLogoPNG = *logo;
  }
  return out;
}

reports::SaveAllResult SaveReportFiles(std::string_view folder, const reports::Report &report,
                                       std::vector<reports::Format> formats,
                                       const DocumentsFolderFunc &documents) {
  // A folder the user named, typed or chosen in the settings, is reached
  // as named, links and all; the default one lies beneath the home folder,
  // which counts as named. Below that, links are refused before anything
  // is made, and missing report folders are made by the save.
  std::string dir = base::TrimmedCopy(folder);
  const std::string byDefault = defaultReportFolder(documents).string();
  if (dir.empty()) {
    std::string chosen = base::TrimmedCopy(loadCopySettings(documents).ReportFolder);
    dir = chosen.empty() ? byDefault : chosen;
  }
  // This is a plain string comparison. A typed folder spelled exactly like the default is treated
  // as the default, and SaveAll then gets an empty path in place of the named folder.
  const bool named = dir != byDefault;
  reports::SaveAllResult result;
  // A failed stat, such as a missing folder, falls through to SaveAll. Only an existing non-folder
  // is refused here, before anything is written, with Paths empty.
  auto info = platform::Stat(dir);
  if (info && !info->IsFolder()) {
    result.Status = base::Fail(fmt::format("{} is a file, not a folder", dir));
    return result;
  }
  result = reports::SaveAll(dir, report, std::move(formats),
                            named ? std::filesystem::path(dir) : std::filesystem::path());
  // Only Status is replaced. The Paths of files already written stay as SaveAll returned them.
  if (!result.Status) {
    result.Status = base::Fail(safeio::WrapUnlessWritten(
        fmt::format("the report could not be saved in {}", dir), result.Status.error()));
  }
  return result;
}

void WriteJson(base::JsonWriter &w, const CopySettings &s) { WriteStored(w, s, true); }

std::string EncodeCopySettingsFile(const CopySettings &s) {
  base::JsonWriter w({.indent = 2});
  WriteStored(w, s, false);
  return w.Take();
}

// Takes a copy and cleans it. The details are trimmed, and a non-empty report folder is trimmed
// and made absolute against the current working folder; an empty one still means the default. The
// text is encoded before the lock, so the lock covers only making the data folder (mode 0700) and
// writing the file (mode 0600).
base::Result<CopySettings> SaveCopySettings(CopySettings s) {
  s.Details = s.Details.trimmed();
  s.ReportFolder = base::TrimmedCopy(s.ReportFolder);
  if (!s.ReportFolder.empty()) {
    auto abs = Absolute(s.ReportFolder);
    if (!abs) return base::Fail(abs.error());
    s.ReportFolder = *abs;
  }
  s.DefaultReportFolder.clear();
  std::string text = EncodeCopySettingsFile(s);
  {
    std::lock_guard lock(copySettingsLock());
    std::filesystem::path path = copySettingsPath();
    auto saveError = [](const base::Error &e) {
      return base::Fail(safeio::WrapUnlessWritten("the settings could not be saved", e));
    };
    if (auto made = platform::MakeFolders(path.parent_path(), 0700); !made)
      return saveError(made.error());
    if (auto ok = safeio::WriteFile(path, text, 0600); !ok) return saveError(ok.error());
  }
  // Filled after the write and using the default documents lookup, so the caller sees it but the
  // file never holds it.
  s.DefaultReportFolder = defaultReportFolder().string();
  return s;
}

// Reads, changes and writes the settings file: every section other than the three gui fields is
// kept from the existing file. Unlike the reader, a stat error other than ENOENT or a load failure
// stops the save, so a damaged file is never overwritten with defaults. A missing file starts from
// the default config.
base::Result<AppPreferences> SaveAppPreferences(const AppPreferences &in) {
  std::lock_guard lock(preferencesLock());
  std::filesystem::path path = appConfigPath();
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
  AppPreferences out;
  out.PlayCompletionSound = in.PlayCompletionSound;
  out.StudioName = cleanStudioName(in.StudioName);
  std::string logoPath = base::TrimmedCopy(in.StudioLogoPath);
  if (!logoPath.empty()) {
    auto abs = Absolute(logoPath);
    if (!abs)
      return base::Fail(base::Error::Wrap("the selected logo path is invalid", abs.error()));
    logoPath = *abs;
    auto logo = readAndValidateStudioLogo(logoPath);
    if (logo) {
      if (!logo->empty()) out.StudioLogoPreview = logoPreview(*logo);
    } else {
      // Only the sound flag changing never needs the logo file: a logo that
      // has since gone must not stop the operator turning the sound off.
      bool soundOnly = existed && base::TrimmedCopy(cfg.GUI.StudioLogoPath) == logoPath &&
                       cleanStudioName(cfg.GUI.StudioName) == out.StudioName &&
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

}  // namespace tallyvane::appliance
