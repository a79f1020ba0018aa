/*
 * Walks a folder tree through folder handles and later reopens any of its folders the same way.
 * Walk opens the top folder as folder 0 and calls List. List sorts each folder's entries by name,
 * records the entries that are not folders as files, and recurses depth-first into each subfolder
 * through a handle opened beneath its parent. Each recorded folder keeps its parent's index, so
 * Open can rebuild the chain of names down from the top. Open reuses the handles of the previous
 * chain that it kept in open_.
 */
#include "cli/folder_tree.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/fs.h"

namespace tallyvane::cli {
namespace {

// Go's filepath.Join: the joined path, cleaned.
std::string JoinClean(const std::string& dir, const std::string& name) {
  // lexically_normal can leave a trailing separator, for example "a/b/.." becomes "a/"; the loop
  // strips it but keeps a lone "/".
  std::string joined = (std::filesystem::path(dir) / name).lexically_normal().string();
  while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  return joined;
}

// The system error of `err` with `path` as the caller knows it.
base::Error AtPath(const std::string& op, const std::string& path, const base::Error& err) {
  // An error without an errno falls back to EIO, so the result is always a path error naming `op`
  // and `path`.
  return base::MakePathError(op, path, err.Errno() != 0 ? err.Errno() : EIO);
}

}  // namespace

base::Result<FolderTree> FolderTree::Walk(const std::string& dir) {
  FolderTree tree;
  auto top = platform::OpenFolder(dir);
  if (!top) return base::Fail(AtPath("open", dir, top.error()));
  tree.top_ = std::move(*top);
  // Folder 0 has an empty name and is its own parent; Open stops at index 0, so this
  // self-reference is never followed.
  tree.folders_.push_back({0, "", dir});
  if (auto st = tree.List(tree.top_, 0); !st) return base::Fail(st.error());
  return tree;
}

base::Status FolderTree::List(const platform::File& handle, size_t index) {
  auto entries = platform::ReadFolderEntries(handle);
  if (!entries) return base::Fail(AtPath("open", folders_[index].path, entries.error()));
  // Subfolders are entered at their place in this order, so "a/deep/y.mov" comes before "a/x.mov".
  std::sort(entries->begin(), entries->end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  for (auto& entry : *entries) {
    std::string path = JoinClean(folders_[index].path, entry.name);
    if (!entry.folder) {
      files_.push_back({index, std::move(entry.name), std::move(path)});
      continue;
    }
    // The subfolder is opened by name beneath the current handle and closed when this call
    // returns; Open reopens it later.
    auto sub = platform::OpenFolderAt(handle, entry.name);
    if (!sub) return base::Fail(AtPath("open", path, sub.error()));
    // The folder is recorded before the recursion, so folders_.size() - 1 is its index and becomes
    // the parent of its own entries.
    folders_.push_back({index, std::move(entry.name), std::move(path)});
    if (auto st = List(*sub, folders_.size() - 1); !st) return st;
  }
  return {};
}

base::Result<const platform::File*> FolderTree::Open(size_t folder) {
  if (folder == 0) return &top_;
  std::vector<size_t> chain;  // from just below the top down to `folder`
  // Builds the chain bottom-up by parent links, then reverses it. Example with folders a(1),
  // deep(2) under a, and b(3): Open(2) gives the chain [1, 2].
  for (size_t f = folder; f != 0; f = folders_[f].parent) chain.push_back(f);
  std::reverse(chain.begin(), chain.end());
  size_t keep = 0;
  while (keep < open_.size() && keep < chain.size() && open_[keep].first == chain[keep]) ++keep;
  // Dropping the handles past the prefix closes them, so no more handles are held than the tree is
  // deep.
  open_.resize(keep);
  for (size_t i = keep; i < chain.size(); ++i) {
    const platform::File& parent = i == 0 ? top_ : open_.back().second;
    const Folder& f = folders_[chain[i]];
    auto sub = platform::OpenFolderAt(parent, f.name);
    if (!sub) return base::Fail(AtPath("open", f.path, sub.error()));
    open_.emplace_back(chain[i], std::move(*sub));
  }
  // The pointer refers into open_, so the next Open may destroy or move it; use it before calling
  // Open again.
  return &open_.back().second;
}

}  // namespace tallyvane::cli
