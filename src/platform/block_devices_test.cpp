/*
 * Tests DescribeBlockDevice against a fake sysfs tree built by FakeSysfs. Each case adds a disk
 * folder under a chain of device folders, and sometimes a partition. It then links a MAJOR:MINOR
 * name to it and checks the bus, model and flags that are read back. The last test reads the
 * running machine's own /sys for the device that holds the root folder.
 */
#include "platform/block_devices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "base/testing.h"
#include "platform/test_sysfs.h"

namespace tallyvane::platform {
namespace {

namespace fs = std::filesystem;

using testsysfs::FakeSysfs;

TEST(BlockDevices, UsbCardReaderPartitionReportsUsbBusAndModel) {
  FakeSysfs sys;
  auto disk =
      sys.AddDisk("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", "sdb",
                  {{"device/vendor", "Generic "}, {"device/model", "STORAGE DEVICE  "}});
  // The number names the partition, so the answer comes from its parent disk sdb, whose chain
  // holds usb2.
  sys.Link("8:17", sys.AddPartition(disk, "sdb1"));
  auto f = DescribeBlockDevice(sys.root(), 8, 17);
  EXPECT_TRUE(f.found);
  EXPECT_EQ(f.bus, "usb");
  EXPECT_EQ(f.model, "Generic STORAGE DEVICE");
  EXPECT_FALSE(f.removable) << "the fixed-disk attribute is reported as it is";
  EXPECT_FALSE(f.optical);
}

TEST(BlockDevices, BusTable) {
  struct Case {
    std::string chain, disk, type, bus;
  } cases[] = {
      {"pci0000:00/0000:00:1d.0/nvme/nvme0", "nvme0n1", "", "nvme"},
      {"pci0000:00/0000:00:1f.2/ata3/host2/target2:0:0/2:0:0:0", "sda", "", "sata"},
      {"pci0000:00/0000:00:14.7/mmc_host/mmc0/mmc0:aaaa", "mmcblk0", "SD", "sd"},
      {"platform/emmc/mmc_host/mmc1/mmc1:0001", "mmcblk1", "MMC", "mmc"},
      {"pci0000:00/0000:00:1c.0/fw0/fw0.0", "sdc", "", "1394"},
      {"platform/host3/session1/target3:0:0/3:0:0:0", "sdd", "", "iscsi"},
      {"pci0000:00/0000:00:02.0/virtio1", "vda", "", "virtual"},
      {"pci0000:00/0000:00:10.0/host0/target0:0:0/0:0:0:0", "sde", "", "scsi"},
      {"virtual", "loop0", "", "file-backed-virtual"},
      {"platform/other", "xyz", "", ""},
  };
  for (const auto& c : cases) {
    FakeSysfs sys;
    auto disk = sys.AddDisk(c.chain, c.disk, {});
    // The type file decides between "sd" and "mmc" for the two MMC chains; the other cases leave
    // it unset.
    if (!c.type.empty()) testing::WriteText(disk / "device" / "type", c.type + "\n");
    sys.Link("1:1", disk);
    EXPECT_EQ(DescribeBlockDevice(sys.root(), 1, 1).bus, c.bus) << c.chain;
  }
}

TEST(BlockDevices, ModelRules) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string model;
  } cases[] = {
      {{{"device/model", "Samsung SSD 980"}}, "Samsung SSD 980"},  // no vendor: no leading blank
      {{{"device/vendor", "  SanDisk "}, {"device/model", " Extreme "}}, "SanDisk Extreme"},
      {{{"device/vendor", "0x1af4"}}, ""},  // a numeric id is no name
      {{{"device/name", "SD64G"}}, "SD64G"},
      {{}, ""},
  };
  // Each case gets a fresh tree, so no attribute from one case reaches the next.
  for (const auto& c : cases) {
    FakeSysfs sys;
    auto disk = sys.AddDisk("platform/x", "sda", {});
    for (const auto& [name, value] : c.attrs) testing::WriteText(disk / name, value + "\n");
    sys.Link("8:0", disk);
    EXPECT_EQ(DescribeBlockDevice(sys.root(), 8, 0).model, c.model);
  }
}

TEST(BlockDevices, RemovableReadOnlyOpticalAndRamDisks) {
  FakeSysfs sys;
  sys.Link("8:0", sys.AddDisk("platform/a", "sdf", {{"removable", "1"}, {"ro", "1"}}));
  sys.Link("11:0",
           sys.AddDisk("pci0000:00/ata2/host1/target1:0:0/1:0:0:0", "sr0", {{"removable", "1"}}));
  sys.Link("251:0", sys.AddDisk("virtual", "zram0", {}));
  auto card = DescribeBlockDevice(sys.root(), 8, 0);
  EXPECT_TRUE(card.removable);
  EXPECT_TRUE(card.read_only);
  auto disc = DescribeBlockDevice(sys.root(), 11, 0);
  EXPECT_TRUE(disc.optical);
  // sr0 is optical by its name, and its chain holds ata2, so its bus is sata.
  EXPECT_EQ(disc.bus, "sata");
  auto ram = DescribeBlockDevice(sys.root(), 251, 0);
  EXPECT_TRUE(ram.ramdisk);
  // A RAM disk gets no bus at all, whatever its chain holds.
  EXPECT_EQ(ram.bus, "");
}

TEST(BlockDevices, MappedDeviceAnswersWithTheDiskBelowIt) {
  FakeSysfs sys;
  auto usb = sys.AddDisk("pci0000:00/usb1/1-2/1-2:1.0/host7/target7:0:0/7:0:0:0", "sdg",
                         {{"device/vendor", "WD"}, {"device/model", "My Passport"}});
  auto part = sys.AddPartition(usb, "sdg1");
  auto dm = sys.AddDisk("virtual", "dm-0", {});
  fs::create_directories(dm / "slaves");
  // The slaves entry is a relative link to the partition. The mapped device then answers with the
  // USB disk behind sdg1.
  fs::create_symlink(fs::relative(part, dm / "slaves"), dm / "slaves" / "sdg1");
  sys.Link("254:0", dm);
  auto f = DescribeBlockDevice(sys.root(), 254, 0);
  EXPECT_EQ(f.bus, "usb");
  EXPECT_EQ(f.model, "WD My Passport");
}

TEST(BlockDevices, UnknownDeviceIsNotFound) {
  FakeSysfs sys;
  // In the first case 0:42 has no dev/block link; in the second there is no sysfs root at all.
  // Both give found = false.
  EXPECT_FALSE(DescribeBlockDevice(sys.root(), 0, 42).found);
  EXPECT_FALSE(DescribeBlockDevice("/nonexistent", 8, 0).found);
}

TEST(BlockDevices, ThisMachinesRootDiskIsFound) {
  struct stat st {};
  ASSERT_EQ(stat("/", &st), 0);
  auto f = DescribeBlockDevice("/sys", major(st.st_dev), minor(st.st_dev));
  // Major number 0 belongs to file systems with no block device behind them, such as tmpfs or
  // overlay; such a root is expected to have no entry.
  if (major(st.st_dev) == 0) {
    EXPECT_FALSE(f.found) << "a root without a block device has no facts";
  } else {
    EXPECT_TRUE(f.found);
  }
}

}  // namespace
}  // namespace tallyvane::platform
