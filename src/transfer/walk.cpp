#include "transfer/walk.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/fs.h"
#include "safeio/temp_names.h"
#include "transfer/paths.h"

namespace tallyvane::transfer {

namespace fs = std::filesystem;

namespace {

fs::file_type TypeOf(const platform::FileInfo& info) {
  if (info.IsFolder()) return fs::file_type::directory;
  if (info.IsRegular()) return fs::file_type::regular;
  if (info.IsLink()) return fs::file_type::symlink;
  return fs::file_type::unknown;
}

}  // namespace

std::function<base::Result<std::vector<FolderEntry>>(const fs::path&)> readFolder =
    [](const fs::path& folder) -> base::Result<std::vector<FolderEntry>> {
  auto listed = platform::ListFolder(folder);
  if (!listed) return base::Fail(listed.error());
  std::vector<FolderEntry> entries;
  entries.reserve(listed->size());
  for (auto& e : *listed) entries.push_back({std::move(e.name), TypeOf(e.info), e.info});
  return entries;
};

std::function<base::Result<std::vector<FolderEntry>>(const fs::path&)> readFolderKinds =
    [](const fs::path& folder) -> base::Result<std::vector<FolderEntry>> {
  auto dir = platform::OpenFolder(folder);
  if (!dir) return base::Fail(dir.error());
  auto listed = platform::ReadFolderEntries(*dir);
  if (!listed) return base::Fail(listed.error());
  std::vector<FolderEntry> entries;
  entries.reserve(listed->size());
  for (auto& e : *listed) {
    const fs::file_type type = e.folder    ? fs::file_type::directory
                               : e.regular ? fs::file_type::regular
                                           : fs::file_type::unknown;
    entries.push_back({std::move(e.name), type, std::nullopt});
  }
  return entries;
};

base::Result<std::vector<FolderEntry>> readFolderSorted(const fs::path& folder) {
  auto entries = readFolder(folder);
  if (entries) {
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  }
  return entries;
}

namespace {

constexpr std::string_view kUnreadable = "cannot be read, so it was not copied: ";
constexpr std::string_view kNotUTF8 = "file name is not valid UTF-8";

// Names that cannot be carried faithfully into reports and manifests are
// shown with replacement characters and left out.
std::string Printable(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    auto [r, n] = base::DecodeRune(text, i);
    base::AppendRune(out, r);
    i += n;
  }
  return out;
}

class Walker {
 public:
  Walker(const base::Context& ctx, sourceListing& out, dev_t device)
      : ctx_(ctx), out_(out), device_(device) {}

  base::Status Folder(const fs::path& abs, const std::string& rel) {
    auto entries = readFolderSorted(abs);
    if (!entries) return Unreadable(rel, std::string(kUnreadable) + entries.error().Message());
    for (const FolderEntry& entry : *entries) {
      if (auto st = ctx_.Check(); !st) return st;
      std::string entry_rel = rel.empty() ? entry.name : rel + "/" + entry.name;
      if (auto st = Entry(abs / entry.name, entry_rel, entry); !st) return st;
    }
    return {};
  }

 private:
  base::Status Entry(const fs::path& abs, const std::string& rel, const FolderEntry& entry) {
    fs::file_type type = entry.type;
    if (type == fs::file_type::unknown && !entry.info) {
      // The listing did not say what the entry is: ask for it.
      auto info = platform::Lstat(abs);
      if (!info) return Unreadable(rel, std::string(kUnreadable) + info.error().Message());
      type = TypeOf(*info);
    }
    bool is_dir = type == fs::file_type::directory;
    if (is_dir && isVolumeSystemFolder(out_.src, abs)) {
      return Skip(rel, "Windows system folder at the drive root");
    }
    if (!is_dir && type != fs::file_type::regular) return Skip(rel, "link or special file");
    if (!base::ValidUTF8(abs.filename().string())) {
      // The exact bytes: the plan names the entry quoted, so it can never
      // be taken for a valid twin whose name holds U+FFFD.
      return Unreadable(rel, std::string(kNotUTF8));
    }
    // The listing's own lstat, taken beneath the open folder, when it has
    // one; a card of many small files then costs one look-up per name.
    auto info = entry.info ? base::Result<platform::FileInfo>(*entry.info) : platform::Lstat(abs);
    if (!info) return Unreadable(rel, std::string(kUnreadable) + info.error().Message());
    if (is_dir) {
      if (!info->IsFolder()) return Skip(rel, "not a regular file");
      // Another file system mounted below the source is not part of it.
      if (info->device != device_) return Skip(rel, "link or special file");
      out_.items.push_back({out_.root, rel, 0, info->mtime, /*dir=*/true, info->mode & 0777});
      return Folder(abs, rel);
    }
    if (!info->IsRegular() || isRedirect(*info)) return Skip(rel, "not a regular file");
    if (IsPartialName(abs.filename().string())) return Skip(rel, "unfinished Tallyvane copy");
    // A killed run's temporary file, as checksum lists and ASC MHL
    // generations leave it out: copied, it would be missing from the card
    // the moment the next run tidied it away.
    if (safeio::IsOwnWorkName(abs.filename().string())) {
      return Skip(rel, "unfinished Tallyvane file");
    }
    out_.items.push_back({out_.root, rel, info->size, info->mtime, false});
    out_.files++;
    out_.bytes += info->size;
    return {};
  }

