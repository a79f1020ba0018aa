#include "transfer/plan.h"

#include <fmt/format.h>

#include <set>
#include <system_error>

#include "base/format.h"
#include "mhl/format.h"
#include "platform/files.h"
#include "platform/fs.h"
#include "transfer/paths.h"
#include "transfer/walk.h"

namespace tallyvane::transfer {

namespace fs = std::filesystem;

namespace {

std::string InsideSource(const fs::path& dest, const fs::path& source) {
  return fmt::format("destination {} is inside source {}; choose a folder outside the source",
                     dest.string(), source.string());
}

std::string OnTopOfSource(const fs::path& dest, const fs::path& source, const fs::path& target) {
  return fmt::format(
      "destination {} would put the copy on top of the source {} (it would be written to {}); "
      "choose a different destination folder",
      dest.string(), source.string(), target.string());
}

// True when `path` or one of its parents is the object `folder` describes:
// containment seen through case-insensitive file systems and bind mounts,
// where the texts differ.
bool WithinByIdentity(const fs::path& path, const platform::FileInfo& folder) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return false;
  for (fs::path p = resolved;; p = p.parent_path()) {
    auto info = platform::Stat(p);
    if (info && platform::SameFile(*info, folder)) return true;
    if (p == p.parent_path()) return false;
  }
}

// True when `dest` or one of its parents is a folder of the source's tree:
// a bind mount of a folder inside the source has its own path, and ".."
// from it leads back to the mount point, so only the identities of the
// source's own folders can show it. Links inside the source are not
// followed, as the copy does not follow them.
bool MountedFromInside(const fs::path& dest, const fs::path& source) {
  std::error_code ec;
  fs::path resolved = fs::canonical(dest, ec);
  if (ec) return false;
  std::set<std::pair<uint64_t, uint64_t>> ancestors;
  for (fs::path p = resolved;; p = p.parent_path()) {
    if (auto info = platform::Stat(p)) ancestors.insert({info->device, info->inode});
    if (p == p.parent_path()) break;
  }
  auto top = platform::Stat(source);
  if (!top || !top->IsFolder()) return false;
  std::vector<fs::path> todo = {source};
  while (!todo.empty()) {
    fs::path folder = std::move(todo.back());
    todo.pop_back();
    auto info = folder == source ? top : platform::Lstat(folder);
    if (!info || !info->IsFolder()) continue;
    if (ancestors.contains({info->device, info->inode})) return true;
    // Only the kinds of the entries matter here, which the listing itself
    // gives: a card of many files costs no look-up per file.
    auto dir = platform::OpenFolder(folder);
    if (!dir) continue;
    auto entries = platform::ReadFolderEntries(*dir);
    if (!entries) continue;
    for (const platform::FolderEntry& e : *entries) {
      if (e.folder) todo.push_back(folder / e.name);
    }
  }
  return false;
}

// Makes every destination absolute and refuses one listed twice or not an
// existing folder. Two names differing only in letter case are two folders;
// the same folder reached twice (through a link or a second mount) is one,
// known by its identity.
base::Status CheckDestinations(const Request& request, plan& p) {
  std::vector<platform::FileInfo> seen;
  for (const std::string& text : request.Destinations) {
    auto dest = absolutePath(text);
    if (!dest) return base::Fail(MakeRequestError(dest.error()));
    auto twice = [&] {
      return base::Fail(badRequest(fmt::format("destination {} is listed twice", dest->string())));
    };
    if (std::find(p.dests.begin(), p.dests.end(), *dest) != p.dests.end()) return twice();
    auto info = platform::Stat(*dest);
    if (!info || !info->IsFolder()) {
      return base::Fail(
          badRequest(fmt::format("destination {} is not an existing folder", dest->string())));
    }
    for (const platform::FileInfo& other : seen) {
      if (platform::SameFile(other, *info)) return twice();
    }
    seen.push_back(*info);
    p.dests.push_back(*dest);
  }
  return {};
}

base::Status NameSourcesByOwnName(plan& p) {
  std::map<std::string, fs::path> owners;
  for (const fs::path& src : p.sources) {
    std::string name = sourceTopName(src, volumeLabel);
    if (auto it = owners.find(name); it != owners.end()) {
      return base::Fail(
          badRequest(fmt::format("{} and {} would both be copied as {}", it->second.string(),
                                 src.string(), base::Quote(name))));
    }
    owners.emplace(name, src);
    p.topNames[src] = name;
  }
  return p.checkOverlaps();
}

// Names every source by the request's naming: file sources keep their base
// name, folder sources get the template's name. The result holds one
// FolderName per listing, in order.
base::Result<std::vector<FolderName>> NameSourcesByTemplate(
    plan& p, const std::vector<sourceListing>& listings) {
  const Naming& naming = *p.request.Naming;
  std::vector<FolderName> folders(listings.size());
  std::set<std::string> taken;
  for (size_t i = 0; i < listings.size(); ++i) {
    const sourceListing& l = listings[i];
    if (!l.single) continue;
    std::string name = l.src.filename().string();
    if (!taken.insert(name).second) {
      return base::Fail(fmt::format("two sources would both be copied as {}", base::Quote(name)));
    }
    p.topNames[l.src] = name;
    folders[i] = {l.src.string(), name, 0, {}};
  }
  for (size_t i = 0; i < listings.size(); ++i) {
    const sourceListing& l = listings[i];
    if (l.single) continue;
    auto folder = resolveFolderName(
        sourceTopName(l.src, volumeLabel), p.dests, taken,
        [&](const fs::path& existing) { return l.matches(existing); }, naming.Template, naming.Reel,
        naming.Card, naming.Date, naming.Counter, naming.OnConflict);
    if (!folder) return base::Fail(base::Error::Wrap(l.src.string(), folder.error()));
    folder->Source = l.src.string();
    taken.insert(folder->Name);
    p.topNames[l.src] = folder->Name;
    folders[i] = std::move(*folder);
  }
  if (auto st = p.checkOverlaps(); !st) return base::Fail(st.error());
  return folders;
}

void AddListing(plan& p, sourceListing&& l, FolderName folder) {
  const std::string top = folder.Name;
  p.folders.push_back(std::move(folder));
  auto named = std::make_shared<const sourceRoot>(sourceRoot{l.src, top});
  p.items.reserve(p.items.size() + l.items.size());
  for (item& it : l.items) {
    it.root = named;
    p.items.push_back(std::move(it));
  }
  l.items = {};
  for (const Issue& issue : l.issues) {
    std::string path = issue.Path.empty() ? top : top + "/" + issue.Path;
    // A name that is not UTF-8 cannot stand in a report as it is, and
    // replacing its bad bytes would name another file: it is quoted.
    if (!base::ValidUTF8(path)) path = base::Quote(path);
    p.issues.push_back({std::move(path), issue.Destination, issue.Problem});
  }
  for (const std::string& s : l.skipped) p.skipped.push_back(top + "/" + s);
  p.unreadable[top] += l.unreadable;
  p.files += l.files;
  p.total += l.bytes;
}

}  // namespace

