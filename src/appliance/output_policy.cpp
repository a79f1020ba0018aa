/*
 * Decides where the service may write output files and builds default export names.
 * resolveServiceOutputPath normalises a request and hands it to validateServiceOutputPath, which
 * checks each path component, then system folders, symbolic-link ancestors and any existing
 * target, then the service data folder, and finally the allowed output roots. Containment is
 * judged on canonicalServicePath, which resolves the deepest existing ancestor and re-appends the
 * missing tail. defaultExportPath builds "stamp label name" file names and numbers them to avoid
 * collisions.
 */
#include "appliance/output_policy.h"

#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "appliance/data_folder.h"
#include "appliance/settings.h"
#include "platform/user_folders.h"
#include "reports/save.h"
#include "safeio/stable.h"

namespace tallyvane::appliance {
namespace fs = std::filesystem;
namespace {

// One message shared by every component rule checked in the first condition of CheckComponent.
constexpr const char *kAmbiguous = "output path contains a device, stream, or ambiguous filename";

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char &c : out) {
    // Only ASCII letters change. Bytes of 0x80 and above are left untouched.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Compares without regard to case, so "LIST.TXT" already ends with ".txt" and gets no second
// extension.
bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && Upper(s.substr(s.size() - suffix.size())) == Upper(suffix);
}

// COM or LPT followed by 1 to 9 or a superscript one, two or three.
bool PortName(std::string_view upper) {
  // The caller passes upper-case text. "COM1" to "COM9" match, while "COM0" and "COM10" do not.
  if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
  std::string_view rest = upper.substr(3);
  if (rest.size() == 1) return rest[0] >= '1' && rest[0] <= '9';
  return rest == "\u00b9" || rest == "\u00b2" || rest == "\u00b3";
}

// The names the system itself turns into devices.
bool SystemDeviceName(std::string_view upper) {
  // Only a whole-name match counts: "CON" is a device, "CONSOLE" is not.
  static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view n : kNames) {
    if (upper == n) return true;
  }
  return PortName(upper);
}

bool ReservedDeviceName(std::string_view upper) {
  // CLOCK$ is checked only against the stem, not as a whole component.
  return upper == "CLOCK$" || SystemDeviceName(upper);
}

std::string_view TrimRightBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

base::Status CheckComponent(std::string_view c) {
  // The caller skips empty components, so back() always has a character. A colon also catches
  // drive letters and stream names.
  if (c.find(':') != std::string_view::npos || c == "." || c == ".." || c.back() == '.' ||
      c.back() == ' ' || c.find_first_of("<>\"|?*") != std::string_view::npos ||
      SystemDeviceName(Upper(c))) {
    return base::Fail(kAmbiguous);
  }
  // The stem runs up to the first dot, with trailing blanks trimmed: "aux.log.txt" and "CON .txt"
  // both give a reserved stem.
  std::string_view stem = c.substr(0, c.find('.'));
  if (ReservedDeviceName(Upper(TrimRightBlanks(stem)))) {
    return base::Fail("reserved Windows device names are not allowed for output");
  }
  for (char ch : c) {
    // Any byte below 32 is refused, including tab and newline.
    if (static_cast<unsigned char>(ch) < 32) {
      return base::Fail("output path contains a control character");
    }
  }
  return {};
}

// ENOTDIR also means absent: some ancestor of the path is a file.
bool Missing(const base::Error &e) { return e.Errno() == ENOENT || e.Errno() == ENOTDIR; }

base::Status CheckExistingTarget(const fs::path &path) {
  // Lstat looks at a link itself, so a link as the target is not a regular file and is refused.
  auto info = platform::Lstat(path);
  if (!info) {
    if (info.error().Errno() == ENOENT) return {};
    return base::Fail(info.error());
  }
  if (!info->IsRegular()) return base::Fail("output destination must be a regular file");
  auto file = safeio::OpenStable(path);
  if (!file) return base::Fail(file.error());
  base::Status checked = validateSensitiveFile(*file);
  // The file is closed even when the check failed, and the check's error wins over the close
  // error.
  base::Status closed = file->Close();
  if (!checked) return checked;
  return closed;
}

bool WithinAny(const fs::path &path, const std::vector<fs::path> &roots) {
  for (const fs::path &root : roots) {
    if (isPathWithin(path, root)) return true;
  }
  return false;
}

std::string Stamp(base::SysTime t) {
  using namespace std::chrono;
  // Shifts the UTC time by the local offset and drops seconds: 20:31:00 at offset zero gives
  // "2026-12-14 2031".
  auto local = floor<minutes>(t + base::LocalOffset(t));
  auto day = floor<days>(local);
  year_month_day ymd{day};
  hh_mm_ss hms{local - day};
  return fmt::format("{:04}-{:02}-{:02} {:02}{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count());
}

}  // namespace

