/*
 * Tests ListDrives against a fake computer in a temporary folder. The fake has a mount table
 * written from a string and a fake device tree with a USB reader disk, an NVMe disk, a disc drive
 * and an SD card, linked under the device numbers the mount lines use. Other tests run ListDrives
 * on the real computer, one of them after mounting a small RAM disk. The last tests check
 * DestinationUnsuitable and WriteJson on hand-built Drive values.
 */
#include "transfer/drives.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing.h"
#include "platform/test_mounts.h"
#include "platform/test_sysfs.h"

namespace tallyvane::transfer {
namespace {

namespace fs = std::filesystem;
using platform::testsysfs::FakeSysfs;

// A fake computer: a mount table whose mount points are real folders (so
// their space can be read) and a fake device tree behind them.
class FakeDrives : public ::testing::Test {
 protected:
  FakeDrives() {
    // The reader's disk has no removable flag, so it is expected as fixed, with only its usb bus
    // making it Removable. Its vendor and model together give the model "Generic SD Reader".
    auto usb = sys_.AddDisk("pci0000:00/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", "sdb",
                            {{"device/vendor", "Generic"}, {"device/model", "SD Reader"}});
    sys_.Link("8:17", sys_.AddPartition(usb, "sdb1"));
    auto nvme = sys_.AddDisk("pci0000:00/0000:00:1d.0/nvme/nvme0", "nvme0n1",
                             {{"device/model", "Samsung SSD 980"}});
    sys_.Link("259:1", sys_.AddPartition(nvme, "nvme0n1p1"));
    auto disc =
        sys_.AddDisk("pci0000:00/ata2/host1/target1:0:0/1:0:0:0", "sr0", {{"removable", "1"}});
    sys_.Link("11:0", disc);
    // The card sets the removable flag and sits behind an mmc host; the tests expect type
    // "removable" and bus "sd" from it.
    auto card = sys_.AddDisk("pci0000:00/0000:00:14.7/mmc_host/mmc0/mmc0:aaaa", "mmcblk0",
                             {{"removable", "1"}, {"device/type", "SD"}, {"device/name", "SD64G"}});
    sys_.Link("179:1", sys_.AddPartition(card, "mmcblk0p1"));
  }

  // Writes the mount table; "@" in a mount point stands for the test's folder.
  platform::VolumeSources Sources(const std::string& table) {
    std::string text = table;
    // Every "@" is replaced, including ones in source fields such as me@h:/ in a later test; those
    // fields are never checked.
    for (size_t at; (at = text.find('@')) != std::string::npos;) {
      text.replace(at, 1, dir_.path().string());
    }
    testing::WriteText(dir_ / "mountinfo", text);
    return {.mount_table = dir_ / "mountinfo", .sysfs = sys_.root(), .labels = dir_ / "labels"};
  }
  fs::path Folder(const std::string& name) {
    fs::create_directories(dir_ / name);
    return dir_ / name;
  }

