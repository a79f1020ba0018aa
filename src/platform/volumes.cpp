/*
 * Reads the kernel's mountinfo text into MountEntry values and answers questions about the volume
 * that holds a path. MountOf picks the mount whose mount point contains the path by whole
 * components, taking the longest and, among equals, the last. LookupVolumeSpace goes from a path
 * to its nearest existing folder, its device number, the matching mount entry (else a walk up the
 * folders), its statvfs space and its file system name. Type and label are read from a block
 * device's super block through a blkid plugin that is opened once, on first need. ExpectedVolumeOf
 * predicts where a drive or share should be mounted from the path's text and the table alone.
 */
#include "platform/volumes.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>

#include "base/format.h"
#include "platform/blkid_table.h"
#include "platform/plugin.h"

namespace tallyvane::platform {
namespace {

namespace fs = std::filesystem;

// Undoes the kernel's octal escapes ("\040" for a blank, "\134" for "\").
std::string UnescapeOctal(std::string_view s) {
  // Each escape is three octal digits: "\040" gives 0*64 + 4*8 + 0 = 32, a blank. A backslash that
  // is not followed by three octal digits is copied as it is.
  auto is_octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // The size check keeps s[i + 3] inside the string before any of the digits is looked at.
    if (s[i] == '\\' && s.size() - i >= 4 && is_octal(s[i + 1]) && is_octal(s[i + 2]) &&
        is_octal(s[i + 3])) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      // Together with the loop's ++i this steps past all four characters of the escape.
      i += 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Undoes udev's "\x20" escapes in the names of /dev/disk/by-label.
std::string UnescapeHex(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && s.size() - i >= 4 && s[i + 1] == 'x' && IsHex(s[i + 2]) &&
        IsHex(s[i + 3])) {
      // Both digits were checked as hex, so stoi cannot throw here; "\x20" becomes 0x20, a blank.
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16));
      i += 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

// Splits only on the blank character. Runs of blanks produce no empty fields, and tabs are kept
// inside fields.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// Six fixed fields come before the optional tags, so the search for the "-" separator starts at
// index 6. Type and source must follow it, and super options may be missing. For "28 1 254:0 / /
// rw,relatime shared:1 - ext4 /dev/vda rw,discard" the separator is found at 7, giving type "ext4"
// and source "/dev/vda". A line with no "-" leaves sep at f.size() and is rejected.
std::optional<MountEntry> ParseMountLine(std::string_view line) {
  auto f = Fields(line);
  // id parent major:minor root mount-point options [optional...] - type source super
  size_t sep = 6;
  while (sep < f.size() && f[sep] != "-") ++sep;
  if (f.size() < 7 || sep + 3 > f.size()) return std::nullopt;
  MountEntry m;
  auto colon = f[2].find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  try {
    // stoul throws on text that is not a number; the catch below then drops the whole line.
    m.major = static_cast<unsigned>(std::stoul(std::string(f[2].substr(0, colon))));
    m.minor = static_cast<unsigned>(std::stoul(std::string(f[2].substr(colon + 1))));
  } catch (...) {
    return std::nullopt;
  }
  m.root = UnescapeOctal(f[3]);
  m.mount_point = UnescapeOctal(f[4]);
  // Option lists are kept without unescaping, since they are only searched for whole options.
  m.options = std::string(f[5]);
  m.fs_type = UnescapeOctal(f[sep + 1]);
  m.source = UnescapeOctal(f[sep + 2]);
  if (sep + 3 < f.size()) m.super_options = std::string(f[sep + 3]);
  return m;
}

// Matches whole comma-separated items only. In "rw,noatime,ro", "ro" is found as the third item,
// and "relatime" never matches "ro". The <= bound lets an empty list still be checked once.
bool HasOption(std::string_view options, std::string_view want) {
  size_t i = 0;
  while (i <= options.size()) {
    size_t j = options.find(',', i);
    if (j == std::string_view::npos) j = options.size();
    if (options.substr(i, j - i) == want) return true;
    i = j + 1;
  }
  return false;
}

// True when `path` is `folder` or lies below it, comparing whole components.
bool Contains(const std::string& folder, const std::string& path) {
  // The root folder contains every absolute path, and a plain prefix test with its extra "/" check
  // would fail for it.
  if (folder == "/") return !path.empty() && path.front() == '/';
  if (!path.starts_with(folder)) return false;
  // The next character must begin a new component, so "/media/u/CARD A0012" is not inside
  // "/media/u/CARD A001".
  return path.size() == folder.size() || path[folder.size()] == '/';
}

// What the super block of the mount's device says: its type and label.
// Only a block device whose number is the mount's own is read.
struct SuperBlock {
  std::string type;
  std::string label;
};
using Blkid = BlkidTable;

// Null when the plugin cannot be opened (missing, from another build, or
// libblkid itself missing); the volumes are then listed without type and
// label from their super blocks.
const Blkid* LoadBlkid() {
  // A function-local static is set up once, even with several threads calling. A null result is
  // kept as well, so a plugin that cannot be opened is not tried again.
  static const Blkid* const api = []() -> const Blkid* {
    auto path = PluginPath(kBlkidPluginFileName);
    if (!path) return nullptr;
    auto table = OpenPluginTable<Blkid>(path->string(), kBlkidPluginEntry, kBlkidTableVersion,
                                        "volume probe");
    return table ? *table : nullptr;
  }();
  return api;
}

std::optional<SuperBlock> ProbeDevice(const MountEntry& m) {
  struct stat st {};
  // Only an absolute source that is a block device whose device number equals the mount's
  // major:minor is opened. A source such as "server:/export", or a node that names some other
  // device, gives no result.
  if (m.source.empty() || m.source.front() != '/' || stat(m.source.c_str(), &st) != 0 ||
      !S_ISBLK(st.st_mode) || st.st_rdev != makedev(m.major, m.minor)) {
    return std::nullopt;
  }
  const Blkid* api = LoadBlkid();
  if (api == nullptr) return std::nullopt;
  blkid_probe probe = api->new_probe(m.source.c_str());
  if (probe == nullptr) return std::nullopt;
  api->enable_superblocks(probe, 1);
  // Asks the probe for the label and the type only.
  api->set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
  std::optional<SuperBlock> out;
  // libblkid's safe probe returns 0 when it found a super block. On any other result out stays
  // empty and the caller gets nullopt.
  if (api->do_safeprobe(probe) == 0) {
    out.emplace();
    const char* value = nullptr;
    size_t len = 0;
    // The value belongs to the probe, so it is copied into the string before the probe is freed
    // below.
    if (api->lookup_value(probe, "TYPE", &value, &len) == 0 && value) out->type = value;
    if (api->lookup_value(probe, "LABEL", &value, &len) == 0 && value) out->label = value;
  }
  // The probe is freed whether or not the probe succeeded.
  api->free_probe(probe);
  return out;
}

// The topmost folder above `path` that is still on device `dev`: the
// volume's root when the mount table cannot tell.
fs::path WalkUpToRoot(const fs::path& path, dev_t dev) {
  fs::path root = path;
  // Stops at "/", which has no relative part, or at the first parent that cannot be stat'ed or
  // lies on another device.
  while (root.has_relative_path()) {
    fs::path parent = root.parent_path();
    struct stat st {};
    if (stat(parent.c_str(), &st) != 0 || st.st_dev != dev) break;
    root = parent;
  }
  return root;
}

}  // namespace

bool MountEntry::ReadOnly() const {
  // Either list counts, so a mount that is rw on its own options but whose super block is ro reads
  // as read-only.
  return HasOption(options, "ro") || HasOption(super_options, "ro");
}

// With no dot, find gives npos and the whole type is returned.
std::string MountEntry::BaseType() const { return fs_type.substr(0, fs_type.find('.')); }

std::string MountEntry::SubType() const {
  auto dot = fs_type.find('.');
  return dot == std::string::npos ? "" : fs_type.substr(dot + 1);
}

// A last line without a newline is still parsed, and lines that do not parse are dropped without a
// trace.
std::vector<MountEntry> ParseMountTable(std::string_view text) {
  std::vector<MountEntry> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    if (auto m = ParseMountLine(text.substr(i, j - i))) out.push_back(std::move(*m));
    i = j + 1;
  }
  return out;
}