  base::Status Skip(const std::string& rel, std::string_view reason) {
    out_.skipped.push_back(Printable(rel) + " (" + std::string(reason) + ")");
    return {};
  }

  base::Status Unreadable(std::string rel, std::string problem) {
    out_.issues.push_back({std::move(rel), "", std::move(problem)});
    out_.unreadable++;
    return {};
  }

  const base::Context& ctx_;
  sourceListing& out_;
  dev_t device_;
};

}  // namespace

bool isRedirect(const platform::FileInfo& info) { return info.IsLink(); }

fs::path item::abs() const { return rel.empty() ? root->path : root->path / rel; }

fs::path item::destPath(const fs::path& dest) const {
  fs::path p = dest / root->topName;
  if (!rel.empty()) p /= rel;
  return p;
}

std::string item::displayPath() const {
  return rel.empty() ? root->topName : root->topName + "/" + rel;
}

base::Result<sourceListing> walkSource(const base::Context& ctx, const fs::path& src) {
  auto info = platform::Lstat(src);
  if (!info) return base::Fail(info.error());
  sourceListing out;
  out.src = src;
  out.root = std::make_shared<const sourceRoot>(sourceRoot{src, ""});
  if (info->IsRegular()) {
    out.single = true;
    out.items.push_back({out.root, "", info->size, info->mtime, false});
    out.files = 1;
    out.bytes = info->size;
    return out;
  }
  if (!info->IsFolder()) return base::Fail(src.string() + " is not a regular file or folder");
  out.items.push_back({out.root, "", 0, info->mtime, true, info->mode & 0777});
  Walker walker(ctx, out, info->device);
  if (auto st = walker.Folder(src, ""); !st) return base::Fail(st.error());
  return out;
}

namespace {

// Walks `folder` in lexical order and calls `visit` for every file (links
// and special entries included) with its path relative to the first folder; stops at
// the first false. Returns false when a folder cannot be listed.
bool VisitFiles(const fs::path& folder, const std::string& rel,
                const std::function<bool(const fs::path&, const std::string&)>& visit) {
  auto entries = readFolderSorted(folder);
  if (!entries) return false;
  for (const FolderEntry& entry : *entries) {
    std::string entry_rel = rel.empty() ? entry.name : rel + "/" + entry.name;
    if (entry.type == fs::file_type::directory) {
      // The ASC MHL history of a continued folder is not compared.
      if (rel.empty() && entry.name == "ascmhl") continue;
      if (!VisitFiles(folder / entry.name, entry_rel, visit)) return false;
    } else if (!visit(folder / entry.name, entry_rel)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool sourceListing::matches(const fs::path& existing) const {
  std::map<std::string, int64_t> exact;
  std::multimap<std::string, int64_t> folded;
  for (const item& it : items) {
    if (it.dir) continue;
    exact.emplace(it.rel, it.size);
    folded.emplace(lowerText(it.rel), it.size);
  }
  return VisitFiles(existing, "", [&](const fs::path& abs, const std::string& rel) {
    if (safeio::IsOwnWorkName(abs.filename().string())) return true;
    auto info = platform::Lstat(abs);
    if (!info || !info->IsRegular()) return false;
    if (auto e = exact.find(rel); e != exact.end()) return e->second == info->size;
    // A destination that ignores letter case may show a name in another case.
    auto [lo, hi] = folded.equal_range(lowerText(rel));
    return std::any_of(lo, hi, [&](const auto& kv) { return kv.second == info->size; });
  });
}

}  // namespace tallyvane::transfer
