// What libtallyvane-blkid.so hands the programs: libblkid's probe of a
// device's super block (its type and label) as one versioned table of C
// functions. Opened the first time a device is probed, never when a program
// starts: listing drives is rare next to hashing one file, and the
// library's tables would be relocated at every start.
#pragma once

#include <blkid/blkid.h>

#include <stdint.h>

namespace tallyvane::platform {

// Raised whenever a member of BlkidTable is added, removed, moved or
// changes its type.
inline constexpr uint32_t kBlkidTableVersion = 1;

inline constexpr const char* kBlkidPluginFileName = "libtallyvane-blkid.so";
inline constexpr const char* kBlkidPluginEntry = "tallyvane_blkid_plugin";

struct BlkidTable {
  // First, and kept first in every version.
  uint32_t version = 0;

  decltype(&::blkid_new_probe_from_filename) new_probe = nullptr;
  decltype(&::blkid_probe_enable_superblocks) enable_superblocks = nullptr;
  decltype(&::blkid_probe_set_superblocks_flags) set_superblocks_flags = nullptr;
  decltype(&::blkid_do_safeprobe) do_safeprobe = nullptr;
  decltype(&::blkid_probe_lookup_value) lookup_value = nullptr;
  decltype(&::blkid_free_probe) free_probe = nullptr;
};

}  // namespace tallyvane::platform
