/*
 * Estimates, before copying, whether each destination can take a plan. preflight turns a plan into
 * a PreflightPlan of plain strings; RunPreflight examines the destinations one by one (volume
 * space, bytes still needed for what is not there yet, a create-and-remove probe, the FAT file
 * size limit), then groups them by volume id to compare their combined needs with the free space.
 * Problems are collected in report order: space, then unwritable destinations, then FAT. Each
 * destination's Problem keeps the first one that reached it. Notes record what could not be
 * checked, and the context is checked for cancellation before each destination and each item.
 */
#include "transfer/preflight.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/format.h"
#include "platform/fs.h"
#include "safeio/tempfile.h"
#include "transfer/plan.h"

namespace tallyvane::transfer {
namespace {

namespace fs = std::filesystem;

// Used when the volume reports a cluster size below 1.
constexpr int64_t kAssumedCluster = 4096;
// Allowances for the MHL records, added only when WriteMHL is set: one per new file, one per
// source.
constexpr int64_t kMHLPerFile = 1024;
constexpr int64_t kMHLPerSource = 256 * 1024;
// A file larger than this on a FAT volume is reported as too large.
constexpr int64_t kFATLargestFile = 4'294'967'295;

// What one destination found before the volumes are compared.
struct Finding {
  DestinationSpace space;
  platform::VolumeInfo volume;
  // Empty unless the volume is FAT and at least one new file is too large.
  std::string fat_problem;
};

std::string DisplayPath(const std::string& top, const std::string& rel) {
  // The source root item has no Rel and is shown as its top name alone.
  return rel.empty() ? top : top + "/" + rel;
}

fs::path DestPath(const std::string& dest, const PreflightItem& item) {
  fs::path p = fs::path(dest) / item.TopName;
  if (!item.Rel.empty()) p /= item.Rel;
  return p;
}

// Lstat, so a link already at the target counts as present without being followed.
bool ExistsNoFollow(const fs::path& p) { return platform::Lstat(p).has_value(); }

// Gives one SourcePlan per source in request order, then adds up folder-free items by their
// SourceRoot; items of an unknown root are ignored, and a repeated source string gets the counts
// on its first entry only.
std::vector<SourcePlan> PlanSources(const PreflightPlan& plan) {
  std::vector<SourcePlan> out;
  std::map<std::string, size_t> index;
  for (const auto& src : plan.Sources) {
    SourcePlan sp;
    sp.Source = src;
    if (auto it = plan.TopNames.find(src); it != plan.TopNames.end()) sp.Folder = it->second;
    // Unreadable counts are keyed by top name, so the lookup uses the folder just found.
    if (auto it = plan.Unreadable.find(sp.Folder); it != plan.Unreadable.end()) {
      sp.Unreadable = it->second;
    }
    index.emplace(src, out.size());
    out.push_back(std::move(sp));
  }
  for (const auto& item : plan.Items) {
    if (item.Dir) continue;
    auto it = index.find(item.SourceRoot);
    if (it == index.end()) continue;
    out[it->second].Files++;
    out[it->second].Bytes += item.Size;
  }
  return out;
}

// Steps for one destination: its volume, what it needs, the probe.
base::Result<Finding> Examine(const base::Context& ctx, const PreflightPlan& plan,
                              const std::string& dest, std::vector<std::string>& notes) {
  Finding f;
  f.space.Root = dest;
  auto volume = volumeSpace(dest);
  if (volume) {
    f.volume = *volume;
    // A negative free size means the volume did not report one; the space check skips it later.
    if (f.volume.free < 0) {
      notes.push_back(
          fmt::format("the free space on {} is not known, so it was not checked", dest));
    }
  } else {
    // Case matters on Linux, so the exact path stands for a volume of its own.
    f.volume = platform::VolumeInfo{.id = dest, .root = dest, .free = -1, .total = -1};
    notes.push_back(
        fmt::format("the free space on {} could not be read ({}), so it was not checked", dest,
                    volume.error().Message()));
  }
  // For example, a reported cluster of 0 becomes 4096.
  const int64_t cluster = f.volume.cluster < 1 ? kAssumedCluster : f.volume.cluster;
  f.space.VolumeRoot = f.volume.root;
  f.space.FreeBytes = f.volume.free;
  f.space.TotalBytes = f.volume.total;
  f.space.FileSystem = f.volume.file_system;
  const bool fat = IsFAT(f.volume.file_system);

  std::vector<TooLarge> too_large;
  // The last folder found missing on the destination, below its root:
  // nothing beneath it can be there, so a fresh destination costs one
  // look-up per source rather than one per file.
  std::string missing;
  for (const auto& item : plan.Items) {
    if (auto st = ctx.Check(); !st) return base::Fail(st.error());
    const std::string below = DisplayPath(item.TopName, item.Rel);
    // With missing "A001/CLIP", "A001/CLIP/C001.MOV" is beneath it, while "A001/CLIPS" is not,
    // because the next character must be '/'.
    const bool beneathMissing = !missing.empty() && below.size() > missing.size() &&
                                below.starts_with(missing) && below[missing.size()] == '/';
    // Anything beneath a missing folder is taken as absent without a look-up.
    const bool exists = !beneathMissing && ExistsNoFollow(DestPath(dest, item));
    if (item.Dir) {
      if (!exists) {
        // Each folder still to be made is charged one cluster.
        f.space.NeededBytes += cluster;
        // Only a folder that was itself looked up becomes the new marker, so the marker stays at
        // the highest absent folder.
        if (!beneathMissing) missing = below;
      }
      continue;
    }
    if (exists) {
      // Files already there are counted but add no needed bytes.
      f.space.ExistingFiles++;
      continue;
    }
    f.space.NewFiles++;
    // Rounded to whole clusters: a 5-byte file costs 4096 bytes with the assumed cluster.
    f.space.NeededBytes += RoundUp(item.Size, cluster);
    if (plan.WriteMHL) f.space.NeededBytes += kMHLPerFile;
    // Only new files are checked against the FAT limit.
    if (fat && item.Size > kFATLargestFile) {
      too_large.push_back({DisplayPath(item.TopName, item.Rel), item.Size});
    }
  }
  if (plan.WriteMHL)
    f.space.NeededBytes += kMHLPerSource * static_cast<int64_t>(plan.Sources.size());

  // The probe runs even when space will fall short, so every problem is reported in one pass.
  auto probe = ProbeWritable(dest);
  f.space.Writable = probe.writable;
  f.space.Problem = probe.problem;
  if (!too_large.empty()) f.fat_problem = FatProblem(dest, too_large, f.volume);
  return f;
}

// One problem per volume whose free space is below what its destinations
// need together.
void CheckSpace(std::vector<Finding>& findings, std::vector<std::string>& problems) {
  std::vector<std::string> order;
  std::map<std::string, std::vector<size_t>> groups;
  for (size_t i = 0; i < findings.size(); ++i) {
    // try_emplace tells a new volume id apart from a repeat, and order keeps ids in the order
    // destinations were given.
    auto [it, fresh] = groups.try_emplace(findings[i].volume.id);
    if (fresh) order.push_back(findings[i].volume.id);
    it->second.push_back(i);
  }
  for (const auto& id : order) {
    const auto& members = groups[id];
    int64_t sum = 0;
    for (size_t i : members) {
      for (size_t j : members) {
        // Each destination lists the others that share its volume.
        if (j != i) findings[i].space.SameVolumeAs.push_back(findings[j].space.Root);
      }
      sum += findings[i].space.NeededBytes;
    }
    const auto& first = findings[members.front()];
    // Every member shares the volume id, so the first one's free size stands for all.
    const int64_t free = first.volume.free;
    // Unknown free space is skipped; needing exactly the free size still passes.
    if (free < 0 || free >= sum) continue;
    std::string problem;
    if (members.size() == 1) {
      problem = fmt::format("{} needs {} but only {} is free on {} ({} short)", first.space.Root,
                            FormatBytes(sum), FormatBytes(free), first.volume.root,
                            FormatBytes(sum - free));
    } else {
      std::vector<std::string> roots;
      for (size_t i : members) roots.push_back(findings[i].space.Root);
      problem = fmt::format(
          "{} are on the same volume ({}) and together need {}, but only {} is "
          "free ({} short)",
          JoinAnd(roots), first.volume.root, FormatBytes(sum), FormatBytes(free),
          FormatBytes(sum - free));
    }
    problems.push_back(problem);
    for (size_t i : members) {
      // A probe problem set earlier is kept; the space problem only fills an empty slot.
      if (findings[i].space.Problem.empty()) findings[i].space.Problem = problem;
    }
  }
}

}  // namespace

// Held as a variable of function type, so the lookup can be swapped for another.
VolumeSpaceFunc volumeSpace = [](const fs::path& p) { return platform::LookupVolumeSpace(p); };

base::Result<PreflightReport> RunPreflight(const base::Context& ctx, const PreflightPlan& plan) {
  PreflightReport report;
  report.Files = plan.Files;
  report.Bytes = plan.Total;
  report.Sources = PlanSources(plan);

  std::vector<Finding> findings;
  for (const auto& dest : plan.Dests) {
    if (auto st = ctx.Check(); !st) return base::Fail(st.error());
    auto f = Examine(ctx, plan, dest, report.Notes);
    if (!f) return base::Fail(f.error());
    findings.push_back(std::move(*f));
  }

  CheckSpace(findings, report.Problems);
  for (const auto& f : findings) {
    // Unwritable destinations carry the probe's message, set in Examine.
    if (!f.space.Writable) report.Problems.push_back(f.space.Problem);
  }
  for (auto& f : findings) {
    if (f.fat_problem.empty()) continue;
    report.Problems.push_back(f.fat_problem);
    // The FAT problem is listed in report order but stays secondary on a destination that already
    // has a problem.
    if (f.space.Problem.empty()) f.space.Problem = f.fat_problem;
  }
  for (auto& f : findings) report.Destinations.push_back(std::move(f.space));
  // OK only when no step recorded a problem; notes do not count against it.
  report.OK = report.Problems.empty();
  return report;
}

// Paths become strings here; each item's root and top name come from its own accessors.
base::Result<PreflightReport> preflight(const base::Context& ctx, const plan& p) {
  PreflightPlan view;
  for (const auto& src : p.sources) view.Sources.push_back(src.string());
  for (const auto& dest : p.dests) view.Dests.push_back(dest.string());
  for (const auto& [src, name] : p.topNames) view.TopNames[src.string()] = name;
  view.Items.reserve(p.items.size());
  for (const auto& it : p.items) {
    view.Items.push_back({.SourceRoot = it.srcRoot().string(),
                          .TopName = it.topName(),
                          .Rel = it.rel,
                          .Size = it.size,
                          .Dir = it.dir});
  }
  view.Files = p.files;
  view.Total = p.total;
  for (const auto& [name, count] : p.unreadable) view.Unreadable[name] = count;
  view.WriteMHL = p.request.WriteMHL;
  return RunPreflight(ctx, view);
}

base::Result<PreflightReport> Preflight(const base::Context& ctx, const Request& request) {
  auto p = makePlan(ctx, request);
  if (!p) return base::Fail(p.error());
  // Planning errors, refusals included, are returned as they are.
  return preflight(ctx, *p);
}

std::string FormatBytes(int64_t n) { return base::FormatBinaryBytes(n); }

// For example, {"a", "b", "c"} becomes "a, b and c"; a single item is returned alone, and an empty
// list gives "".
std::string JoinAnd(const std::vector<std::string>& items) {
  if (items.empty()) return "";
  std::string out = items.front();
  for (size_t i = 1; i < items.size(); ++i) {
    out += (i + 1 == items.size()) ? " and " : ", ";
    out += items[i];
  }
  return out;
}

int64_t RoundUp(int64_t size, int64_t cluster) {
  // A size of zero or less, or a cluster of 1 or less, is returned unchanged; otherwise 4097 with
  // cluster 4096 gives 8192.
  if (size <= 0 || cluster <= 1) return size;
  return (size + cluster - 1) / cluster * cluster;
}

bool IsFAT(std::string_view file_system) {
  const std::string up = [&] {
    std::string s(file_system);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  // Case is ignored, but only these four names match, so "exFAT" does not count as FAT.
  return up == "FAT" || up == "FAT12" || up == "FAT16" || up == "FAT32";
}

ProbeResult ProbeWritable(const std::string& destination) {
  auto cannot_write = [&](const base::Error& e) {
    return ProbeResult{false, fmt::format("{} cannot be written to: {}", destination, e.Message())};
  };
  // The name comes first so that a failure to open the folder can be reported under the probe's
  // own path.
  auto first = safeio::NewTempName(safeio::kProbeTemp);
  if (!first) return cannot_write(first.error());
  auto dir = platform::OpenFolder(destination);
  if (!dir) {
    // Named as the probe file, which is what could not be made there.
    const std::string probe = (fs::path(destination) / *first).string();
    return cannot_write(base::MakePathError("open", probe, dir.error().Errno()));
  }
  // A probe of a run that was killed is removed here; one whose run still
  // holds it is that run's to remove.
  safeio::RemoveStaleTemps(*dir);
  std::optional<std::string> unused = std::move(*first);
  // The first call uses the name already made; any further call, when CreateTemp needs another
  // name, makes a fresh one.
  auto next_name = [&]() -> base::Result<std::string> {
    if (!unused) return safeio::NewTempName(safeio::kProbeTemp);
    std::string name = std::move(*unused);
    unused.reset();
    return name;
  };
  // The file keeps its bits as created: FAT and exFAT drives refuse most
  // changes, and nothing is ever written to it.
  auto held = safeio::CreateTemp(*dir, next_name, 0600, safeio::TempBits::kAsCreated);
  if (!held) return cannot_write(held.error());
  // The close result is checked only after the unlink, so the probe is removed even when closing
  // fails.
  auto closed = held->file.Close();
  // Removed while still locked, so no clean-up takes it in between.
  auto removed = platform::UnlinkAt(*dir, held->name);
  if (!closed) return cannot_write(closed.error());
  // Failing to remove is reported on its own, since a copy that fails verification must be
  // deletable.
  if (!removed) {
    return {false, fmt::format("{} does not allow files to be removed ({}); Tallyvane must be able "
                               "to delete a copy that fails verification",
                               destination, removed.error().Message())};
  }
  return {true, ""};
}

std::string FatProblem(const std::string& destination, const std::vector<TooLarge>& items,
                       const platform::VolumeInfo& volume) {
  std::vector<TooLarge> sorted = items;
  // Largest first; the sort is stable, so equal sizes keep their walk order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TooLarge& a, const TooLarge& b) { return a.size > b.size; });
  std::vector<std::string> described;
  // At most three files are named.
  for (size_t i = 0; i < sorted.size() && i < 3; ++i) {
    described.push_back(fmt::format("{} ({})", sorted[i].path, FormatBytes(sorted[i].size)));
  }
  std::string middle;
  // The wording depends on the count: one file, two or three listed in full, or more with the
  // first three named as examples.
  if (sorted.size() == 1) {
    middle = described.front() + " is too big";
  } else if (sorted.size() <= 3) {
    middle = fmt::format("{} files are too big: {}", sorted.size(), JoinAnd(described));
  } else {
    middle = fmt::format("{} files are too big, including {}", sorted.size(), JoinAnd(described));
  }
  std::string fs_name = volume.file_system;
  // Upper-cased for the message, for example "vfat" becomes "VFAT".
  for (char& c : fs_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return fmt::format(
      "{} is on a {} drive ({}), which cannot hold files of 4 GB or larger. {}. "
      "Reformat the drive as exFAT or NTFS, or choose another backup drive",
      destination, fs_name, volume.root, middle);
}

}  // namespace tallyvane::transfer
