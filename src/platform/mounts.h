// The mount table: which file systems are mounted where, read from
// /proc/self/mountinfo, and the volume labels udev publishes for block
// devices. Volume roots, volume identity and labels all come from here.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tallyvane::platform {

// One line of the mount table.
struct Mount {
  int id = 0;
  int parent_id = 0;
  unsigned major = 0;
  unsigned minor = 0;
  dev_t device = 0;                   // makedev(major, minor), as st_dev shows it
  std::string root;                   // the folder of the file system mounted here
  std::filesystem::path mount_point;  // where it is mounted
  std::string options;                // per-mount options ("rw,relatime")
  std::string fs_type;                // "ext4", "vfat", "fuseblk", ...
  std::string source;                 // "/dev/sdb1", "server:/export", "tmpfs", ...
  std::string super_options;          // per-file-system options
};

// Parses mountinfo text; malformed lines are left out. Octal escapes in
// paths (\040 for a blank) are decoded.
std::vector<Mount> ParseMountInfo(std::string_view text);

// The mount table of this process.
base::Result<std::vector<Mount>> ReadMounts();

// The mount that holds `path` (absolute, lexically normalised): the one with
// the longest mount point that is `path` or one of its parents; of mounts on
// the same point the last one, which hides the others.
std::optional<Mount> MountContaining(const std::vector<Mount>& mounts,
                                     const std::filesystem::path& path);

// True when `path` (absolute) is exactly a mount point of the table.
bool IsMountPoint(const std::vector<Mount>& mounts, const std::filesystem::path& path);

// The label of the block device `device`, from the links in `by_label`
// (udev's /dev/disk/by-label, whose names escape bytes as \xNN); empty when
// no link there leads to that device.
std::string DeviceLabel(dev_t device, const std::filesystem::path& by_label = "/dev/disk/by-label");

// The volume label of the file system mounted exactly at `mount_point`, or
// empty when that is no mount point or its device has no label.
std::string VolumeLabel(const std::filesystem::path& mount_point);

}  // namespace tallyvane::platform
