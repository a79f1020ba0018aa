/*
 * Keeps the operator's copy presets in one JSON file in the data folder. Every public call takes
 * copyPresetsLock and reads the whole file through LoadLocked; save and delete then rebuild the
 * list and write all of it back through WriteLocked. Loading is lenient and drops entries it
 * cannot keep, while presets from the page go through DecodeCopyPreset and normalizeCopyPreset,
 * which refuse bad input with a message. LoadLocked and WriteLocked assume the caller already
 * holds the lock.
 */
#include "desktop/presets.h"

#include <algorithm>
#include <array>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "appliance/data_folder.h"
#include "appliance/output_policy.h"
#include "base/format.h"
#include "base/json_read.h"
#include "base/random.h"
#include "hash/algorithm.h"
#include "platform/files.h"
#include "safeio/atomic.h"

namespace tallyvane::desktop {
namespace {

// Counts UTF-8 code points by stepping over each rune's byte length, so 80 copies of "é" are 160
// bytes but count as 80.
size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    i += base::DecodeRune(s, i).second;
    ++n;
  }
  return n;
}

// The file's entries are read leniently: a member of the wrong type drops
// the whole file (it is not an array of presets), as the reader promises.
bool ReadText(const base::JsonValue& o, const char* key, std::string& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Same contract as ReadText for booleans: absent or null leaves out unchanged and succeeds, and
// any other non-boolean fails.
bool ReadBool(const base::JsonValue& o, const char* key, bool& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

// Fills p from one stored entry and keeps the defaults for absent or null members. It returns
// false for a non-object entry or any member of the wrong type, including a non-string inside
// "algorithms". Values are taken as stored; trimming and checks happen in LoadLocked.
bool ReadStored(const base::JsonValue& o, CopyPreset& p) {
  if (!o.is_object()) return false;
  if (!ReadText(o, "id", p.ID) || !ReadText(o, "name", p.Name) ||
      !ReadText(o, "namingTemplate", p.NamingTemplate) ||
      !ReadBool(o, "failOnConflict", p.FailOnConflict) || !ReadBool(o, "writeMhl", p.WriteMHL) ||
      !ReadText(o, "reportFolder", p.ReportFolder))
    return false;
  if (auto it = o.find("details"); it != o.end() && !it->is_null()) {
    if (!it->is_object()) return false;
    appliance::JobDetails& d = p.Details;
    if (!ReadText(*it, "project", d.Project) || !ReadText(*it, "client", d.Client) ||
        !ReadText(*it, "operator", d.Operator) || !ReadText(*it, "note", d.Note))
      return false;
  }
  if (auto it = o.find("algorithms"); it != o.end() && !it->is_null()) {
    if (!it->is_array()) return false;
    for (const auto& a : *it) {
      if (!a.is_string()) return false;
      p.Algorithms.push_back(a.get<std::string>());
    }
  }
  return true;
}

// Orders by lower-cased name, then by ID for byte-identical names, else by exact name, so
// differently cased names keep a fixed order. Lowered text compares by bytes, so "b", "C", "a",
// "Á" sort as a, b, C, Á.
void SortPresets(std::vector<CopyPreset>& list) {
  std::stable_sort(list.begin(), list.end(), [](const CopyPreset& a, const CopyPreset& b) {
    std::string la = base::LowerText(a.Name), lb = base::LowerText(b.Name);
    if (la != lb) return la < lb;
    if (a.Name == b.Name) return a.ID < b.ID;
    return a.Name < b.Name;
  });
}

// Must be called with copyPresetsLock held. An open, read or parse failure, a file over the cap, a
// non-array or one entry of the wrong shape all yield an empty list, and the file is left as it
// is.
std::vector<CopyPreset> LoadLocked() {
  std::vector<CopyPreset> out;
  std::filesystem::path path = copyPresetsPath();
  // Read at most one byte past the cap, so a huge file costs nothing and a
  // file that grows while being read is refused all the same.
  auto file = platform::OpenRegular(path);
  if (!file) return out;
  std::string text;
  std::array<uint8_t, 64 * 1024> buf{};
  // Reads in 64 KiB chunks until end of file or until the text passes the cap; a read error
  // answers the empty list at once.
  while (text.size() <= kMaxPresetsFileBytes) {
    auto n = file->Read(buf);
    if (!n) return out;
    if (*n == 0) break;
    text.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  if (text.size() > kMaxPresetsFileBytes) return out;
  auto doc = base::ParseJson(text, {kMaxPresetsFileBytes, 16});
  if (!doc || !doc->is_array()) return out;
  std::vector<CopyPreset> raw;
  for (const auto& item : *doc) {
    CopyPreset p;
    // One malformed entry discards every entry, not just itself.
    if (!ReadStored(item, p)) return out;
    raw.push_back(std::move(p));
  }
  // The first entry to claim an ID or a case-folded name wins and later ones are dropped. Only
  // kept entries reserve theirs, so an entry skipped for a blank name does not block its ID.
  std::set<std::string> ids, names;
  for (CopyPreset& p : raw) {
    p.ID = base::TrimmedCopy(p.ID);
    p.Name = base::TrimmedCopy(p.Name);
    // IDs and names are trimmed before these checks, so " one " and "one" collide.
    if (p.ID.empty() || p.Name.empty() || CodePoints(p.Name) > kMaxPresetNameChars) continue;
    std::string lower = base::LowerText(p.Name);
    if (ids.contains(p.ID) || names.contains(lower)) continue;
    ids.insert(p.ID);
    names.insert(lower);
    p.Details = p.Details.trimmed();
    // A non-blank template is kept untrimmed here; only a blank one becomes "label".
    if (base::TrimSpace(p.NamingTemplate).empty()) p.NamingTemplate = "label";
    // Only trimmed, not made absolute, so a stored relative folder stays relative.
    p.ReportFolder = base::TrimmedCopy(p.ReportFolder);
    // Non-strict mode skips unknown names and never fails, so the dereference always has a value;
    // an empty result becomes ["xxh64"].
    p.Algorithms = *normalizeCopyPresetAlgorithms(p.Algorithms, false);
    out.push_back(std::move(p));
  }
  SortPresets(out);
  return out;
}

// Must be called with copyPresetsLock held. Serialises the whole list with two-space indent,
// creates the data folder with mode 0700 if needed, and writes the file with mode 0600; either
// failure is passed through WrapUnlessWritten with "the presets could not be saved".
base::Status WriteLocked(const std::vector<CopyPreset>& list) {
  base::JsonWriter w({.indent = 2});
  WriteJson(w, list);
  std::filesystem::path path = copyPresetsPath();
  auto saveError = [](const base::Error& e) {
    return base::Fail(safeio::WrapUnlessWritten("the presets could not be saved", e));
  };
  if (auto made = platform::MakeFolders(path.parent_path(), 0700); !made)
    return saveError(made.error());
  if (auto ok = safeio::WriteFile(path, w.str(), 0600); !ok) return saveError(ok.error());
  return {};
}

// Resolves folder against the process's current directory and cleans it, so "root/r/../reports"
// becomes "root/reports"; a filesystem error becomes a system error.
base::Result<std::string> Absolute(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(folder, ec);
  if (ec) return base::Fail(base::SystemError(ec.value()));
  return appliance::cleanPath(abs).string();
}

}  // namespace

// Members are written in this fixed order, which the tests pin byte for byte.
void WriteJson(base::JsonWriter& w, const CopyPreset& p) {
  w.BeginObject();
  w.Key("id").String(p.ID);
  w.Key("name").String(p.Name);
  w.Key("details");
  appliance::WriteJson(w, p.Details);
  w.Key("namingTemplate").String(p.NamingTemplate);
  w.Key("failOnConflict").Bool(p.FailOnConflict);
  w.Key("algorithms").Strings(p.Algorithms);
  w.Key("writeMhl").Bool(p.WriteMHL);
  w.Key("reportFolder").String(p.ReportFolder);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const std::vector<CopyPreset>& presets) {
  w.BeginArray();
  for (const CopyPreset& p : presets) WriteJson(w, p);
  w.EndArray();
}

base::Result<CopyPreset> DecodeCopyPreset(const base::JsonValue& v) {
  CopyPreset p;
  // A member this record does not have is a page fault; storing the record
  // without it would quietly lose what the operator chose.
  if (v.is_object()) {
    // Unknown keys are checked only for objects; a non-object is left for JsonFields to report.
    if (auto known = base::RequireKnownFields(
            v, {"id", "name", "details", "namingTemplate", "failOnConflict", "algorithms",
                "writeMhl", "reportFolder"});
        !known)
      return base::Fail(known.error());
  }
  // Missing members keep CopyPreset's defaults; the collected error is checked once after all
  // members.
  base::JsonFields f(v, "CopyPreset");
  f.Str("id", p.ID);
  f.Str("name", p.Name);
  f.Object("details", p.Details, appliance::DecodeJobDetails);
  f.Str("namingTemplate", p.NamingTemplate);
  f.Bool("failOnConflict", p.FailOnConflict);
  f.Strings("algorithms", p.Algorithms);
  f.Bool("writeMhl", p.WriteMHL);
  f.Str("reportFolder", p.ReportFolder);
  if (!f.ok()) return base::Fail(f.error());
  return p;
}

// A function-local static created on first use; it serialises callers within this process only,
// not other processes writing the same file.
std::mutex& copyPresetsLock() {
  static std::mutex mu;
  return mu;
}

std::filesystem::path copyPresetsPath() {
  return appliance::defaultApplianceDataDir() / "copy-presets.json";
}

// Example: [" SHA256 ", "sha256", "xxh64"] gives ["sha256", "xxh64"], because duplicates are
// compared after parsing to the canonical name and first appearance fixes the order; ["", " "]
// gives ["xxh64"].
base::Result<std::vector<std::string>> normalizeCopyPresetAlgorithms(
    const std::vector<std::string>& names, bool strict) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    std::string_view t = base::TrimSpace(name);
    if (t.empty()) continue;
    auto parsed = hash::ParseAlgorithmStrict(t);
    if (!parsed) {
      if (strict) return base::Fail(parsed.error());
      continue;
    }
    if (std::find(out.begin(), out.end(), *parsed) == out.end()) out.push_back(*parsed);
  }
  if (out.empty()) out.push_back("xxh64");
  return out;
}

