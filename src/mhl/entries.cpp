#include "mhl/entries.h"

namespace tallyvane::mhl {

void entryList::addAncestors(std::string_view path) {
  for (auto slash = path.rfind('/'); slash != std::string_view::npos; slash = path.rfind('/')) {
    path = path.substr(0, slash);
    entries_.insert("d:" + std::string(path));
  }
}

void entryList::addFile(std::string_view path) {
  entries_.insert("f:" + std::string(path));
  addAncestors(path);
}

void entryList::addDir(std::string_view path) {
  if (path.empty() || path == ".") return;
  entries_.insert("d:" + std::string(path));
  addAncestors(path);
}

std::map<std::string, entryList> entryList::bucket(const std::set<std::string>& folders) const {
  std::map<std::string, entryList> out;
  for (const auto& f : folders) out[f];
  for (const auto& entry : entries_) {
    std::string_view kind = std::string_view(entry).substr(0, 2);
    std::string_view path = std::string_view(entry).substr(2);
    // Each bucket folder that holds the entry gets it relative to itself;
    // checking the few folders by prefix keeps this linear in the path's
    // length, however many components it has.
    for (auto& [folder, list] : out) {
      if (folder == ".") {
        list.addRaw(std::string(kind) + std::string(path));
      } else if (path.size() > folder.size() && path.starts_with(folder) &&
                 path[folder.size()] == '/') {
        list.addRaw(std::string(kind) + std::string(path.substr(folder.size() + 1)));
      }
    }
  }
  return out;
}

}  // namespace tallyvane::mhl
