// The settings both programs read from the data folder: the app preferences
// (completion sound, studio name and logo), the remembered copy settings,
// the job details typed for a job, and the report folder. The readers never
// fail: whatever is missing, unreadable or invalid reads as the defaults.
// Every call reads from disk again; nothing is cached.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "appliance/data_folder.h"
#include "base/error.h"
#include "base/json.h"
#include "base/json_value.h"
#include "reports/report.h"
#include "reports/save.h"

namespace tallyvane::appliance {

struct AppPreferences {
  bool PlayCompletionSound = true;
  std::string StudioName;         // cleaned by cleanStudioName
  std::string StudioLogoPath;     // trimmed
  std::string StudioLogoPreview;  // "data:image/png;base64,..." of a valid logo,
                                  // else empty
};

// What the operator typed for a job.
struct JobDetails {
  std::string Project;
  std::string Client;
  std::string Operator;
  std::string Note;

  // The four fields trimmed of surrounding white space.
  JobDetails trimmed() const;
};

// The content of "copy-settings.json".
struct CopySettings {
  JobDetails Details;
  std::string ReportFolder;         // empty: the default report folder
  std::string DefaultReportFolder;  // never read from the file
  std::string NamingTemplate = "label";
  std::vector<std::string> Algorithms = {"xxh64"};
  bool WriteMHL = true;
};

// Keys project, client, operator, note.
void WriteJson(base::JsonWriter &w, const JobDetails &details);
// Job details as the page sends them, as DecodeHashRequest (hash_service.h).
[[nodiscard]] base::Result<JobDetails> DecodeJobDetails(const base::JsonValue &v);

// The preferences from appConfigPath(); the defaults when the file is
// missing or cannot be read. A logo that fails its check only leaves the
// preview empty.
AppPreferences loadAppPreferences();
inline AppPreferences SavedAppPreferences() { return loadAppPreferences(); }

// CR LF, CR, LF and tab become one blank each; the ends are trimmed.
std::string cleanStudioName(std::string_view name);

// "copy-settings.json" in the data folder.
std::filesystem::path copySettingsPath();
inline std::filesystem::path CopySettingsPath() { return copySettingsPath(); }

// The copy settings from their file, or the defaults; DefaultReportFolder is
// always the current default report folder (in the documents folder
// `documents` gives; see defaultReportFolder).
CopySettings loadCopySettings(const DocumentsFolderFunc &documents = {});
inline CopySettings SavedCopySettings() { return loadCopySettings(); }
// The record a "copy-settings.json" text holds, or the defaults when it is
// not JSON of the right shape; DefaultReportFolder is left empty.
CopySettings parseCopySettings(std::string_view text);

// The page's form of the copy settings (defaultReportFolder left out when
// empty), and the exact bytes of "copy-settings.json" for a record.
void WriteJson(base::JsonWriter &w, const CopySettings &s);
std::string EncodeCopySettingsFile(const CopySettings &s);

// Cleans and stores the copy settings; answers them as stored, with the
// default report folder filled in.
[[nodiscard]] base::Result<CopySettings> SaveCopySettings(CopySettings s);
// Cleans, checks and stores the preferences (the "gui" section of the
// settings file); answers them as stored, with the logo preview when the
// logo was read.
[[nodiscard]] base::Result<AppPreferences> SaveAppPreferences(const AppPreferences &p);

// The report folder to use when a caller names none: the saved one, else
// the default report folder.
std::filesystem::path ReportFolder(const DocumentsFolderFunc &documents = {});

// The job details as the reports' details: tool version, trimmed details,
// studio name and checked studio logo (left out when it fails its check).
reports::Details reportDetails(const JobDetails &details);
inline reports::Details ReportDetails(const JobDetails &details) { return reportDetails(details); }

// Saves the report in `folder` (blank: ReportFolder()), creating the folder
// when it is missing, in `formats` (none: all four). Errors: "%s is a file,
// not a folder", "the report folder %s could not be created: %w", "the
// report could not be saved in %s: %w"; the files written before a failure
// stay and are listed.
reports::SaveAllResult SaveReportFiles(std::string_view folder, const reports::Report &report,
                                       std::vector<reports::Format> formats,
                                       const DocumentsFolderFunc &documents = {});

}  // namespace tallyvane::appliance
