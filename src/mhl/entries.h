// Entry sets: the files ("f:path") and folders ("d:path") below a folder, as
// found on disk or as a generation recorded them, and their split into one
// set per folder. Verification compares the two to decide whether a folder's
// recorded hashes can be compared with the folder on disk.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace tallyvane::mhl {

class entryList {
 public:
  // Adds "f:" + path and "d:" + each ancestor folder below the root.
  void addFile(std::string_view path);
  // Adds "d:" + path and each ancestor folder; the root "." adds nothing.
  void addDir(std::string_view path);
  void addRaw(std::string entry) { entries_.insert(std::move(entry)); }

  const std::set<std::string>& entries() const { return entries_; }
  bool operator==(const entryList&) const = default;

  // For each chosen folder, the entries below it (recursively) with paths
  // relative to it. An entry never lands in its own set.
  std::map<std::string, entryList> bucket(const std::set<std::string>& folders) const;

 private:
  void addAncestors(std::string_view path);
  std::set<std::string> entries_;
};

}  // namespace tallyvane::mhl
