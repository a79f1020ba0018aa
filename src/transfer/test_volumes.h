// For tests only: plays mounted volumes by swapping the package's volume
// queries, and restores them when it goes out of scope.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "transfer/paths.h"

namespace tallyvane::transfer::testvolumes {

class FakeVolumes {
 public:
  FakeVolumes() : mount_point_(isMountPoint), label_(volumeLabel) {
    isMountPoint = [this](const std::filesystem::path& p) { return labels_.contains(p); };
    volumeLabel = [this](const std::filesystem::path& p) {
      auto it = labels_.find(p);
      return it == labels_.end() ? std::string() : it->second;
    };
  }
  ~FakeVolumes() {
    isMountPoint = std::move(mount_point_);
    volumeLabel = std::move(label_);
  }
  FakeVolumes(const FakeVolumes&) = delete;
  FakeVolumes& operator=(const FakeVolumes&) = delete;

  // Makes `root` a volume root with the given label (empty: no label).
  void Mount(const std::filesystem::path& root, std::string label = {}) {
    labels_[root] = std::move(label);
  }

 private:
  std::function<bool(const std::filesystem::path&)> mount_point_;
  LabelFunc label_;
  std::map<std::filesystem::path, std::string> labels_;
};

}  // namespace tallyvane::transfer::testvolumes
