/*
 * Checks mount table parsing and lookup against a fixed table. The table has an escaped blank in a
 * mount point, a malformed line, optional fields, an NFS mount whose root lies below the export,
 * and two mounts stacked on one point. The live table is then compared with findmnt's view of it,
 * and a temporary by-label folder with a real block device node tests DeviceLabel.
 */
#include "platform/mounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "base/format.h"
#include "base/testing.h"

namespace tallyvane::platform {
namespace {

namespace fs = std::filesystem;

// Six lines, one of them malformed, so five mounts parse; the last two share /tmp/scratch, and
// only the later one, with source "second", should be found.
constexpr std::string_view kTable =
    "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
    "36 28 8:17 / /media/ana/A002\\040CARD rw,nosuid,nodev shared:5 - vfat /dev/sdb1 "
    "rw,fmask=0022\n"
    "37 28 0:41 / /tmp/scratch rw,relatime - tmpfs none rw\n"
    "garbage line\n"
    "38 28 0:50 /sub /srv/nfs rw master:1 propagation:2 - nfs4 server:/export rw,vers=4.2\n"
    "39 28 0:42 / /tmp/scratch rw,relatime - tmpfs second rw\n";

TEST(ParseMountInfoTest, ReadsEveryFieldAndSkipsMalformedLines) {
  std::vector<Mount> mounts = ParseMountInfo(kTable);
  // The dropped garbage line comes after index 1, so mounts[1] is the card and mounts[3] is the
  // NFS mount.
  ASSERT_EQ(mounts.size(), 5u);
  const Mount& card = mounts[1];
  EXPECT_EQ(card.id, 36);
  EXPECT_EQ(card.parent_id, 28);
  EXPECT_EQ(card.major, 8u);
  EXPECT_EQ(card.minor, 17u);
  EXPECT_EQ(card.device, makedev(8, 17));
  EXPECT_EQ(card.root, "/");
  // The \040 in the table decodes to the blank here.
  EXPECT_EQ(card.mount_point, "/media/ana/A002 CARD");
  EXPECT_EQ(card.options, "rw,nosuid,nodev");
  EXPECT_EQ(card.fs_type, "vfat");
  EXPECT_EQ(card.source, "/dev/sdb1");
  EXPECT_EQ(card.super_options, "rw,fmask=0022");

  const Mount& nfs = mounts[3];
  EXPECT_EQ(nfs.root, "/sub");
  EXPECT_EQ(nfs.fs_type, "nfs4");
  EXPECT_EQ(nfs.source, "server:/export");
}

TEST(MountContainingTest, PicksTheDeepestAndLatestMount) {
  std::vector<Mount> mounts = ParseMountInfo(kTable);
  struct Case {
    const char* path;
    const char* mount_point;
    const char* source;
  };
  // The cases probe a name that extends a mount point by text alone ("CARDS"), a parent of a mount
  // point, a trailing separator, the stacked tmpfs mounts and "/" itself.
  const Case cases[] = {
      {"/media/ana/A002 CARD/DCIM/100", "/media/ana/A002 CARD", "/dev/sdb1"},
      {"/media/ana/A002 CARD", "/media/ana/A002 CARD", "/dev/sdb1"},
      {"/media/ana/A002 CARDS", "/", "/dev/vda"},
      {"/media/ana", "/", "/dev/vda"},
      {"/tmp/scratch/x/", "/tmp/scratch", "second"},
      {"/", "/", "/dev/vda"},
  };
  for (const Case& c : cases) {
    std::optional<Mount> m = MountContaining(mounts, c.path);
    ASSERT_TRUE(m.has_value()) << c.path;
    EXPECT_EQ(m->mount_point, c.mount_point) << c.path;
    EXPECT_EQ(m->source, c.source) << c.path;
  }
}

TEST(IsMountPointTest, MatchesWholePathsOnly) {
  std::vector<Mount> mounts = ParseMountInfo(kTable);
  EXPECT_TRUE(IsMountPoint(mounts, "/"));
  EXPECT_TRUE(IsMountPoint(mounts, "/media/ana/A002 CARD"));
  EXPECT_TRUE(IsMountPoint(mounts, "/media/ana/A002 CARD/"));
  // The ".." step and the trailing separator in these paths are normalised away before the
  // comparison.
  EXPECT_TRUE(IsMountPoint(mounts, "/media/ana/x/../A002 CARD"));
  EXPECT_FALSE(IsMountPoint(mounts, "/media/ana"));
  EXPECT_FALSE(IsMountPoint(mounts, "/media/ana/A002 CARD/DCIM"));
}

TEST(ReadMountsTest, TheRootFileSystemIsMounted) {
  auto mounts = ReadMounts();
  ASSERT_TRUE(mounts.has_value()) << mounts.error().Message();
  EXPECT_TRUE(IsMountPoint(*mounts, "/"));
  // Whatever mount holds the temporary folder, its mount point must exist and be reachable by
  // stat.
  std::optional<Mount> m = MountContaining(*mounts, fs::temp_directory_path());
  ASSERT_TRUE(m.has_value());
  struct stat st {};
  ASSERT_EQ(::stat(m->mount_point.c_str(), &st), 0);

  // findmnt reads the same table independently.
  if (!fs::exists("/usr/bin/findmnt")) GTEST_SKIP() << "findmnt is not installed";
  // -r asks findmnt for raw output and -n drops the heading, which leaves one line of target and
  // type to compare.
  testing::RunResult found = testing::Run(
      {"/usr/bin/findmnt", "-rn", "-o", "TARGET,FSTYPE", "--target", fs::temp_directory_path()});
  ASSERT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(base::TrimSpace(found.out), m->mount_point.string() + " " + m->fs_type);
}

TEST(DeviceLabelTest, FollowsLabelLinksToTheBlockDevice) {
  testing::TempDir dir;
  fs::path dev = dir / "sdz1";
  // Making a block device node normally needs privilege, so the test is skipped where mknod fails.
  if (::mknod(dev.c_str(), S_IFBLK | 0600, makedev(7, 99)) != 0) {
    GTEST_SKIP() << "cannot make a block device node here";
  }
  fs::create_directory(dir / "by-label");
  // The link name uses udev's \x20 escape, which DeviceLabel decodes to a blank; the dangling GONE
  // link must be skipped without ending the scan.
  fs::create_symlink(dev, dir / "by-label" / "A002\\x20CARD");
  fs::create_symlink(dir / "missing", dir / "by-label" / "GONE");
  EXPECT_EQ(DeviceLabel(makedev(7, 99), dir / "by-label"), "A002 CARD");
  // No link leads to this device number, and a missing folder is not treated as an error; both
  // give "".
  EXPECT_EQ(DeviceLabel(makedev(7, 98), dir / "by-label"), "");
  EXPECT_EQ(DeviceLabel(makedev(7, 99), dir / "no-such-folder"), "");
}

TEST(VolumeLabelTest, EmptyForAFolderThatIsNoMountPoint) {
  testing::TempDir dir;
  // A fresh temporary folder is not a mount point of its own, so the exact-match check yields ""
  // before any label is looked up.
  EXPECT_EQ(VolumeLabel(dir.path()), "");
}

}  // namespace
}  // namespace tallyvane::platform
