// Copy presets: named sets of copy choices the operator reuses, kept in
// "copy-presets.json" in the data folder. Every list is read from, or has
// just been written to, the file; nothing is cached.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "appliance/settings.h"
#include "base/error.h"
#include "base/json.h"
#include "base/json_value.h"

namespace tallyvane::desktop {

struct CopyPreset {
  std::string ID;
  std::string Name;
  appliance::JobDetails Details;
  std::string NamingTemplate;
  bool FailOnConflict = false;
  std::vector<std::string> Algorithms;
  bool WriteMHL = false;
  std::string ReportFolder;
};

// Names are at most this many characters (code points) after trimming.
inline constexpr size_t kMaxPresetNameChars = 80;
// A presets file larger than this is not read (it reads as no presets).
inline constexpr size_t kMaxPresetsFileBytes = 4u << 20;

void WriteJson(base::JsonWriter& w, const CopyPreset& preset);
void WriteJson(base::JsonWriter& w, const std::vector<CopyPreset>& presets);
// A preset as the page sends it; a member of the wrong type is refused.
[[nodiscard]] base::Result<CopyPreset> DecodeCopyPreset(const base::JsonValue& v);

// Serialises every read and read-modify-write of the file in this process.
std::mutex& copyPresetsLock();
std::filesystem::path copyPresetsPath();

// Trimmed, blanks dropped, each parsed; the first of each canonical name
// kept; ["xxh64"] when none is left. With `strict` an unknown name is the
// error, else it is skipped.
[[nodiscard]] base::Result<std::vector<std::string>> normalizeCopyPresetAlgorithms(
    const std::vector<std::string>& names, bool strict);
// The checks and cleaning of a preset about to be saved.
[[nodiscard]] base::Result<CopyPreset> normalizeCopyPreset(CopyPreset preset);

// The stored presets, sorted; an empty list when the file is missing,
// unreadable, too large or not an array of presets.
std::vector<CopyPreset> loadCopyPresets();
// Saves (adding or replacing) and answers the whole new list.
[[nodiscard]] base::Result<std::vector<CopyPreset>> saveCopyPreset(const CopyPreset& preset);
// Removes the preset with this id and answers the whole new list.
[[nodiscard]] base::Result<std::vector<CopyPreset>> deleteCopyPreset(std::string_view id);

}  // namespace tallyvane::desktop