// Touches no preset file and needs no lock; an empty ID is allowed and is filled in by
// saveCopyPreset.
base::Result<CopyPreset> normalizeCopyPreset(CopyPreset p) {
  p.ID = base::TrimmedCopy(p.ID);
  p.Name = base::TrimmedCopy(p.Name);
  if (p.Name.empty()) return base::Fail("enter a preset name");
  if (CodePoints(p.Name) > kMaxPresetNameChars)
    return base::Fail(
        fmt::format("preset names can be at most {} characters", kMaxPresetNameChars));
  p.Details = p.Details.trimmed();
  p.NamingTemplate = base::TrimmedCopy(p.NamingTemplate);
  if (p.NamingTemplate.empty()) p.NamingTemplate = "label";
  p.ReportFolder = base::TrimmedCopy(p.ReportFolder);
  // A non-empty report folder is made absolute against the current directory at save time.
  if (!p.ReportFolder.empty()) {
    auto abs = Absolute(p.ReportFolder);
    if (!abs) return base::Fail(abs.error());
    p.ReportFolder = *abs;
  }
  auto algorithms = normalizeCopyPresetAlgorithms(p.Algorithms, true);
  if (!algorithms) return base::Fail(algorithms.error());
  p.Algorithms = std::move(*algorithms);
  return p;
}

