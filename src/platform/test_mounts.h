// For tests only: real mounts in temporary folders (a small RAM file system,
// a read-only view of a folder, FAT32 and exFAT disk images), each removed
// again when its owner goes out of scope. Every maker returns nullopt with
// the reason when this machine does not allow such a mount, so a test can
// skip with that reason.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/testing.h"

namespace tallyvane::platform::testmounts {

// Runs a system tool found on $PATH or in the system folders, without a
// shell. A tool that cannot be found or started gives status 127 and says so.
inline tallyvane::testing::RunResult Tool(std::vector<std::string> argv) {
  std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  for (size_t i = 0; i <= dirs.size();) {
    size_t j = dirs.find(':', i);
    if (j == std::string::npos) j = dirs.size();
    std::filesystem::path candidate = std::filesystem::path(dirs.substr(i, j - i)) / argv[0];
    if (j > i && access(candidate.c_str(), X_OK) == 0) {
      argv[0] = candidate.string();
      try {
        return tallyvane::testing::Run(argv);
      } catch (const std::exception& e) {
        return {127, "", e.what()};
      }
    }
    i = j + 1;
  }
  return {127, "", argv[0] + ": not found"};
}

class Mount {
 public:
  Mount(std::filesystem::path at, std::string loop_device = {})
      : at_(std::move(at)), loop_(std::move(loop_device)) {}
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  Mount(Mount&& o) noexcept : at_(std::move(o.at_)), loop_(std::move(o.loop_)) { o.at_.clear(); }
  ~Mount() {
    if (at_.empty()) return;
    if (umount2(at_.c_str(), 0) != 0) {
      // A FUSE mount still busy with its own daemon: detach it instead.
      umount2(at_.c_str(), MNT_DETACH);
    }
    if (!loop_.empty()) Tool({"losetup", "-d", loop_});
  }
  const std::filesystem::path& path() const { return at_; }

 private:
  std::filesystem::path at_;
  std::string loop_;
};

using Made = std::pair<std::unique_ptr<Mount>, std::string>;  // mount, or why not

// A RAM file system of `bytes` at `at` (an existing empty folder).
inline Made Tmpfs(const std::filesystem::path& at, long long bytes) {
  std::string options = "size=" + std::to_string(bytes);
  if (mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return {nullptr, "cannot mount tmpfs here: " + base::ErrnoText(errno)};
  }
  return {std::make_unique<Mount>(at), ""};
}

// `folder` shown read-only at `at`.
inline Made ReadOnlyBind(const std::filesystem::path& folder, const std::filesystem::path& at) {
  if (mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return {nullptr, "cannot bind-mount here: " + base::ErrnoText(errno)};
  }
  auto m = std::make_unique<Mount>(at);
  if (mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    return {nullptr, "cannot make a bind mount read-only here: " + base::ErrnoText(errno)};
  }
  return {std::move(m), ""};
}

inline std::string Tail(const tallyvane::testing::RunResult& r) {
  std::string s = r.err.empty() ? r.out : r.err;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// A fresh FAT32 image of `mib` MiB mounted read-write at `at`: through the
// kernel's vfat driver where it has one, else through fusefat (which then
// names its type "fuse.vfat").
inline Made Fat32(const std::filesystem::path& image, const std::filesystem::path& at, int mib) {
  auto made = Tool({"mkfs.vfat", "-F", "32", "-C", image.string(), std::to_string(mib * 1024)});
  if (made.status != 0) return {nullptr, "mkfs.vfat failed: " + Tail(made)};
  auto kernel = Tool({"mount", "-t", "vfat", "-o", "loop", image.string(), at.string()});
  if (kernel.status == 0) return {std::make_unique<Mount>(at), ""};
  auto fuse = Tool({"fusefat", "-o", "rw+,subtype=vfat", image.string(), at.string()});
  if (fuse.status == 0) return {std::make_unique<Mount>(at), ""};
  return {nullptr, "no FAT driver: the kernel says \"" + Tail(kernel) +
                       "\" and fusefat is missing or failed (\"" + Tail(fuse) + "\")"};
}

// A fresh exFAT image of `mib` MiB mounted at `at`: through the kernel's
// exfat driver, else through exfat-fuse on a loop device (type "fuseblk").
inline Made ExFat(const std::filesystem::path& image, const std::filesystem::path& at, int mib) {
  auto sized = Tool({"truncate", "-s", std::to_string(mib) + "M", image.string()});
  if (sized.status != 0) return {nullptr, "truncate failed: " + Tail(sized)};
  auto made = Tool({"mkfs.exfat", image.string()});
  if (made.status != 0) return {nullptr, "mkfs.exfat failed: " + Tail(made)};
  auto kernel = Tool({"mount", "-t", "exfat", "-o", "loop", image.string(), at.string()});
  if (kernel.status == 0) return {std::make_unique<Mount>(at), ""};
  auto loop = Tool({"losetup", "-f", "--show", image.string()});
  if (loop.status != 0) return {nullptr, "no loop device: " + Tail(loop)};
  std::string device = Tail(loop);
  auto fuse = Tool({"mount.exfat-fuse", device, at.string()});
  if (fuse.status == 0) return {std::make_unique<Mount>(at, device), ""};
  Tool({"losetup", "-d", device});
  return {nullptr, "no exFAT driver: the kernel says \"" + Tail(kernel) +
                       "\" and exfat-fuse is missing or failed (\"" + Tail(fuse) + "\")"};
}

}  // namespace tallyvane::platform::testmounts
