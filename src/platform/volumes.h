// Volumes: the mounted file systems as the kernel lists them, where a path's
// volume is mounted, how much space it has, its file system's name in the
// words people know (FAT32, exFAT, NTFS) and its label.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tallyvane::platform {

// Where the volume layer reads the system's facts. Tests point these at
// fakes; production uses the defaults.
struct VolumeSources {
  std::filesystem::path mount_table = "/proc/self/mountinfo";
  std::filesystem::path sysfs = "/sys";
  std::filesystem::path labels = "/dev/disk/by-label";
};

// One line of the mount table (mountinfo format), with the kernel's octal
// escapes (\040 for a blank ...) undone.
struct MountEntry {
  unsigned major = 0;  // device number of the mounted file system
  unsigned minor = 0;
  std::string root;         // the folder of the file system that is mounted
  std::string mount_point;  // where it is mounted
  std::string options;      // per-mount options ("rw,nosuid,relatime")
  std::string fs_type;      // "ext4", "fuseblk", "fuse.sshfs" ...
  std::string source;       // "/dev/sda1", "server:/export" ...
  std::string super_options;

  // Mounted read-only, by the mount's own options or the file system's.
  bool ReadOnly() const;
  // The type without a FUSE subtype ("fuse" for "fuse.sshfs").
  std::string BaseType() const;
  // The FUSE subtype ("sshfs" for "fuse.sshfs"), else empty.
  std::string SubType() const;
};

// Parses mountinfo text; lines that do not have the format are skipped.
std::vector<MountEntry> ParseMountTable(std::string_view text);
// Reads and parses the mount table at `path`.
[[nodiscard]] base::Result<std::vector<MountEntry>> ReadMountTable(
    const std::filesystem::path& path);

// The mount that holds `path` (absolute, with links resolved): the one with
// the longest mount point that contains it, the last of equal ones (a later
// mount hides an earlier one at the same place). nullptr when none does.
const MountEntry* MountOf(const std::vector<MountEntry>& mounts, const std::filesystem::path& path);

// The file system's name as people know it: vfat and msdos are "FAT32",
// exfat "exFAT", ntfs and ntfs3 "NTFS"; a FUSE block mount (fuseblk) is
// named by what its device holds; a FUSE mount with a subtype by the
// subtype; every other name is kept as Linux reports it.
std::string FileSystemName(const MountEntry& mount);
// The mapping alone, for a type name the kernel or a probe reported.
std::string DisplayFileSystemName(std::string_view linux_name);

// The volume label, from the labels folder (links named by label to the
// device), else by reading the device's own super block; empty when none
// can be found.
std::string VolumeLabel(const MountEntry& mount, const VolumeSources& sources = {});

// Space of the file system that holds `path` (statvfs). A file system that
// reports a size of zero (pseudo and some FUSE file systems) knows nothing
// of its space: both counts are then -1.
struct DiskSpace {
  int64_t free = -1;    // bytes an ordinary user may still write
  int64_t total = -1;   // size of the volume
  int64_t cluster = 0;  // allocation unit in bytes; 0 when unknown
  bool read_only = false;
};
[[nodiscard]] base::Result<DiskSpace> QueryDiskSpace(const std::filesystem::path& path);

// What a destination's volume is and how much room it has.
struct VolumeInfo {
  std::string id;           // identity: the device number "major:minor"
  std::string root;         // mount point of the volume
  int64_t free = -1;        // bytes free for the user; -1 when unknown
  int64_t total = -1;       // size; -1 when unknown
  int64_t cluster = 0;      // bytes per allocation unit; 0 when unknown
  std::string file_system;  // FileSystemName(); empty when unknown
};

// The folder whose volume answers for `path`: the path made absolute and
// lexically normal, then walked up to the nearest folder that exists (the
// path itself when nothing above it exists).
std::filesystem::path SpaceQueryPath(const std::filesystem::path& path);

// The volume of `path`. Fails when the nearest existing folder cannot be
// looked up or its space cannot be read; a mount table that cannot be read
// only leaves the root to be found by walking up the folders.
[[nodiscard]] base::Result<VolumeInfo> LookupVolumeSpace(const std::filesystem::path& path,
                                                         const VolumeSources& sources = {});

// True for the network file systems (cifs, smb3, nfs, nfs4, 9p, ceph,
// FUSE sshfs, davfs and the like).
bool IsNetworkFileSystem(const MountEntry& mount);

// The removable drive or network share that should hold `path`, found
// without touching the path itself (it may be gone): a folder directly below
// /media/USER, /run/media/USER or /mnt is where a drive is mounted, whether
// or not it is mounted now; otherwise the network mount that holds the path
// in the mount table. nullopt when the path lies on neither.
struct ExpectedVolume {
  std::string mount_point;
  std::string share;     // the network mount's source ("//server/share")
  bool network = false;
  bool mounted = false;  // a mount at mount_point is in the table now
};
std::optional<ExpectedVolume> ExpectedVolumeOf(const std::filesystem::path& path,
                                               const std::string& user,
                                               const VolumeSources& sources = {});

}  // namespace tallyvane::platform
