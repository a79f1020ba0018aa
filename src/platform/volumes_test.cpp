/*
 * Tests the mount table parser and MountOf on a fixed sample, the expected-volume guesses, the
 * file system name mapping and the label lookup. Live checks mount a small tmpfs or a read-only
 * bind mount, or make a device node, and skip themselves when the test may not do that.
 */
#include "platform/volumes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "base/testing.h"
#include "platform/test_mounts.h"

namespace tallyvane::platform {
namespace {

namespace fs = std::filesystem;

// Seven lines: one is not a mount line, one has an escaped blank in its mount point, two carry
// optional tags before "-", and the last is rw on its own options but ro in its super options.
constexpr std::string_view kTable =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n"
    "40 28 8:17 / /media/u/CARD\\040A001 rw,nosuid master:7 - vfat /dev/sdb1 rw,fmask=0022\n"
    "41 28 8:33 /sub /mnt/view ro,relatime - ext4 /dev/sdc1 rw\n"
    "not a mount line\n"
    "42 28 0:50 / /mnt/share rw - fuse.sshfs me@host:/x rw,user_id=0\n"
    "43 28 7:0 / /mnt/card rw - fuseblk /dev/loop0 ro,user_id=0\n";

TEST(MountTable, ParsesFieldsEscapesAndOptionalTags) {
  auto mounts = ParseMountTable(kTable);
  // The malformed line is dropped, leaving six of the seven.
  ASSERT_EQ(mounts.size(), 6u);
  EXPECT_EQ(mounts[1].mount_point, "/");
  EXPECT_EQ(mounts[1].major, 254u);
  EXPECT_EQ(mounts[1].minor, 0u);
  EXPECT_EQ(mounts[1].fs_type, "ext4");
  EXPECT_EQ(mounts[1].source, "/dev/vda");
  EXPECT_EQ(mounts[2].mount_point, "/media/u/CARD A001");
  EXPECT_EQ(mounts[2].fs_type, "vfat");
  EXPECT_EQ(mounts[3].root, "/sub");
  EXPECT_TRUE(mounts[3].ReadOnly());
  EXPECT_FALSE(mounts[2].ReadOnly());
  // mounts[5] is the fuseblk entry: per-mount "rw" but super options "ro".
  EXPECT_TRUE(mounts[5].ReadOnly()) << "read-only super block options count too";
  EXPECT_EQ(mounts[4].BaseType(), "fuse");
  EXPECT_EQ(mounts[4].SubType(), "sshfs");
  EXPECT_EQ(mounts[1].SubType(), "");
}

TEST(MountTable, MountOfTakesTheLongestAndTheLatestMountPoint) {
  auto mounts = ParseMountTable(kTable);
  // A tmpfs at the same /mnt/view as the earlier ext4 entry, added after it.
  mounts.push_back(ParseMountTable("50 28 0:60 / /mnt/view rw - tmpfs tmpfs rw\n")[0]);
  EXPECT_EQ(MountOf(mounts, "/home/u/x")->mount_point, "/");
  EXPECT_EQ(MountOf(mounts, "/media/u/CARD A001/DCIM")->mount_point, "/media/u/CARD A001");
  // A plain string prefix of the path, but not a whole component, so it falls back to "/".
  EXPECT_EQ(MountOf(mounts, "/media/u/CARD A0012")->mount_point, "/")
      << "a mount point matches whole path components only";
  EXPECT_EQ(MountOf(mounts, "/mnt/view/a")->fs_type, "tmpfs") << "the later mount hides the first";
  EXPECT_EQ(MountOf({}, "/x"), nullptr);
}

TEST(MountTable, ReadingAMissingTableFails) {
  auto r = ReadMountTable("/nonexistent/mountinfo");
  ASSERT_FALSE(r);
  // The error names the failing step and the path, followed by the text for ENOENT.
  EXPECT_EQ(r.error().Message(), "open /nonexistent/mountinfo: no such file or directory");
}

TEST(ExpectedVolume, DrivesBelowMediaFoldersAndNetworkMounts) {
  tallyvane::testing::TempDir tmp;
  // Adds a cifs share outside every drive prefix and an nfs4 share below /mnt.
  tallyvane::testing::WriteText(
      tmp / "mountinfo",
      std::string(kTable) +
          "44 28 0:70 / /srv/nas rw - cifs //nas/footage rw\n"
          "45 28 0:71 / /mnt/nfs rw - nfs4 server:/export rw\n");
  VolumeSources src{.mount_table = tmp / "mountinfo"};
  struct Case {
    const char* path;
    const char* mount;  // "" when none is expected
    bool network, mounted;
    const char* share;
  } cases[] = {
      {"/media/u/CARD A001/DCIM/x", "/media/u/CARD A001", false, true, ""},
      {"/media/u/OTHER/Day1", "/media/u/OTHER", false, false, ""},
      {"/run/media/u/T7/a", "/run/media/u/T7", false, false, ""},
      {"/mnt/card/x", "/mnt/card", false, true, ""},
      {"/mnt/nfs/a/b", "/mnt/nfs", true, true, "server:/export"},
      {"/srv/nas/Day1", "/srv/nas", true, true, "//nas/footage"},
      {"/home/u/footage", "", false, false, ""},
      {"/media/other-user/X", "", false, false, ""},
      {"/media/u", "", false, false, ""},
  };
  // "/media/u/OTHER" is predicted though not mounted; "/srv/nas" is found only as a network mount;
  // "/home/u/footage" lies on the local root and yields nothing; "/media/u" is the prefix itself.
  for (const auto& c : cases) {
    auto v = ExpectedVolumeOf(c.path, "u", src);
    if (std::string(c.mount).empty()) {
      EXPECT_FALSE(v) << c.path;
      continue;
    }
    ASSERT_TRUE(v) << c.path;
    EXPECT_EQ(v->mount_point, c.mount) << c.path;
    EXPECT_EQ(v->network, c.network) << c.path;
    EXPECT_EQ(v->mounted, c.mounted) << c.path;
    EXPECT_EQ(v->share, c.share) << c.path;
  }
}

TEST(FileSystemNames, MapToTheNamesPeopleKnow) {
  struct Case {
    std::string_view linux_name, shown;
  } cases[] = {{"vfat", "FAT32"}, {"msdos", "FAT32"}, {"exfat", "exFAT"}, {"ntfs", "NTFS"},
               {"ntfs3", "NTFS"}, {"ext4", "ext4"},   {"btrfs", "btrfs"}, {"xfs", "xfs"},
               {"apfs", "apfs"},  {"tmpfs", "tmpfs"}};
  // Names without a mapping keep the kernel's spelling.
  for (const auto& c : cases)
    EXPECT_EQ(DisplayFileSystemName(c.linux_name), c.shown) << c.linux_name;
}

TEST(FileSystemNames, FuseMountsAreNamedByTheirSubtype) {
  auto mounts = ParseMountTable(
      "1 1 0:70 / /a rw - fuse.vfat fusefat rw\n"
      "2 1 0:71 / /b rw - fuse.sshfs h:/ rw\n"
      "3 1 0:72 / /c rw - fuseblk /nonexistent/dev rw\n");
  // The source "fusefat" is not an absolute device path, so no probe runs and the subtype "vfat"
  // maps to FAT32.
  EXPECT_EQ(FileSystemName(mounts[0]), "FAT32");
  EXPECT_EQ(FileSystemName(mounts[1]), "sshfs");
  // The device does not exist and there is no subtype, so the raw type remains.
  EXPECT_EQ(FileSystemName(mounts[2]), "fuseblk") << "nothing to read the real type from";
}

TEST(VolumeSpace, QueryPathWalksUpToTheNearestFolder) {
  testing::TempDir dir;
  fs::create_directories(dir / "a");
  EXPECT_EQ(SpaceQueryPath(dir / "a"), dir / "a");
  // Neither b nor c exists, so the nearest existing folder is a.
  EXPECT_EQ(SpaceQueryPath(dir / "a/b/c"), dir / "a");
  // "." and ".." and the trailing slash are resolved on the text before the walk up.
  EXPECT_EQ(SpaceQueryPath(dir / "a/./b/../"), dir / "a");
}

TEST(VolumeSpace, TmpfsReportsItsRootSizeAndDevice) {
  testing::TempDir dir;
  fs::create_directories(dir / "m");
  // 4 << 20 is 4194304 bytes, the size total must report exactly.
  auto [mount, why] = testmounts::Tmpfs(dir / "m", 4 << 20);
  if (!mount) GTEST_SKIP() << why;
  fs::create_directories(dir / "m/dest");
  // The last two folders do not exist, so the query runs on m/dest.
  auto info = LookupVolumeSpace(dir / "m/dest/not/yet");
  ASSERT_TRUE(info) << info.error().Message();
  struct stat st {};
  ASSERT_EQ(stat((dir / "m").c_str(), &st), 0);
  EXPECT_EQ(info->id, fmt::format("{}:{}", major(st.st_dev), minor(st.st_dev)));
  // Compared with the canonical form because the temp folder may be reached through a link.
  EXPECT_EQ(info->root, fs::canonical(dir / "m").string());
  EXPECT_EQ(info->total, 4 << 20);
  EXPECT_GT(info->free, 0);
  EXPECT_LE(info->free, info->total);
  EXPECT_GT(info->cluster, 0);
  EXPECT_EQ(info->file_system, "tmpfs");
}

TEST(VolumeSpace, WithoutAMountTableTheRootIsFoundByWalkingUp) {
  testing::TempDir dir;
  fs::create_directories(dir / "m");
  auto [mount, why] = testmounts::Tmpfs(dir / "m", 1 << 20);
  if (!mount) GTEST_SKIP() << why;
  fs::create_directories(dir / "m/x/y");
  // With no table the walk up stops at m, since its parent lies on another device.
  auto info = LookupVolumeSpace(dir / "m/x/y", VolumeSources{.mount_table = dir / "missing"});
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(info->root, fs::canonical(dir / "m").string());
  EXPECT_EQ(info->file_system, "") << "the name comes from the mount table only";
  EXPECT_EQ(info->total, 1 << 20);
}

TEST(VolumeSpace, RootFileSystemIsItsOwnVolume) {
  // "/" is both the query folder and its own mount point.
  auto info = LookupVolumeSpace("/");
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(info->root, "/");
  EXPECT_FALSE(info->file_system.empty());
}

TEST(VolumeSpace, ReadOnlyBindMountIsSeenAsReadOnly) {
  testing::TempDir dir;
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "view");
  auto [mount, why] = testmounts::ReadOnlyBind(dir / "src", dir / "view");
  if (!mount) GTEST_SKIP() << why;
  // statvfs's read-only flag and the mount entry's ro option are both checked.
  auto space = QueryDiskSpace(dir / "view");
  ASSERT_TRUE(space) << space.error().Message();
  EXPECT_TRUE(space->read_only);
  auto mounts = ReadMountTable("/proc/self/mountinfo");
  ASSERT_TRUE(mounts);
  const MountEntry* m = MountOf(*mounts, fs::canonical(dir / "view"));
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->ReadOnly());
}

TEST(VolumeLabels, ComeFromTheLabelsFolderByDeviceNumber) {
  testing::TempDir dir;
  fs::create_directories(dir / "by-label");
  // A block device node that exists everywhere: the loop control's disk
  // nodes may not, so the fake device is made here.
  const fs::path node = dir / "node";
  // Making a device node needs privilege; without it the test is skipped.
  if (mknod(node.c_str(), S_IFBLK | 0600, makedev(7, 200)) != 0) {
    GTEST_SKIP() << "cannot make a device node here: " << base::ErrnoText(errno);
  }
  // The link name carries udev's escaped blank, which VolumeLabel must undo.
  fs::create_symlink(node, dir / "by-label" / "CARD\\x20A001");
  MountEntry m;
  m.major = 7;
  m.minor = 200;
  EXPECT_EQ(VolumeLabel(m, VolumeSources{.labels = dir / "by-label"}), "CARD A001");
  m.minor = 201;
  // Minor 201 matches no link, and the entry has no source for a probe, so the label is empty.
  EXPECT_EQ(VolumeLabel(m, VolumeSources{.labels = dir / "by-label"}), "");
}

}  // namespace
}  // namespace tallyvane::platform
