// Destination folder naming: the template tokens and the four presets, the
// folder name a source gets on every destination, and the rules for a name
// that is taken (next counter, or refusal) or continued (the folder holds
// only files of this same source).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/format.h"
#include "base/json.h"

namespace tallyvane::transfer {

// A moment together with the offset of the time zone it is written in.
struct ZonedTime {
  base::SysTime instant{};
  std::chrono::seconds offset{0};
};

// The current time in the computer's time zone.
ZonedTime LocalNow();

// The conflict rule: "next-counter" (also when empty) or "fail".
using NameConflict = std::string;
inline constexpr std::string_view kNextCounter = "next-counter";
inline constexpr std::string_view kFail = "fail";

struct Naming {
  // A preset name (any case) or a template of tokens; empty is "label".
  std::string Template;
  std::string Reel;
  std::string Card;
  // No date means the current local time when names are resolved.
  std::optional<ZonedTime> Date;
  // The first counter value; below 1 counts as 1.
  int Counter = 0;
  NameConflict OnConflict;
};
void WriteJson(base::JsonWriter& w, const Naming& naming);

// The top folder chosen for one source.
struct FolderName {
  std::string Source;
  std::string Name;
  int Counter = 0;  // the counter value that produced the name; 0 when none
  // Destination roots whose folder of that name holds only files of this
  // same source, so the copy goes on in it.
  std::vector<std::string> Continued;
};
void WriteJson(base::JsonWriter& w, const FolderName& folder);

struct NamingPreset {
  std::string Name;
  std::string Template;
  std::string Description;
};
void WriteJson(base::JsonWriter& w, const NamingPreset& preset);

// The four built-in templates, in order.
std::vector<NamingPreset> NamingPresets();

// A folder name already used by other material; carried by the error that
// refuses it (find it with Error::As<NameConflictError>()).
struct NameConflictError {
  std::string Name;
  std::vector<std::string> Destinations;
  std::string Message() const;
};

// The folder name `tmpl` (a preset name or a template) gives. A date or time
// token needs a date.
[[nodiscard]] base::Result<std::string> BuildFolderName(std::string_view tmpl,
                                                        const std::optional<ZonedTime>& date,
                                                        std::string_view label,
                                                        std::string_view reel,
                                                        std::string_view card, int counter);

// The name `source` would get on `destinations`, without copying anything.
// With no destinations it is the wanted name alone. A file source keeps its
// base name whatever the naming says.
[[nodiscard]] base::Result<FolderName> ResolveFolderName(
    const base::Context& ctx, std::string_view source, const std::vector<std::string>& destinations,
    const Naming& naming);

// Tells whether an existing folder holds only files of the source being named.
using HoldsOnlySource = std::function<bool(const std::filesystem::path&)>;

// The naming rules for one folder source. `taken` holds the names given to
// earlier sources of the same copy. The result has no Source.
[[nodiscard]] base::Result<FolderName> resolveFolderName(
    std::string_view label, const std::vector<std::filesystem::path>& destinations,
    const std::set<std::string>& taken, const HoldsOnlySource& matches, std::string_view tmpl,
    std::string_view reel, std::string_view card, std::optional<ZonedTime> date, int counter,
    std::string_view onConflict);

// The template a preset name (any case) stands for; empty gives the first
// preset's template; anything else is returned trimmed.
std::string presetTemplate(std::string_view tmpl);

// Keeps one of each run of the same separator (blank, "-", "." or "_") and
// trims all four from both ends.
std::string collapseSeparators(std::string_view text);

}  // namespace tallyvane::transfer
