// libtallyvane-blkid.so: the table of platform/blkid_table.h, filled by the
// linker from libblkid, which the plugin links as any library does, so the
// packaging tools see what it needs. Linked as C: nothing here may use a
// C++ run-time.
#include "platform/blkid_table.h"

namespace {
constexpr tallyvane::platform::BlkidTable kTable = {
    .version = tallyvane::platform::kBlkidTableVersion,
    .new_probe = &blkid_new_probe_from_filename,
    .enable_superblocks = &blkid_probe_enable_superblocks,
    .set_superblocks_flags = &blkid_probe_set_superblocks_flags,
    .do_safeprobe = &blkid_do_safeprobe,
    .lookup_value = &blkid_probe_lookup_value,
    .free_probe = &blkid_free_probe,
};
}  // namespace

extern "C" __attribute__((visibility("default"))) const tallyvane::platform::BlkidTable*
tallyvane_blkid_plugin() {
  return &kTable;
}