const std::vector<std::string> &dataOutputFolders() {
  // "Reports", the fallback report folder, is a name of its own where letter
  // case matters; the default report folder must be a place reports may go.
  static const std::vector<std::string> kFolders = {"exports",  "reports",   "manifests",
                                                    "evidence", "benchmark", "Reports"};
  return kFolders;
}

fs::path cleanPath(const fs::path &path) {
  // lexically_normal keeps a trailing separator, so it is stripped here except for the root:
  // "/a/b/" gives "/a/b", "/" stays, and "" gives ".".
  std::string s = path.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  if (s.empty()) s = ".";
  return s;
}

fs::path cleanAbsolute(const fs::path &path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  // If making the path absolute fails, the path is cleaned as given.
  return cleanPath(ec ? path : abs);
}

base::Result<fs::path> resolveServiceOutputPath(std::string_view requested,
                                                std::string_view fallback,
                                                std::string_view extension,
                                                const DocumentsFolderFunc &documents) {
  std::string path(base::TrimSpace(requested));
  if (path.empty()) path = std::string(fallback);
  // The fallback is used only when the trimmed request is empty, and must itself be non-blank.
  if (base::TrimSpace(path).empty()) return base::Fail("output path is required");
  std::string ext(extension);
  // "txt" and ".txt" give the same result.
  if (!ext.empty() && ext.front() != '.') ext.insert(ext.begin(), '.');
  if (!EndsWithNoCase(path, ext)) path += ext;
  if (!fs::path(path).is_absolute()) return base::Fail("output path must be absolute");
  // Checked on the raw text before normalising, so "//server/share/x" is refused.
  if (path.starts_with("//")) return base::Fail("UNC and device output paths are not allowed");
  fs::path clean = cleanPath(path);
  if (auto ok = validateServiceOutputPath(clean, documents); !ok) return base::Fail(ok.error());
  return clean;
}

base::Status validateServiceOutputPath(const fs::path &path, const DocumentsFolderFunc &documents) {
  if (!path.is_absolute()) return base::Fail("output path must be absolute");
  if (path.string().starts_with("//")) {
    return base::Fail("UNC and device output paths are not allowed");
  }
  // relative_path leaves out the root. An empty element left by a trailing separator is skipped.
  for (const fs::path &part : path.relative_path()) {
    std::string c = part.string();
    if (c.empty()) continue;
    if (auto ok = CheckComponent(c); !ok) return ok;
  }
  if (isBlockedSystemOutputPath(path)) {
    return base::Fail("output path is inside a protected system location");
  }
  // Link ancestors and the existing target are checked before any containment test.
  if (auto ok = rejectLinkAncestors(path); !ok) return ok;
  if (auto ok = CheckExistingTarget(path); !ok) return ok;
  fs::path data = defaultApplianceDataDir();
  // Inside the data folder, only the listed subfolders are allowed, and those are accepted without
  // the roots check below.
  if (isPathWithin(path, data)) {
    for (const std::string &folder : dataOutputFolders()) {
      if (isPathWithin(path, data / folder)) return {};
    }
    return base::Fail(
        "output cannot overwrite Tallyvane service state; choose "
        "an export folder");
  }
  if (WithinAny(path, serviceOutputRoots(documents))) return {};
  return base::Fail(
      "output path must be inside a Tallyvane export, user "
      "profile, or temporary directory");
}

std::vector<fs::path> serviceOutputRoots(const DocumentsFolderFunc &documents) {
  // ReportFolder(documents) follows a documents folder given in the hooks, while the default
  // report folder is always included.
  std::vector<fs::path> roots = {platform::TempDir(), defaultReportFolder(documents),
                                 ReportFolder(documents)};
  if (fs::path config = platform::ConfigHome(); !config.empty()) {
    roots.push_back(config / "Tallyvane");
  }
  std::string home(base::TrimSpace(platform::HomeDir().string()));
  // A blank home folder adds no Desktop, Documents or Downloads roots.
  if (!home.empty()) {
    for (const char *name : {"Desktop", "Documents", "Downloads"}) {
      roots.push_back(fs::path(home) / name);
    }
  }
  return roots;
}

bool isBlockedSystemOutputPath(const fs::path &path) {
  // The lexical form is checked first. If the path cannot be resolved, for example because of a
  // link, only that check applies.
  if (platform::IsSystemFolder(cleanAbsolute(path))) return true;
  auto canonical = canonicalServicePath(path);
  return canonical && platform::IsSystemFolder(*canonical);
}

bool isPathWithin(const fs::path &path, const fs::path &root) {
  // A blank root never contains anything.
  if (base::TrimSpace(root.string()).empty()) return false;
  auto p = canonicalServicePath(path);
  auto r = canonicalServicePath(root);
  // A path that cannot be resolved counts as outside every root.
  if (!p || !r) return false;
  fs::path rel = p->lexically_relative(*r);
  // The result is empty when no relative form exists. "." means the path is the root itself.
  // "/tmpx" under "/tmp" gives "../tmpx", which is outside.
  if (rel.empty()) return false;
  if (rel == ".") return true;
  return *rel.begin() != "..";
}