base::Status checkOverlap(const fs::path& source, const fs::path& dest,
                          const std::string& topName) {
  fs::path target = dest / topName;
  if (within(dest, source)) return base::Fail(InsideSource(dest, source));
  if (within(target, source) || within(source, target)) {
    return base::Fail(OnTopOfSource(dest, source, target));
  }
  std::error_code src_ec, dest_ec;
  fs::path rs = fs::canonical(source, src_ec);
  fs::path rd = fs::canonical(dest, dest_ec);
  if (!src_ec && !dest_ec) {
    if (within(rd, rs)) return base::Fail(InsideSource(dest, source));
    if (within(rd / topName, rs) || within(rs, rd / topName)) {
      return base::Fail(OnTopOfSource(dest, source, target));
    }
  }
  auto source_info = platform::Stat(source);
  if (!source_info) return {};
  if (WithinByIdentity(dest, *source_info)) return base::Fail(InsideSource(dest, source));
  if (MountedFromInside(dest, source)) return base::Fail(InsideSource(dest, source));
  auto target_info = platform::Stat(target);
  if (target_info && WithinByIdentity(source, *target_info)) {
    return base::Fail(OnTopOfSource(dest, source, target));
  }
  return {};
}

base::Status plan::checkOverlaps() const {
  for (const fs::path& dest : dests) {
    for (const fs::path& src : sources) {
      if (auto st = checkOverlap(src, dest, topNames.at(src)); !st) {
        return base::Fail(MakeRequestError(st.error()));
      }
    }
  }
  return {};
}

base::Result<plan> makePlan(const base::Context& ctx, const Request& request) {
  if (request.Sources.empty()) {
    return base::Fail(badRequest("choose at least one source file or folder"));
  }
  if (request.Destinations.empty()) {
    return base::Fail(badRequest("choose at least one destination folder"));
  }
  if (request.Destinations.size() > 4) {
    return base::Fail(badRequest("choose up to four destinations"));
  }
  plan p;
  p.request = request;
  p.algorithms =
      request.Algorithms.empty() ? std::vector<hash::Algorithm>{"xxh64"} : request.Algorithms;
  for (const hash::Algorithm& a : p.algorithms) {
    if (auto [format, ok] = mhl::FormatForAlgorithm(a); ok) p.mhlFormats.push_back(format);
  }
  if (request.WriteMHL && p.mhlFormats.empty()) {
    return base::Fail(
        badRequest("ASC MHL needs xxh64, xxh3, xxh128, md5 or sha1; add one of them"));
  }
  for (const std::string& text : request.Sources) {
    auto src = absolutePath(text);
    if (!src) return base::Fail(MakeRequestError(src.error()));
    p.sources.push_back(*src);
  }
  if (auto st = CheckDestinations(request, p); !st) return base::Fail(st.error());
  if (!request.Naming) {
    if (auto st = NameSourcesByOwnName(p); !st) return base::Fail(st.error());
  }
  std::vector<sourceListing> listings;
  for (const fs::path& src : p.sources) {
    auto listing = walkSource(ctx, src);
    if (!listing) return base::Fail(listing.error());
    listings.push_back(std::move(*listing));
  }
  std::vector<FolderName> folders;
  if (request.Naming) {
    auto named = NameSourcesByTemplate(p, listings);
    if (!named) return base::Fail(named.error());
    folders = std::move(*named);
  } else {
    for (const sourceListing& l : listings) {
      folders.push_back({l.src.string(), p.topNames.at(l.src), 0, {}});
    }
  }
  for (size_t i = 0; i < listings.size(); ++i) {
    AddListing(p, std::move(listings[i]), std::move(folders[i]));
  }
  return p;
}

}  // namespace tallyvane::transfer
