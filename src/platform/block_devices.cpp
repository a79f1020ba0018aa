/*
 * Answers DescribeBlockDevice from the sysfs tree. The dev/block/MAJOR:MINOR link is resolved to
 * the device's folder, and a partition is moved up to its disk. A dm- or md device is followed
 * through its slaves folder to the first device under it that resolves, up to kMaxStackDepth
 * levels. For the disk reached, small attribute files give the read-only, removable, optical and
 * model facts, and the bus is inferred from the folder names on the path from the sysfs root down
 * to the disk.
 */
#include "platform/block_devices.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "base/format.h"

namespace tallyvane::platform {
namespace {

namespace fs = std::filesystem;

// Mapped devices are followed this many levels down (LVM on encryption on
// a partition is three).
constexpr int kMaxStackDepth = 4;

// A file that cannot be opened reads as empty, so a missing attribute never equals "1" and leaves
// its part of the model empty.
std::string ReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return "";
  std::ostringstream text;
  text << in.rdbuf();
  return std::string(base::TrimSpace(text.str()));
}

// The name must be the prefix followed directly by a digit: "usb2" and "mmc0" match, while "usb"
// alone and "mmc_host" do not.
bool StartsWithNumbered(std::string_view name, std::string_view prefix) {
  return name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] >= '0' &&
         name[prefix.size()] <= '9';
}

// The bus, read from the chain of devices the disk hangs from. USB and
// FireWire are tested first: a card reader on USB also shows a SCSI host.
std::string BusFromPath(const fs::path& device_path, const fs::path& disk_dir) {
  std::vector<std::string> parts;
  for (const auto& c : device_path) parts.push_back(c.string());
  auto any = [&](auto pred) {
    for (const auto& p : parts) {
      if (pred(std::string_view(p))) return true;
    }
    return false;
  };
  if (any([](std::string_view p) { return StartsWithNumbered(p, "usb"); })) return "usb";
  if (any([](std::string_view p) { return p == "firewire" || StartsWithNumbered(p, "fw"); })) {
    return "1394";
  }
  if (any([](std::string_view p) { return p == "mmc_host" || StartsWithNumbered(p, "mmc"); })) {
    const std::string type = ReadAttribute(disk_dir / "device" / "type");
    return type == "MMC" ? "mmc" : "sd";
  }
  const std::string name = disk_dir.filename().string();
  // Either the disk's own name or a folder named exactly "nvme" on the chain marks an NVMe device.
  if (name.starts_with("nvme") || any([](std::string_view p) { return p == "nvme"; })) {
    return "nvme";
  }
  if (any([](std::string_view p) { return StartsWithNumbered(p, "session"); })) return "iscsi";
  if (any([](std::string_view p) {
        return p.starts_with("end_device-") || p.starts_with("sas_") || p.starts_with("expander-");
      })) {
    return "sas";
  }
  if (any([](std::string_view p) { return StartsWithNumbered(p, "ata"); })) return "sata";
  if (any([](std::string_view p) { return p.starts_with("ufshcd"); })) return "ufs";
  if (any([](std::string_view p) { return StartsWithNumbered(p, "virtio"); })) return "virtual";
  // Loop and md devices are known by the disk's name alone. The generic hostN test comes last
  // because USB, SATA and iSCSI chains also hold a hostN folder.
  if (name.starts_with("loop")) return "file-backed-virtual";
  if (name.starts_with("md")) return "raid";
  if (any([](std::string_view p) { return StartsWithNumbered(p, "host"); })) return "scsi";
  return "";
}

// Kernel attributes that hold a numeric id ("0x1af4") rather than a name.
std::string NameOrEmpty(std::string text) {
  // Example: a vendor of "0x1af4" becomes "", so it adds nothing to the model.
  if (text.starts_with("0x")) return "";
  return text;
}

std::string ModelOf(const fs::path& disk_dir) {
  const fs::path dev = disk_dir / "device";
  std::string vendor = NameOrEmpty(ReadAttribute(dev / "vendor"));
  std::string product = NameOrEmpty(ReadAttribute(dev / "model"));
  if (product.empty()) product = ReadAttribute(dev / "name");  // SD and MMC cards
  // Trimming drops the joining blank when one side is empty: "" and "Samsung SSD 980" give
  // "Samsung SSD 980".
  return std::string(base::TrimSpace(vendor + " " + product));
}

BlockDeviceFacts FactsAt(const fs::path& sysfs_root, const fs::path& block_dir, int depth) {
  std::error_code ec;
  // Resolving the dev/block link gives the device's real folder. A number with no link, or a
  // missing root, fails here and answers found = false.
  const fs::path resolved = fs::canonical(block_dir, ec);
  if (ec) return {};
  BlockDeviceFacts facts;
  facts.found = true;
  // A partition's folder sits inside its disk's folder.
  const fs::path disk = fs::exists(resolved / "partition", ec) ? resolved.parent_path() : resolved;
  const std::string name = disk.filename().string();
  // A ro flag on either the partition or the disk is enough to count the device as read-only.
  facts.read_only = ReadAttribute(resolved / "ro") == "1" || ReadAttribute(disk / "ro") == "1";

  if (depth < kMaxStackDepth && (name.starts_with("dm-") || name.starts_with("md"))) {
    for (fs::directory_iterator it(disk / "slaves", ec), end; !ec && it != end; it.increment(ec)) {
      BlockDeviceFacts under = FactsAt(sysfs_root, it->path(), depth + 1);
      if (!under.found) continue;
      // The answer is the lower device's, but a read-only flag on the mapped device itself is
      // kept.
      under.read_only = under.read_only || facts.read_only;
      // A RAID device reports "raid" as its bus, whatever bus its member disks use.
      if (name.starts_with("md")) under.bus = "raid";
      return under;
    }
  }
  facts.removable = ReadAttribute(disk / "removable") == "1";
  facts.optical = name.starts_with("sr") || ReadAttribute(disk / "device" / "type") == "5";
  facts.ramdisk = StartsWithNumbered(name, "ram") || StartsWithNumbered(name, "zram");
  // Only the part of the path below the resolved sysfs root is passed on, so folder names above
  // the root never count in BusFromPath.
  fs::path devices = resolved.lexically_relative(fs::canonical(sysfs_root, ec));
  facts.bus = facts.ramdisk ? "" : BusFromPath(devices, disk);
  facts.model = ModelOf(disk);
  return facts;
}

}  // namespace

BlockDeviceFacts DescribeBlockDevice(const fs::path& sysfs_root, unsigned major, unsigned minor) {
  return FactsAt(sysfs_root, sysfs_root / "dev" / "block" / fmt::format("{}:{}", major, minor), 0);
}

}  // namespace tallyvane::platform