base::Result<std::vector<MountEntry>> ReadMountTable(const fs::path& path) {
  std::ifstream in(path);
  // An open can fail without setting errno; ENOENT is reported then.
  if (!in) return base::Fail(base::MakePathError("open", path.string(), errno ? errno : ENOENT));
  std::ostringstream text;
  // Reads the whole table at once, so it is parsed from one snapshot of the file.
  text << in.rdbuf();
  if (in.bad()) return base::Fail(base::MakePathError("read", path.string(), errno ? errno : EIO));
  return ParseMountTable(text.str());
}

// The >= lets a later entry with an equally long mount point replace an earlier one, because the
// later mount hides the earlier.
const MountEntry* MountOf(const std::vector<MountEntry>& mounts, const fs::path& path) {
  const MountEntry* best = nullptr;
  const std::string p = path.string();
  for (const MountEntry& m : mounts) {
    if (!Contains(m.mount_point, p)) continue;
    if (best == nullptr || m.mount_point.size() >= best->mount_point.size()) best = &m;
  }
  return best;
}

// Matching ignores case, but names without a mapping come back exactly as given.
std::string DisplayFileSystemName(std::string_view name) {
  const std::string lower = base::AsciiLower(name);
  if (lower == "vfat" || lower == "msdos") return "FAT32";
  if (lower == "exfat") return "exFAT";
  if (lower == "ntfs" || lower == "ntfs3") return "NTFS";
  return std::string(name);
}