std::vector<CopyPreset> loadCopyPresets() {
  std::lock_guard lock(copyPresetsLock());
  return LoadLocked();
}

// Validates first, outside the lock, then loads, merges and writes under the lock, so two saves in
// this process cannot interleave their read and write.
base::Result<std::vector<CopyPreset>> saveCopyPreset(const CopyPreset& preset) {
  auto checked = normalizeCopyPreset(preset);
  if (!checked) return base::Fail(checked.error());
  CopyPreset p = std::move(*checked);
  std::lock_guard lock(copyPresetsLock());
  std::vector<CopyPreset> stored = LoadLocked();
  std::string lower = base::LowerText(p.Name);
  // A preset without an ID takes the ID of a stored preset whose name matches ignoring case, so
  // saving "été shoot" over "ÉTÉ Shoot" replaces it instead of adding a second.
  if (p.ID.empty()) {
    for (const CopyPreset& s : stored) {
      if (base::LowerText(s.Name) == lower) {
        p.ID = s.ID;
        break;
      }
    }
  }
  // Otherwise a fresh ID is 16 random bytes in hex (32 characters); if random bytes cannot be had,
  // the save fails before anything is written.
  if (p.ID.empty()) {
    std::array<uint8_t, 16> bytes{};
    if (auto ok = base::RandomBytes(bytes); !ok)
      return base::Fail(base::Error::Wrap("the preset could not be saved", ok.error()));
    p.ID = base::Hex(bytes);
  }
  std::vector<CopyPreset> next;
  // Drops every stored preset that shares the ID or the case-folded name, so saving preset A under
  // B's name removes B and keeps A's ID.
  for (CopyPreset& s : stored) {
    if (s.ID != p.ID && base::LowerText(s.Name) != lower) next.push_back(std::move(s));
  }
  next.push_back(std::move(p));
  SortPresets(next);
  if (auto ok = WriteLocked(next); !ok) return base::Fail(ok.error());
  return next;
}

// The id is trimmed, and an unknown id is not an error. The file is rewritten even when nothing
// matched, which also removes entries that LoadLocked dropped.
base::Result<std::vector<CopyPreset>> deleteCopyPreset(std::string_view id) {
  std::string want = base::TrimmedCopy(id);
  if (want.empty()) return base::Fail("choose a preset to delete");
  std::lock_guard lock(copyPresetsLock());
  std::vector<CopyPreset> next;
  for (CopyPreset& s : LoadLocked()) {
    if (s.ID != want) next.push_back(std::move(s));
  }
  SortPresets(next);
  if (auto ok = WriteLocked(next); !ok) return base::Fail(ok.error());
  return next;
}

}  // namespace tallyvane::desktop
