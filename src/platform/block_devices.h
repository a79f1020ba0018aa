// Block devices: what the kernel's device tree (sysfs) says about the disk
// behind a mounted file system: the bus it is attached by, whether it is
// removable or read-only, whether it is an optical or RAM disk, its model.
#pragma once

#include <filesystem>
#include <string>

namespace tallyvane::platform {

struct BlockDeviceFacts {
  bool found = false;  // the device number has an entry in the device tree
  // "usb", "sd", "mmc", "1394", "nvme", "sata", "scsi", "sas", "iscsi",
  // "virtual", "file-backed-virtual", "raid", "ufs"; empty when not known.
  std::string bus;
  std::string model;       // vendor and product, trimmed; empty when unknown
  bool removable = false;  // the disk says its medium can be removed
  bool read_only = false;  // the device is write-protected
  bool optical = false;    // a CD, DVD or Blu-ray drive
  bool ramdisk = false;    // a disk held in memory (ram, zram)
};

// Facts for device major:minor from the device tree under `sysfs_root`
// (normally "/sys"). A partition answers with its disk's facts; a mapped
// device (LVM, encryption) with those of the first disk it is built on.
BlockDeviceFacts DescribeBlockDevice(const std::filesystem::path& sysfs_root, unsigned major,
                                     unsigned minor);

}  // namespace tallyvane::platform