  testing::TempDir dir_;
  FakeSysfs sys_;
};

TEST_F(FakeDrives, TypesBusesAndModelsFromTheDeviceTree) {
  Folder("sys");
  Folder("reader");
  Folder("disc");
  Folder("share");
  Folder("card");
  // Each mount point is a created folder so its space query answers and every drive is ready.
  auto drives =
      ListDrives(Sources("1 0 259:1 / @/sys rw - ext4 /dev/nvme0n1p1 rw\n"
                         "2 1 8:17 / @/reader rw - vfat /dev/sdb1 rw\n"
                         "3 1 11:0 / @/disc ro - iso9660 /dev/sr0 ro\n"
                         "4 1 0:60 / @/share rw - cifs //nas/media rw\n"
                         "5 1 179:1 / @/card rw - exfat /dev/mmcblk0p1 rw\n"));
  ASSERT_TRUE(drives) << drives.error().Message();
  ASSERT_EQ(drives->size(), 5u);
  const Drive& nvme = (*drives)[0];
  EXPECT_EQ(nvme.Type, "fixed");
  EXPECT_EQ(nvme.BusType, "nvme");
  EXPECT_FALSE(nvme.Removable);
  EXPECT_EQ(nvme.Model, "Samsung SSD 980");
  EXPECT_EQ(nvme.FileSystem, "ext4");
  EXPECT_TRUE(nvme.Ready);
  EXPECT_GT(nvme.TotalBytes, 0);

  const Drive& reader = (*drives)[1];
  EXPECT_EQ(reader.Type, "fixed") << "the reader says its disk is not removable";
  EXPECT_EQ(reader.BusType, "usb");
  EXPECT_TRUE(reader.Removable) << "but its bus makes it removable";
  EXPECT_EQ(reader.Model, "Generic SD Reader");
  EXPECT_EQ(reader.FileSystem, "FAT32");

  const Drive& disc = (*drives)[2];
  EXPECT_EQ(disc.Type, "optical");
  EXPECT_TRUE(disc.ReadOnly);
  // The disc's type is optical, so Describe never copies its bus. ReadOnly is expected from its
  // read-only mount.
  EXPECT_EQ(disc.BusType, "") << "only fixed and removable drives name their bus";
  EXPECT_EQ(DestinationUnsuitable(disc),
            "Disc drive: copies cannot be written to it, so it is not offered as a backup.");

  // The share has device major 0 but is listed because cifs is a network type.
  const Drive& share = (*drives)[3];
  EXPECT_EQ(share.Type, "network");
  EXPECT_EQ(share.BusType, "");
  EXPECT_EQ(share.Model, "");

  const Drive& card = (*drives)[4];
  EXPECT_EQ(card.Type, "removable");
  EXPECT_EQ(card.BusType, "sd");
  EXPECT_TRUE(card.Removable);
  EXPECT_EQ(card.Model, "SD64G");
  EXPECT_EQ(card.FileSystem, "exFAT");
}

TEST_F(FakeDrives, VolumeThatDoesNotAnswerIsListedAsNotReady) {
  Folder("ok");
  // @/gone is never created, so its space query fails. Type and Removable are set before that
  // early return, while bus, label, file system and sizes keep their defaults.
  auto drives =
      ListDrives(Sources("1 0 179:1 / @/gone rw - vfat /dev/mmcblk0p1 rw\n"
                         "2 0 8:17 / @/ok rw - vfat /dev/sdb1 rw\n"));
  ASSERT_TRUE(drives) << drives.error().Message();
  ASSERT_EQ(drives->size(), 2u);
  const Drive& gone = (*drives)[0];
  EXPECT_FALSE(gone.Ready);
  EXPECT_EQ(gone.Type, "removable");
  EXPECT_TRUE(gone.Removable);
  EXPECT_EQ(gone.Label, "");
  EXPECT_EQ(gone.FileSystem, "");
  EXPECT_EQ(gone.TotalBytes, -1);
  EXPECT_EQ(gone.FreeBytes, -1);
  EXPECT_EQ(gone.BusType, "");
  EXPECT_EQ(DestinationUnsuitable(gone), "");
  EXPECT_TRUE((*drives)[1].Ready);
}

TEST_F(FakeDrives, KernelFileSystemsAndSystemFoldersAreLeftOut) {
  Folder("media");
  // /proc and cgroup2 are kernel file systems. /dev/shm (tmpfs) and /boot (device-backed ext4)
  // pass the type checks, so leaving them out relies on their being system folders. The two
  // @/media lines share a mount point, so only the sshfs one is described.
  auto drives =
      ListDrives(Sources("1 0 254:0 / / rw - ext4 /dev/vda rw\n"
                         "2 1 0:21 / /proc rw - proc proc rw\n"
                         "3 1 0:24 / /dev/shm rw - tmpfs tmpfs rw\n"
                         "4 1 0:30 / @/cg rw - cgroup2 cgroup2 rw\n"
                         "5 1 254:0 / /boot rw - ext4 /dev/vda rw\n"
                         "6 1 0:40 / @/media rw - tmpfs ram rw\n"
                         "7 1 0:41 / @/media rw - fuse.sshfs me@h:/ rw\n"));
  ASSERT_TRUE(drives) << drives.error().Message();
  ASSERT_EQ(drives->size(), 2u);
  EXPECT_EQ((*drives)[0].Root, "/");
  // System is expected because the root shares its device numbers 254:0 with the mount found for
  // /usr.
  EXPECT_TRUE((*drives)[0].System);
  EXPECT_EQ((*drives)[1].Root, (dir_ / "media").string());
  EXPECT_EQ((*drives)[1].Type, "network") << "the later mount at one place hides the earlier";
  EXPECT_FALSE((*drives)[1].System);
}

TEST_F(FakeDrives, UnreadableMountTableIsTheOnlyError) {
  // The missing table's read error is passed through as the result.
  auto drives = ListDrives({.mount_table = dir_ / "missing", .sysfs = sys_.root()});
  ASSERT_FALSE(drives);
  EXPECT_EQ(drives.error().Message(),
            "open " + (dir_ / "missing").string() + ": no such file or directory");
}

// Runs on the real computer with the default sources, so it checks only general properties, not
// exact values.
TEST(ListDrives, ThisComputerListsItsRootFileSystem) {
  auto drives = ListDrives();
  ASSERT_TRUE(drives) << drives.error().Message();
  auto root =
      std::find_if(drives->begin(), drives->end(), [](const Drive& d) { return d.Root == "/"; });
  ASSERT_NE(root, drives->end());
  EXPECT_TRUE(root->Ready);
  EXPECT_TRUE(root->System);
  EXPECT_FALSE(root->FileSystem.empty());
  EXPECT_GT(root->TotalBytes, 0);
  EXPECT_GE(root->FreeBytes, 0);
  EXPECT_LE(root->FreeBytes, root->TotalBytes);
  EXPECT_NE(root->Type, "network");
  for (const Drive& d : *drives) EXPECT_FALSE(d.Root.starts_with("/proc")) << d.Root;
}

TEST(ListDrives, MountedRamDiskIsListed) {
  testing::TempDir dir;
  fs::create_directories(dir / "ram");
  // Mounts a tmpfs of 2 << 20 = 2097152 bytes, skipping the test when the mount cannot be made.
  // The drive is then found by the folder's canonical path, and its TotalBytes must equal that
  // size.
  auto [mount, why] = platform::testmounts::Tmpfs(dir / "ram", 2 << 20);
  if (!mount) GTEST_SKIP() << why;
  auto drives = ListDrives();
  ASSERT_TRUE(drives) << drives.error().Message();
  const std::string at = fs::canonical(dir / "ram").string();
  auto ram =
      std::find_if(drives->begin(), drives->end(), [&](const Drive& d) { return d.Root == at; });
  ASSERT_NE(ram, drives->end());
  EXPECT_EQ(ram->Type, "ramdisk");
  EXPECT_EQ(ram->FileSystem, "tmpfs");
  EXPECT_EQ(ram->TotalBytes, 2 << 20);
  EXPECT_FALSE(ram->System);
  EXPECT_EQ(DestinationUnsuitable(*ram), "");
}

// The cases show that not-ready beats optical, optical beats read-only, and read-only beats no
// free space. A FreeBytes of -1 gives no reason.
TEST(DestinationUnsuitable, FirstReasonThatApplies) {
  struct Case {
    Drive drive;
    std::string reason;
  } cases[] = {
      {{.FreeBytes = 0, .Type = "optical", .Ready = false}, ""},
      {{.FreeBytes = 0, .Type = "optical", .Ready = true, .ReadOnly = true},
       "Disc drive: copies cannot be written to it, so it is not offered as a backup."},
      {{.FreeBytes = 0, .Type = "fixed", .Ready = true, .ReadOnly = true},
       "This drive is read-only, so it is not offered as a backup."},
      {{.FreeBytes = 0, .Type = "fixed", .Ready = true},
       "This drive has no free space, so it is not offered as a backup."},
      {{.FreeBytes = -1, .Type = "network", .Ready = true}, ""},
      {{.FreeBytes = 1, .Type = "removable", .Ready = true}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DestinationUnsuitable(c.drive), c.reason) << c.drive.Type;
}

TEST(Drive, Json) {
  Drive d{.Root = "/media/u/A001",
          .Label = "A001",
          .FileSystem = "exFAT",
          .TotalBytes = 100,
          .FreeBytes = 40,
          .Type = "removable",
          .BusType = "sd",
          .Removable = true,
          .Ready = true,
          .Model = "SD64G"};
  base::JsonWriter w;
  WriteJson(w, d);
  EXPECT_EQ(w.Take(),
            R"({"root":"/media/u/A001","label":"A001","fileSystem":"exFAT","totalBytes":100,)"
            R"("freeBytes":40,"type":"removable","busType":"sd","removable":true,"system":false,)"
            R"("ready":true,"model":"SD64G"})");
  // A drive left at its defaults writes -1 sizes and type "unknown" and leaves out busType and
  // model; readOnly appears only because it is set.
  Drive gone{.Root = "/m", .ReadOnly = true};
  base::JsonWriter w2;
  WriteJson(w2, gone);
  EXPECT_EQ(w2.Take(),
            R"({"root":"/m","label":"","fileSystem":"","totalBytes":-1,"freeBytes":-1,)"
            R"("type":"unknown","removable":false,"system":false,"ready":false,"readOnly":true})");
}

}  // namespace
}  // namespace tallyvane::transfer
