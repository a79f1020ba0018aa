/*
 * Parses /proc/self/mountinfo into Mount records and answers two questions about that table: which
 * mount holds a path, and whether a path is exactly a mount point. Paths go through Clean before
 * they are compared, and matching works whole component by whole component, so a name that merely
 * starts with a mount point's text is not below it. Labels come from a scan of a by-label folder
 * that matches each block-device link's device number. VolumeLabel chains these steps: it reads
 * the table, finds the exact mount and looks up that mount's device.
 */
#include "platform/mounts.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>

namespace tallyvane::platform {
namespace {

namespace fs = std::filesystem;

// Decodes the \ooo escapes the kernel writes for blanks, tabs, newlines and
// backslashes in mount table paths.
std::string UnescapeOctal(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape needs a backslash and three octal digits with the first no higher than 3, which
    // keeps the value within one byte (0377 = 255). The check i + 3 < s.size() makes sure all
    // three digits exist. For example, "\040" gives 0*64 + 4*8 + 0 = 32, and the loop then skips
    // the digits. Anything else, including a lone trailing backslash, is copied as it is.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Gives the value of one hex digit in either case, or -1 for any other character, which
// UnescapeHex then treats as no escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes udev's \xNN escapes in link names under /dev/disk/by-label.
std::string UnescapeHex(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a complete \xNN with two hex digits is decoded, so \x20 gives 2*16 + 0 = 32; shorter or
    // malformed escapes are kept literally.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && HexDigit(s[i + 2]) >= 0 &&
        HexDigit(s[i + 3]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 2]) * 16 + HexDigit(s[i + 3]));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits on blanks only, collapsing runs of them and dropping leading and trailing ones; mountinfo
// escapes the blanks inside paths, so no field contains one.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

template <class T>
bool ParseNumber(std::string_view s, T& out) {
  // Succeeds only when the whole text is a number that fits T; trailing text or an empty string
  // fails.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// "36 35 98:0 /root /mnt/point rw,noatime master:1 - ext3 /dev/root rw"
std::optional<Mount> ParseLine(std::string_view line) {
  std::vector<std::string_view> f = Fields(line);
  size_t dash = 0;
  // The optional fields between the options and "-" vary in number, so the separator is searched
  // for only after the six fixed fields, and dash stays 0 when there is none. Two fields must
  // follow it (type and source), while the super options may be absent.
  for (size_t i = 6; i < f.size(); ++i) {
    if (f[i] == "-") {
      dash = i;
      break;
    }
  }
  if (dash == 0 || dash + 2 >= f.size()) return std::nullopt;
  Mount m;
  // Field 2 is "major:minor"; for example, "8:17" splits into 8 and 17, which makedev combines
  // into the form that st_dev reports.
  size_t colon = f[2].find(':');
  if (!ParseNumber(f[0], m.id) || !ParseNumber(f[1], m.parent_id) ||
      colon == std::string_view::npos || !ParseNumber(f[2].substr(0, colon), m.major) ||
      !ParseNumber(f[2].substr(colon + 1), m.minor)) {
    return std::nullopt;
  }
  m.device = makedev(m.major, m.minor);
  m.root = UnescapeOctal(f[3]);
  m.mount_point = UnescapeOctal(f[4]);
  // The option lists are kept as written; only the path-like fields, the type and the source are
  // unescaped.
  m.options = std::string(f[5]);
  m.fs_type = UnescapeOctal(f[dash + 1]);
  m.source = UnescapeOctal(f[dash + 2]);
  if (dash + 3 < f.size()) m.super_options = std::string(f[dash + 3]);
  return m;
}

// True when `folder` is `path` or one of its parents, component by component.
bool IsAtOrBelow(const fs::path& path, const fs::path& folder) {
  // Walks folder's components alongside path's; the path running out first, or any component that
  // differs, means it is not below. For example, "/tmp/scratchy" fails against "/tmp/scratch" at
  // the last component, where a plain text-prefix test would pass.
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// Resolves "." and ".." steps and drops a trailing separator, so "/a/x/../b/" becomes "/a/b"; "/"
// has no relative path and stays as it is.
fs::path Clean(const fs::path& path) {
  fs::path clean = path.lexically_normal();
  if (clean.has_relative_path() && !clean.has_filename()) clean = clean.parent_path();
  return clean;
}

}  // namespace

std::vector<Mount> ParseMountInfo(std::string_view text) {
  std::vector<Mount> mounts;
  // Splits the text on newlines; a final line without a newline is still parsed, and an empty or
  // malformed line adds no mount.
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (auto m = ParseLine(line)) mounts.push_back(std::move(*m));
  }
  return mounts;
}

base::Result<std::vector<Mount>> ReadMounts() {
  const char* name = "/proc/self/mountinfo";
  std::ifstream in(name, std::ios::binary);
  // A stream does not promise to set errno, so ENOENT is reported when errno is 0.
  if (!in) return base::Fail(base::MakePathError("open", name, errno ? errno : ENOENT));
  std::ostringstream text;
  text << in.rdbuf();
  return ParseMountInfo(text.str());
}

std::optional<Mount> MountContaining(const std::vector<Mount>& mounts, const fs::path& path) {
  fs::path clean = Clean(path);
  const Mount* best = nullptr;
  size_t best_len = 0;
  for (const Mount& m : mounts) {
    if (!IsAtOrBelow(clean, m.mount_point)) continue;
    // Depth is counted in path components, so the deepest matching mount point wins. The >= lets a
    // later mount on the same point replace an earlier one, as with the two tmpfs mounts in the
    // tests. "/" matches every absolute path.
    size_t len = std::distance(m.mount_point.begin(), m.mount_point.end());
    if (best == nullptr || len >= best_len) {
      best = &m;
      best_len = len;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

bool IsMountPoint(const std::vector<Mount>& mounts, const fs::path& path) {
  fs::path clean = Clean(path);
  for (const Mount& m : mounts) {
    // Both sides are cleaned, so trailing separators and ".." steps make no difference; a path
    // below a mount point does not count.
    if (Clean(m.mount_point) == clean) return true;
  }
  return false;
}

std::string DeviceLabel(dev_t device, const fs::path& by_label) {
  std::error_code ec;
  // A missing or unreadable folder sets ec and gives "", and an error while iterating ends the
  // scan.
  for (fs::directory_iterator it(by_label, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    // stat follows the link, so a dangling link, or one that leads to anything but a block device,
    // is skipped; st_rdev is the device that the node refers to.
    if (::stat(it->path().c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
    if (st.st_rdev == device) return UnescapeHex(it->path().filename().string());
  }
  return "";
}

std::string VolumeLabel(const fs::path& mount_point) {
  auto mounts = ReadMounts();
  if (!mounts) return "";
  fs::path clean = Clean(mount_point);
  std::optional<Mount> m = MountContaining(*mounts, clean);
  // The mount found may belong to a parent folder; only an exact match of the cleaned mount point
  // counts, so a plain folder gives "".
  if (!m || Clean(m->mount_point) != clean) return "";
  return DeviceLabel(m->device);
}

}  // namespace tallyvane::platform
