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
    // Walk the ancestors from the parent folder up to the root ".".
    std::string_view rest = path;
    while (true) {
      auto slash = rest.rfind('/');
      std::string ancestor = slash == std::string_view::npos ? "." : std::string(rest.substr(0, slash));
      if (auto it = out.find(ancestor); it != out.end()) {
        std::string_view rel = ancestor == "." ? path : path.substr(ancestor.size() + 1);
        it->second.addRaw(std::string(kind) + std::string(rel));
      }
      if (ancestor == ".") break;
      rest = rest.substr(0, slash);
    }
  }
  return out;
}

}  // namespace tallyvane::mhl
