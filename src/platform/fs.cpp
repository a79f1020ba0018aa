#include "platform/fs.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/folder_names.h"

namespace tallyvane::platform {

namespace {

std::mutex failingMu;
std::string failing;  // the folder whose listing fails, for tests

bool listingFails(const std::string& name) {
  std::lock_guard lock(failingMu);
  return !failing.empty() && name == failing;
}

}  // namespace

namespace testhooks {
void FailListingOf(std::string path) {
  std::lock_guard lock(failingMu);
  failing = std::move(path);
}
}  // namespace testhooks

base::Result<std::vector<std::string>> ListFolderNames(const File& dir) {
  if (listingFails(dir.name())) return base::Fail(base::MakePathError("readdir", dir.name(), EIO));
  auto names = ReadFolderNames(dir);
  if (!names) return base::Fail(names.error());
  std::sort(names->begin(), names->end());
  return names;
}

base::Result<std::vector<std::string>> ListFolderNames(const std::filesystem::path& path) {
  auto dir = OpenFolder(path);
  if (!dir) return base::Fail(dir.error());
  return ListFolderNames(*dir);
}

base::Result<std::vector<ListedEntry>> ListFolder(const File& dir) {
  auto names = ListFolderNames(dir);
  if (!names) return base::Fail(names.error());
  std::vector<ListedEntry> entries;
  entries.reserve(names->size());
  for (auto& name : *names) {
    auto info = LstatAt(dir, name);
    if (!info) return base::Fail(info.error());
    entries.push_back(ListedEntry{std::move(name), *info});
  }
  return entries;
}

base::Result<std::vector<ListedEntry>> ListFolder(const std::filesystem::path& path) {
  auto dir = OpenFolder(path);
  if (!dir) return base::Fail(dir.error());
  return ListFolder(*dir);
}

}  // namespace tallyvane::platform