std::string FileSystemName(const MountEntry& m) {
  const std::string base = m.BaseType();
  // A FUSE mount is named first by its device's super block, then by its subtype. "fuse.vfat" with
  // a source that is not a device falls to the subtype "vfat" and shows "FAT32". "fuseblk" with an
  // unreadable device and no subtype ends as "fuseblk" below.
  if (base == "fuseblk" || base == "fuse") {
    // A FUSE driver for a disk format shows only "fuseblk"; the device
    // itself tells what it holds.
    if (auto sb = ProbeDevice(m); sb && !sb->type.empty()) return DisplayFileSystemName(sb->type);
    if (!m.SubType().empty()) return DisplayFileSystemName(m.SubType());
  }
  return DisplayFileSystemName(m.fs_type);
}

std::string VolumeLabel(const MountEntry& m, const VolumeSources& sources) {
  std::error_code ec;
  // A missing labels folder sets ec and the loop does not run. stat follows each link to the node
  // it names.
  for (fs::directory_iterator it(sources.labels, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (stat(it->path().c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
        st.st_rdev == makedev(m.major, m.minor)) {
      // The link's name is the label with udev's hex escapes still in it.
      return UnescapeHex(it->path().filename().string());
    }
  }
  // The super block may carry no label, and then this is empty too.
  if (auto sb = ProbeDevice(m)) return sb->label;
  return "";
}

base::Result<DiskSpace> QueryDiskSpace(const fs::path& path) {
  struct statvfs sv {};
  if (statvfs(path.c_str(), &sv) != 0) {
    return base::Fail(base::MakePathError("statfs", path.string(), errno));
  }
  DiskSpace out;
  // statvfs counts blocks in f_frsize units; f_bsize is used only when f_frsize is zero.
  const int64_t unit =
      sv.f_frsize != 0 ? static_cast<int64_t>(sv.f_frsize) : static_cast<int64_t>(sv.f_bsize);
  out.cluster = unit;
  out.read_only = (sv.f_flag & ST_RDONLY) != 0;
  // A file system reporting zero blocks leaves total and free at -1, meaning unknown.
  if (sv.f_blocks != 0 && unit > 0) {
    out.total = static_cast<int64_t>(sv.f_blocks) * unit;
    // f_bavail excludes blocks held back for privileged users, so free is what an ordinary user
    // can still write.
    out.free = static_cast<int64_t>(sv.f_bavail) * unit;
  }
  return out;
}

fs::path SpaceQueryPath(const fs::path& path) {
  std::error_code ec;
  // If the path cannot be made absolute it is used as given.
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  abs = abs.lexically_normal();
  // A trailing slash leaves an empty file name; it is dropped. "/d/a/./b/../" normalizes to
  // "/d/a/" and becomes "/d/a".
  if (abs.has_filename() == false && abs.has_relative_path()) abs = abs.parent_path();
  // Walks up to the nearest folder that exists. When even "/" is not a folder, the loop ends and
  // the normalized path is returned.
  for (fs::path p = abs;; p = p.parent_path()) {
    if (fs::is_directory(p, ec)) return p;
    if (!p.has_relative_path()) break;
  }
  return abs;
}

base::Result<VolumeInfo> LookupVolumeSpace(const fs::path& path, const VolumeSources& sources) {
  const fs::path query = SpaceQueryPath(path);
  struct stat st {};
  if (stat(query.c_str(), &st) != 0) {
    return base::Fail(base::MakePathError("stat", query.string(), errno));
  }
  VolumeInfo info;
  // The id comes from the device of the folder that exists, not from the mount table, so it holds
  // even when no mount entry matches.
  info.id = fmt::format("{}:{}", major(st.st_dev), minor(st.st_dev));
  std::error_code ec;
  // Links are resolved so that the path can match the kernel's mount points.
  const fs::path resolved = fs::canonical(query, ec);
  const MountEntry* mount = nullptr;
  auto mounts = ReadMountTable(sources.mount_table);
  if (mounts && !ec) {
    mount = MountOf(*mounts, resolved);
    // A mount entry of another device would name the wrong volume (the table
    // can be stale or from another namespace); trust the device number then.
    if (mount && makedev(mount->major, mount->minor) != st.st_dev) mount = nullptr;
  }
  // Without a trusted entry the root is found on disk; the canonical path is used when it could be
  // made.
  info.root = mount ? mount->mount_point : WalkUpToRoot(ec ? query : resolved, st.st_dev).string();
  auto space = QueryDiskSpace(query);
  // A failed space query fails the whole lookup, even though the device and root are already
  // known.
  if (!space) return base::Fail(space.error());
  info.free = space->free;
  info.total = space->total;
  info.cluster = space->cluster;
  // The file system name is set only when a mount entry matched the device, so it stays empty when
  // the table was unreadable.
  if (mount) info.file_system = FileSystemName(*mount);
  return info;
}

bool IsNetworkFileSystem(const MountEntry& mount) {
  // Compared with the base type, so subtype forms of these names also match.
  static const char* const kNetwork[] = {"cifs", "smb3", "smbfs", "nfs", "nfs4", "9p",
                                         "ceph", "afs", "glusterfs", "davfs", "ncpfs"};
  const std::string base = mount.BaseType();
  for (const char* t : kNetwork) {
    if (base == t) return true;
  }
  // A plain FUSE mount counts as network only for these subtypes.
  if (base == "fuse") {
    const std::string sub = mount.SubType();
    return sub == "sshfs" || sub == "davfs2" || sub == "rclone" || sub == "smbnetfs";
  }
  return false;
}

std::optional<ExpectedVolume> ExpectedVolumeOf(const fs::path& path, const std::string& user,
                                               const VolumeSources& sources) {
  // Lexical only: links are not resolved and the path is never touched on disk.
  const fs::path clean = path.lexically_normal();
  std::vector<MountEntry> mounts;
  // An unreadable table leaves no mounts: drive folders are still predicted but read as not
  // mounted, and no network mount can be found.
  if (auto table = ReadMountTable(sources.mount_table)) mounts = std::move(*table);

  // The folder one level below a media prefix is where a drive goes.
  std::vector<fs::path> prefixes = {"/mnt"};
  // Without a user name only /mnt is a drive prefix.
  if (!user.empty()) {
    prefixes.push_back(fs::path("/media") / user);
    prefixes.push_back(fs::path("/run/media") / user);
  }
  for (const fs::path& prefix : prefixes) {
    auto rel = clean.lexically_relative(prefix);
    // Paths at or outside the prefix are skipped. "/media/u" relative to "/media/u" is ".", and
    // "/media/other-user/X" relative to "/media/u" starts with "..".
    if (rel.empty() || *rel.begin() == ".." || *rel.begin() == ".") continue;
    ExpectedVolume v;
    // Only the first component below the prefix names the drive: "/media/u/CARD A001/DCIM/x" gives
    // "/media/u/CARD A001".
    v.mount_point = (prefix / *rel.begin()).string();
    // The loop does not stop at a match, so the last entry at that mount point decides network and
    // share.
    for (const MountEntry& m : mounts) {
      if (m.mount_point != v.mount_point) continue;
      v.mounted = true;
      v.network = IsNetworkFileSystem(m);
      v.share = v.network ? m.source : "";
    }
    return v;
  }
  // Outside the drive prefixes only a network mount counts. Here the entry is not checked against
  // a device number, since the path may no longer exist.
  const MountEntry* m = MountOf(mounts, clean);
  if (m == nullptr || !IsNetworkFileSystem(*m)) return std::nullopt;
  // Fields in order: mount point, share, network and mounted.
  return ExpectedVolume{m->mount_point, m->source, true, true};
}

}  // namespace tallyvane::platform
