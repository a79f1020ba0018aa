#include "platform/volumes.h"

#include <blkid/blkid.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/format.h"

namespace tallyvane::platform {
namespace {

namespace fs = std::filesystem;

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

// What the super block of the mount's device says: its type and label.
// Only a block device whose number is the mount's own is read.
struct SuperBlock {
  std::string type;
  std::string label;
};
std::optional<SuperBlock> ProbeDevice(const Mount& m) {
  struct stat st {};
  if (m.source.empty() || m.source.front() != '/' || stat(m.source.c_str(), &st) != 0 ||
      !S_ISBLK(st.st_mode) || st.st_rdev != makedev(m.major, m.minor)) {
    return std::nullopt;
  }
  blkid_probe probe = blkid_new_probe_from_filename(m.source.c_str());
  if (probe == nullptr) return std::nullopt;
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
  std::optional<SuperBlock> out;
  if (blkid_do_safeprobe(probe) == 0) {
    out.emplace();
    const char* value = nullptr;
    size_t len = 0;
    if (blkid_probe_lookup_value(probe, "TYPE", &value, &len) == 0 && value) out->type = value;
    if (blkid_probe_lookup_value(probe, "LABEL", &value, &len) == 0 && value) out->label = value;
  }
  blkid_free_probe(probe);
  return out;
}

// The topmost folder above `path` that is still on device `dev`: the
// volume's root when the mount table cannot tell.
fs::path WalkUpToRoot(const fs::path& path, dev_t dev) {
  fs::path root = path;
  while (root.has_relative_path()) {
    fs::path parent = root.parent_path();
    struct stat st {};
    if (stat(parent.c_str(), &st) != 0 || st.st_dev != dev) break;
    root = parent;
  }
  return root;
}

}  // namespace

bool ReadOnlyMount(const Mount& m) {
  return HasOption(m.options, "ro") || HasOption(m.super_options, "ro");
}

std::string BaseFileSystemType(const Mount& m) { return m.fs_type.substr(0, m.fs_type.find('.')); }

std::string FileSystemSubtype(const Mount& m) {
  auto dot = m.fs_type.find('.');
  return dot == std::string::npos ? "" : m.fs_type.substr(dot + 1);
}

std::string DisplayFileSystemName(std::string_view name) {
  const std::string lower = base::AsciiLower(name);
  if (lower == "vfat" || lower == "msdos") return "FAT32";
  if (lower == "exfat") return "exFAT";
  if (lower == "ntfs" || lower == "ntfs3") return "NTFS";
  return std::string(name);
}

std::string FileSystemName(const Mount& m) {
  const std::string base = BaseFileSystemType(m);
  if (base == "fuseblk" || base == "fuse") {
    // A FUSE driver for a disk format shows only "fuseblk"; the device
    // itself tells what it holds.
    if (auto sb = ProbeDevice(m); sb && !sb->type.empty()) return DisplayFileSystemName(sb->type);
    if (!FileSystemSubtype(m).empty()) return DisplayFileSystemName(FileSystemSubtype(m));
  }
  return DisplayFileSystemName(m.fs_type);
}

std::string MountLabel(const Mount& m, const VolumeSources& sources) {
  if (auto label = DeviceLabel(m.device, sources.labels); !label.empty()) return label;
  if (auto sb = ProbeDevice(m)) return sb->label;
  return "";
}

base::Result<DiskSpace> QueryDiskSpace(const fs::path& path) {
  struct statvfs sv {};
  if (statvfs(path.c_str(), &sv) != 0) {
    return base::Fail(base::MakePathError("statfs", path.string(), errno));
  }
  DiskSpace out;
  const int64_t unit =
      sv.f_frsize != 0 ? static_cast<int64_t>(sv.f_frsize) : static_cast<int64_t>(sv.f_bsize);
  out.cluster = unit;
  out.read_only = (sv.f_flag & ST_RDONLY) != 0;
  if (sv.f_blocks != 0 && unit > 0) {
    out.total = static_cast<int64_t>(sv.f_blocks) * unit;
    out.free = static_cast<int64_t>(sv.f_bavail) * unit;
  }
  return out;
}

fs::path SpaceQueryPath(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  abs = abs.lexically_normal();
  if (abs.has_filename() == false && abs.has_relative_path()) abs = abs.parent_path();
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
  info.id = fmt::format("{}:{}", major(st.st_dev), minor(st.st_dev));
  std::error_code ec;
  const fs::path resolved = fs::canonical(query, ec);
  std::optional<Mount> mount;
  auto mounts = ReadMounts(sources.mount_table);
  if (mounts && !ec) {
    mount = MountContaining(*mounts, resolved);
    // A mount entry of another device would name the wrong volume (the table
    // can be stale or from another namespace); trust the device number then.
    if (mount && mount->device != st.st_dev) mount.reset();
  }
  info.root = mount ? mount->mount_point.string()
                    : WalkUpToRoot(ec ? query : resolved, st.st_dev).string();
  auto space = QueryDiskSpace(query);
  if (!space) return base::Fail(space.error());
  info.free = space->free;
  info.total = space->total;
  info.cluster = space->cluster;
  if (mount) info.file_system = FileSystemName(*mount);
  return info;
}

WriteProbe ProbeCreateAndRemove(const fs::path& file) {
  WriteProbe out;
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    out.write = base::MakePathError("open", file.string(), errno);
    return out;
  }
  if (close(fd) != 0) out.write = base::MakePathError("close", file.string(), errno);
  if (unlink(file.c_str()) != 0) out.remove = base::MakePathError("remove", file.string(), errno);
  return out;
}

}  // namespace tallyvane::platform
