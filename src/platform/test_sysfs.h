// For tests only: a small fake of the kernel's device tree in a temporary
// folder, enough for the block-device facts to be read from it.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "base/testing.h"

namespace tallyvane::platform::testsysfs {

namespace fs = std::filesystem;

// A small fake of the kernel's device tree: a disk folder under devices/
// with its attributes, an optional partition inside it, and the
// dev/block/MAJ:MIN link that points at the partition or the disk.
class FakeSysfs {
 public:
  // `chain` is the device path below devices/ down to the disk's parent.
  fs::path AddDisk(const std::string& chain, const std::string& disk,
                   std::initializer_list<std::pair<std::string, std::string>> attrs) {
    fs::path dir = dir_ / "devices" / chain / "block" / disk;
    fs::create_directories(dir / "device");
    tallyvane::testing::WriteText(dir / "removable", "0\n");
    tallyvane::testing::WriteText(dir / "ro", "0\n");
    for (const auto& [name, value] : attrs) tallyvane::testing::WriteText(dir / name, value + "\n");
    return dir;
  }
  fs::path AddPartition(const fs::path& disk, const std::string& name) {
    fs::create_directories(disk / name);
    tallyvane::testing::WriteText(disk / name / "partition", "1\n");
    tallyvane::testing::WriteText(disk / name / "ro", "0\n");
    return disk / name;
  }
  void Link(const std::string& number, const fs::path& target) {
    fs::create_directories(dir_ / "dev" / "block");
    fs::create_symlink(fs::relative(target, dir_ / "dev" / "block"),
                       dir_ / "dev" / "block" / number);
  }
  const fs::path& root() const { return dir_.path(); }

 private:
  tallyvane::testing::TempDir dir_;
};

}  // namespace tallyvane::platform::testsysfs
