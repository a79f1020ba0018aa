#include "platform/folder_chain.h"

#include <cerrno>

namespace tallyvane::platform {
namespace {

// The names of `rel` in order, without empty and "." parts.
std::vector<std::string_view> Names(std::string_view rel) {
  std::vector<std::string_view> out;
  while (!rel.empty()) {
    size_t slash = rel.find('/');
    std::string_view name = rel.substr(0, slash);
    if (!name.empty() && name != ".") out.push_back(name);
    if (slash == std::string_view::npos) break;
    rel.remove_prefix(slash + 1);
  }
  return out;
}

}  // namespace

base::Result<const File*> FolderChain::Open(std::string_view rel) {
  if (!top_) {
    auto top = OpenFolderPath(topPath_);
    if (!top) return std::unexpected(top.error());
    top_ = std::move(*top);
  }
  // A walk asks for the same folder for every file in it.
  if (known_ && rel == last_) return open_.empty() ? &*top_ : &open_.back().second;
  known_ = false;
  const std::vector<std::string_view> names = Names(rel);
  size_t keep = 0;
  while (keep < open_.size() && keep < names.size() && open_[keep].first == names[keep]) ++keep;
  open_.resize(keep);
  for (size_t i = keep; i < names.size(); ++i) {
    const File& parent = i == 0 ? *top_ : open_.back().second;
    std::string name(names[i]);
    // Only ever down: a ".." would lead out of the top folder.
    if (name == "..") {
      return base::Fail(base::MakePathError("open", parent.name() + "/" + name, EINVAL));
    }
    auto sub = OpenFolderPathAt(parent, name);
    if (!sub) return std::unexpected(sub.error());
    open_.emplace_back(std::move(name), std::move(*sub));
  }
  last_.assign(rel);
  known_ = true;
  return open_.empty() ? &*top_ : &open_.back().second;
}

std::pair<std::string_view, std::string_view> SplitFolder(std::string_view rel) {
  size_t slash = rel.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), rel};
  return {rel.substr(0, slash), rel.substr(slash + 1)};
}

}  // namespace tallyvane::platform
