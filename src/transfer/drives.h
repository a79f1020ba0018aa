// Drives: the mounted volumes of this computer described for choosing copy
// sources and backup destinations (type, label, file system, size, bus,
// model, readiness), and why a drive cannot take copies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "platform/volumes.h"

namespace tallyvane::transfer {

struct Drive {
  std::string Root;        // mount point
  std::string Label;       // volume label; empty when none or not ready
  std::string FileSystem;  // "FAT32", "exFAT", "NTFS", "ext4" ...; empty when not ready
  int64_t TotalBytes = -1;
  int64_t FreeBytes = -1;
  // "removable", "fixed", "network", "optical", "ramdisk" or "unknown".
  std::string Type = "unknown";
  std::string BusType;     // "usb", "sd", "nvme", "sata" ...; empty when not known
  bool Removable = false;  // by the disk's own flag, or by its bus (SD, MMC, USB, FireWire)
  bool System = false;     // the volume holds the operating system
  bool Ready = false;      // the volume answered
  std::string Model;       // vendor and product of the device
  bool ReadOnly = false;
};

void WriteJson(base::JsonWriter& w, const Drive& drive);

// Every listed mount of this computer in mount-table order: disks and
// partitions, network shares, RAM disks and FUSE volumes, leaving out the
// kernel's own file systems and mounts inside the system folders (the root
// file system itself is always listed). A volume that does not answer is
// listed as not ready. Only a mount table that cannot be read is an error.
[[nodiscard]] base::Result<std::vector<Drive>> ListDrives(
    const platform::VolumeSources& sources = {});

// Why a ready drive cannot take copies, as one sentence; empty when it can
// or when it is not ready.
std::string DestinationUnsuitable(const Drive& drive);

}  // namespace tallyvane::transfer
