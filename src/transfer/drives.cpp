/*
 * Builds the drive list from the mount table. Each entry is filtered and skipped when a later
 * entry mounts at the same place; the rest are described from device-tree facts and a disk-space
 * query. Type, removable flag and system flag are settled before the space query, so a volume that
 * does not answer still carries them. DestinationUnsuitable and WriteJson then work only on
 * finished Drive values.
 */
#include "transfer/drives.h"

#include <set>
#include <string_view>

#include "platform/block_devices.h"
#include "platform/user_folders.h"

namespace tallyvane::transfer {
namespace {

using platform::MountEntry;

// The kernel's own file systems and image formats that are never media.
const std::set<std::string_view> kPseudo = {
    "proc",       "sysfs",      "devtmpfs", "devpts",      "cgroup",    "cgroup2",
    "securityfs", "debugfs",    "tracefs",  "pstore",      "bpf",       "mqueue",
    "hugetlbfs",  "configfs",   "fusectl",  "binfmt_misc", "autofs",    "efivarfs",
    "nsfs",       "rpc_pipefs", "overlay",  "squashfs",    "selinuxfs", "nfsd",
};

const std::set<std::string_view> kNetwork = {
    "nfs",  "nfs4", "cifs",      "smb3",       "smbfs",       "ncpfs",     "afs",
    "ceph", "9p",   "glusterfs", "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "davfs",
};

bool IsRamDisk(const MountEntry& m) { return m.fs_type == "tmpfs" || m.fs_type == "ramfs"; }

bool RemovableBus(std::string_view bus) {
  return bus == "sd" || bus == "mmc" || bus == "usb" || bus == "1394";
}

// The root mount is kept before any exclusion is checked, so no system-folder or type rule can
// drop it. Otherwise a mount is kept when it is a network share, a RAM disk, a FUSE volume or
// device-backed (major number not 0).
bool Listed(const MountEntry& m) {
  if (m.mount_point == "/") return true;
  if (platform::IsSystemFolder(m.mount_point)) return false;
  if (kPseudo.contains(m.fs_type)) return false;
  const std::string base = m.BaseType();
  return kNetwork.contains(m.fs_type) || IsRamDisk(m) || base == "fuse" || base == "fuseblk" ||
         m.major != 0;
}

Drive Describe(const MountEntry& m, const platform::VolumeSources& sources,
               const MountEntry* system) {
  Drive d;
  d.Root = m.mount_point;
  const auto facts = platform::DescribeBlockDevice(sources.sysfs, m.major, m.minor);
  // The branches are tried in order, so a network file system wins over any device facts. When no
  // branch matches, Type keeps its default "unknown".
  if (kNetwork.contains(m.fs_type)) {
    d.Type = "network";
  } else if (IsRamDisk(m) || facts.ramdisk) {
    d.Type = "ramdisk";
  } else if (facts.found && facts.optical) {
    d.Type = "optical";
  } else if (facts.found && facts.removable) {
    d.Type = "removable";
    d.Removable = true;
  } else if (facts.found) {
    d.Type = "fixed";
  }
  d.System = system != nullptr && system->major == m.major && system->minor == m.minor;

  auto space = platform::QueryDiskSpace(m.mount_point);
  // Label, FileSystem, the sizes, bus and model all need an answering volume, so they keep their
  // defaults on this return.
  if (!space) return d;  // not ready
  d.Ready = true;
  d.ReadOnly = m.ReadOnly() || space->read_only || facts.read_only;
  d.Label = platform::VolumeLabel(m, sources);
  d.FileSystem = platform::FileSystemName(m);
  d.FreeBytes = space->free;
  d.TotalBytes = space->total;
  // Bus and model are copied only for disk types. A removable bus can still mark a disk that
  // reported itself fixed as Removable.
  if (d.Type == "removable" || d.Type == "fixed") {
    d.BusType = facts.bus;
    d.Model = facts.model;
    if (RemovableBus(facts.bus)) d.Removable = true;
  }
  return d;
}

}  // namespace

base::Result<std::vector<Drive>> ListDrives(const platform::VolumeSources& sources) {
  auto mounts = platform::ReadMountTable(sources.mount_table);
  if (!mounts) return base::Fail(mounts.error());
  // The volume that holds the system's programs.
  const MountEntry* system = platform::MountOf(*mounts, "/usr");
  std::vector<Drive> out;
  for (size_t i = 0; i < mounts->size(); ++i) {
    const MountEntry& m = (*mounts)[i];
    if (!Listed(m)) continue;
    // A later mount at the same place hides this one.
    bool hidden = false;
    // Only later entries are scanned, so of several mounts at one place only the last is
    // described.
    for (size_t j = i + 1; j < mounts->size() && !hidden; ++j) {
      hidden = (*mounts)[j].mount_point == m.mount_point;
    }
    if (!hidden) out.push_back(Describe(m, sources, system));
  }
  return out;
}

std::string DestinationUnsuitable(const Drive& d) {
  // The checks run in order and only the first reason applies; a drive that is not ready gets
  // none. A FreeBytes of -1 (unknown) is not 0, so it gives no reason.
  if (!d.Ready) return "";
  if (d.Type == "optical") {
    return "Disc drive: copies cannot be written to it, so it is not offered as a backup.";
  }
  if (d.ReadOnly) return "This drive is read-only, so it is not offered as a backup.";
  if (d.FreeBytes == 0) return "This drive has no free space, so it is not offered as a backup.";
  return "";
}

void WriteJson(base::JsonWriter& w, const Drive& d) {
  w.BeginObject();
  w.Key("root").String(d.Root);
  w.Key("label").String(d.Label);
  w.Key("fileSystem").String(d.FileSystem);
  w.Key("totalBytes").Int(d.TotalBytes);
  w.Key("freeBytes").Int(d.FreeBytes);
  w.Key("type").String(d.Type);
  // busType and model are left out when empty, and readOnly appears only when true; every other
  // key is always written.
  if (!d.BusType.empty()) w.Key("busType").String(d.BusType);
  w.Key("removable").Bool(d.Removable);
  w.Key("system").Bool(d.System);
  w.Key("ready").Bool(d.Ready);
  if (!d.Model.empty()) w.Key("model").String(d.Model);
  if (d.ReadOnly) w.Key("readOnly").Bool(true);
  w.EndObject();
}

}  // namespace tallyvane::transfer