base::Result<fs::path> canonicalServicePath(const fs::path &path) {
  // Walks up until some ancestor exists. For "/docs/R/new/list.txt" with only "/docs" present,
  // "/docs" is resolved and "R/new/list.txt" is appended.
  fs::path current = cleanAbsolute(path);
  std::vector<fs::path> missing;
  for (;;) {
    auto info = platform::Lstat(current);
    if (info) {
      // The deepest existing ancestor must not itself be a symbolic link.
      if (info->IsLink()) return base::Fail("Tallyvane paths cannot use symbolic links");
      auto resolved = platform::ResolvePath(current);
      if (!resolved) return base::Fail(resolved.error());
      fs::path out = *resolved;
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) out /= *it;
      return cleanPath(out);
    }
    if (!Missing(info.error())) return base::Fail(info.error());
    fs::path parent = current.parent_path();
    // Reaching the root with nothing found returns that lookup's error.
    if (parent == current) return base::Fail(info.error());
    missing.push_back(current.filename());
    current = parent;
  }
}

base::Status rejectLinkAncestors(const fs::path &path) {
  fs::path current = cleanPath(path);
  for (;;) {
    // Every ancestor up to the root is examined. Missing ones are skipped, and the first link
    // found is named in the error.
    auto info = platform::Lstat(current);
    if (info && info->IsLink()) {
      return base::Fail(fmt::format(
          "symbolic links are not allowed for Tallyvane output or state: {}", current.string()));
    }
    if (!info && !Missing(info.error())) return base::Fail(info.error());
    fs::path parent = current.parent_path();
    // An empty parent ends the walk for a relative path.
    if (parent == current || parent.empty()) return {};
    current = parent;
  }
}

base::Status validateSensitiveFile(const platform::File &file) {
  auto info = file.Stat();
  if (!info) return base::Fail(info.error());
  if (info->IsLink())
    return base::Fail("symbolic links are not allowed for Tallyvane output or state");
  // A folder passes whatever its link count. A file must have exactly one link.
  if (info->IsFolder() || info->links == 1) return {};
  return base::Fail("hardlinked files are not allowed for Tallyvane output or state");
}

base::Result<fs::path> defaultExportPath(const fs::path &folder, std::string_view label,
                                         std::string_view name, std::string_view extension,
                                         base::SysTime now) {
  // For example "2026-12-14 2031" + " evidence" + " A001". A blank name adds nothing.
  std::string base = Stamp(now) + " " + std::string(label);
  if (!base::TrimSpace(name).empty()) base += " " + std::string(name);
  base = reports::SafeFileName(base);
  std::string ext(extension);
  fs::path candidate = folder / (base + ext);
  // Only ENAMETOOLONG on the first candidate is reported here. Any other lookup result is left to
  // the loop below.
  if (auto info = platform::Lstat(candidate); !info && info.error().Errno() == ENAMETOOLONG) {
    return base::Fail(
        fmt::format("cannot save {} in {}: the path is too long", base + ext, folder.string()));
  }
  // Tries " (2)" up to " (999)" in turn, then gives up.
  for (int n = 2; exportPathTaken(candidate); ++n) {
    if (n > 999) {
      return base::Fail(fmt::format("no free file name for {} in {}", base + ext, folder.string()));
    }
    candidate = folder / fmt::format("{} ({}){}", base, n, ext);
  }
  return candidate;
}

bool exportPathTaken(const fs::path &path) {
  auto info = platform::Lstat(path);
  // Any lookup error other than ENOENT counts as taken, so a name whose state cannot be read is
  // skipped.
  return info || info.error().Errno() != ENOENT;
}

std::string pathsName(const std::vector<std::string> &paths) {
  std::vector<fs::path> clean;
  for (const std::string &p : paths) {
    std::string_view t = base::TrimSpace(p);
    if (!t.empty()) clean.push_back(cleanPath(std::string(t)));
  }
  // With one path the name is its last part. With several paths in one folder it is the folder's
  // name. Otherwise "a.mov and 1 more".
  if (clean.empty()) return "";
  if (clean.size() == 1) return exportBaseName(clean[0].string());
  fs::path parent = clean[0].parent_path();
  bool shared = true;
  for (const fs::path &p : clean) shared = shared && p.parent_path() == parent;
  if (shared) {
    std::string name = exportBaseName(parent.string());
    // A shared parent with no usable name, such as "/", falls through to the count form.
    if (!name.empty()) return name;
  }
  return fmt::format("{} and {} more", exportBaseName(clean[0].string()), clean.size() - 1);
}

std::string exportBaseName(std::string_view path) {
  std::string_view t = base::TrimSpace(path);
  if (t.empty()) return "";
  // "/cards/A001/" is cleaned to "/cards/A001" and gives "A001". The root gives "".
  std::string last = cleanPath(std::string(t)).filename().string();
  if (last.empty() || last == "." || last == "/") return "";
  return last;
}

}  // namespace tallyvane::appliance
