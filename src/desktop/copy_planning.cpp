/*
 * Turns the page's copy plan into transfer requests and answers the page's planning questions:
 * which drives may be offered as backups, which folder name each source will get on each
 * destination, and whether the whole plan would run. The folder preview asks the transfer engine's
 * naming twice per folder source, once with no destinations for the wanted name and once with the
 * real ones, then marks names that an earlier entry in the queue already holds. CheckCopy refuses
 * missing or file destinations first, then runs the engine's preflight card by card on the
 * requests from transferRequests, sums each destination's needs and compares them with free space
 * per volume, grouping destinations by device number.
 */
#include "desktop/copy_planning.h"

#include <filesystem>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "archive/texts.h"
#include "base/format.h"
#include "base/version.h"
#include "hash/algorithm.h"
#include "platform/files.h"
#include "transfer/paths.h"
#include "transfer/preflight.h"

namespace tallyvane::desktop {

namespace fs = std::filesystem;

// Used twice: describeDesktopDrives shows it only when the drive has no other reason to be
// refused, and CheckCopy puts it on each destination whose SystemDrive is set.
const std::string_view kSystemDriveNote =
    "This is the drive Linux runs from. A copy here shares space with Linux and goes with this "
    "computer if it fails, so it is not offered as a backup drive. You can still choose a folder "
    "on it.";

namespace {

// Sizes in the texts the page shows: steps of 1000, as the page and the
// Archive's own sentences write them, so one screen never mixes two systems.
std::string pageBytes(int64_t n) { return archive::formatBytes(n); }

std::string trimmed(std::string_view s) { return std::string(base::TrimSpace(s)); }

// Lexically clean, without a trailing separator (the root keeps its own).
std::string cleanPath(std::string_view text) {
  // lexically_normal keeps a trailing separator as an empty last element, so "/mnt/b/" stays
  // "/mnt/b/" and the loop strips it to "/mnt/b"; "/" is kept because its size is 1, and an empty
  // input normalizes to "" and becomes ".".
  fs::path p = fs::path(std::string(text)).lexically_normal();
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  // Cleaning after the join means "/mnt/b/" plus "A001" gives "/mnt/b/A001", the same text the
  // engine's paths are compared with.
  return cleanPath((fs::path(std::string(dir)) / std::string(name)).string());
}

std::string joinWith(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// A linear scan keeps first-seen order, so a sentence that several cards or destinations produce
// is listed once, where it first appeared.
void addOnce(std::vector<std::string>& list, std::string text) {
  for (const std::string& s : list) {
    if (s == text) return;
  }
  list.push_back(std::move(text));
}

// The device of `path`, or of its nearest existing parent.
std::optional<uint64_t> deviceOf(const fs::path& path) {
  // The path is made absolute against the working directory, then walked up one parent at a time
  // until Stat succeeds. A destination folder not yet created, such as "/mnt/b/new/sub" with only
  // "/mnt/b" present, reports the device of "/mnt/b".
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  p = p.lexically_normal();
  for (;;) {
    if (auto info = platform::Stat(p)) return info->device;
    // Reaching the root without a successful Stat ends the walk with no device.
    if (!p.has_relative_path()) return std::nullopt;
    fs::path parent = p.parent_path();
    // Guards against a parent that equals the path, which would otherwise loop forever.
    if (parent == p) return std::nullopt;
    p = parent;
  }
}

// What lies at `path`, not following a link: yes, no, or the look-up failed.
enum class Presence { kAbsent, kPresent, kUnknown };
Presence presenceAt(const std::string& path) {
  // Lstat does not follow links, so a link whose target is gone still counts as present. ENOTDIR
  // means a parent component is a file, so nothing can be at the path; any other failure, such as
  // a denied permission, is unknown.
  auto info = platform::Lstat(path);
  if (info) return Presence::kPresent;
  return info.error().Errno() == ENOENT || info.error().Errno() == ENOTDIR ? Presence::kAbsent
                                                                          : Presence::kUnknown;
}

// Why `root` cannot take a copy, in the words the dry run uses; empty for a
// folder. A root that is not there is named only when `missingToo` is set:
// the copy engine's naming takes it for an empty drive, but it looks up a
// name under a file (or under a root it cannot reach) as taken, and would
// give up after trying every counter for the wrong reason.
std::string destinationProblem(const std::string& root, bool missingToo) {
  // Stat follows links, so a link to a folder is accepted as a folder.
  auto info = platform::Stat(root);
  if (info && info->IsFolder()) return {};
  // Only ENOENT is excused in the preview; any other lookup failure, a denied permission included,
  // still yields the "cannot be found" sentence.
  if (!info && !missingToo && info.error().Errno() == ENOENT) return {};
  // Something that is there but is not a folder is a wrong choice, not an
  // unplugged drive.
  if (info) {
    return fmt::format(
        "{} is a file, not a folder. Choose a folder or drive as the backup destination.", root);
  }
  return fmt::format(
      "{} cannot be found. Check that the drive is connected, or choose another folder.", root);
}

FolderPreview previewFolder(const base::Context& ctx, const std::string& source,
                            const std::vector<std::string>& destinations,
                            const transfer::Naming& naming) {
  // Steps run in order and each failure returns at once: read the source, refuse bad destinations,
  // handle a single file, then resolve the folder name.
  FolderPreview f;
  f.Source = source;
  auto info = platform::Stat(source);
  // An unreadable source yields a preview with only Source and Error set and no destination
  // entries.
  if (!info) {
    f.Error = "This card or folder cannot be read: " + info.error().Message();
    return f;
  }
  // Every refused destination is collected, so one Error lists them all, joined by a space, and
  // the preview shows no names at all.
  std::vector<std::string> refused;
  for (const std::string& d : destinations) {
    std::string problem = destinationProblem(d, /*missingToo=*/false);
    if (!problem.empty()) refused.push_back(std::move(problem));
  }
  if (!refused.empty()) {
    f.Error = joinWith(refused, " ");
    return f;
  }
  // A single file is copied under its own name, so the naming template is not used and Name equals
  // Wanted.
  if (info->IsRegular()) {
    f.SingleFile = true;
    // cleanPath strips a trailing separator first so filename() is not empty.
    f.Name = fs::path(cleanPath(source)).filename().string();
    f.Wanted = f.Name;
    for (const std::string& d : destinations) {
      FolderAtDestination at{d, joinPath(d, f.Name), "new", ""};
      // Only a confirmed presence gives "exists"; a lookup that fails for another reason leaves
      // the entry "new".
      if (presenceAt(at.Path) == Presence::kPresent) {
        at.State = "exists";
        at.Note = "A file with this name is already there. It is compared with the source and "
                  "never replaced.";
      }
      f.Destinations.push_back(std::move(at));
    }
    return f;
  }
  // With no destinations nothing can be taken, so this gives the name the template alone produces,
  // kept as Wanted for the comparison below.
  auto wanted = transfer::ResolveFolderName(ctx, source, {}, naming);
  if (!wanted) {
    f.Error = wanted.error().Message();
    return f;
  }
  f.Wanted = wanted->Name;
  // With the real destinations the engine may pick another name and reports the destinations that
  // hold an earlier copy of this card in Continued.
  auto resolved = transfer::ResolveFolderName(ctx, source, destinations, naming);
  if (!resolved) {
    // On a name conflict the card keeps the wanted name; each destination named in the error is
    // marked "taken" and the others stay "new".
    if (const auto* conflict = resolved.error().As<transfer::NameConflictError>()) {
      f.Name = f.Wanted;
      f.Conflict = fmt::format(
          "A folder named {} is already on {} and holds other files. Tallyvane never mixes two "
          "cards in one folder, so this copy would stop. Change the reel or card name, or the "
          "naming.",
          conflict->Name, joinWith(conflict->Destinations, " and "));
      for (const std::string& d : destinations) {
        FolderAtDestination at{d, joinPath(d, f.Wanted), "new", ""};
        for (const std::string& c : conflict->Destinations) {
          // Both sides go through sameDestinationKey, so "/mnt/b/" in the error matches "/mnt/b"
          // in the plan.
          if (sameDestinationKey(c) == sameDestinationKey(d)) {
            at.State = "taken";
            at.Note = "A folder with this name already holds other files.";
            break;
          }
        }
        f.Destinations.push_back(std::move(at));
      }
      return f;
    }
    f.Error = resolved.error().Message();
    return f;
  }
  f.Name = resolved->Name;
  for (const std::string& d : destinations) {
    FolderAtDestination at{d, joinPath(d, f.Name), "new", ""};
    bool continued = false;
    for (const std::string& c : resolved->Continued) {
      if (sameDestinationKey(c) == sameDestinationKey(d)) continued = true;
    }
    // A continued copy wins over a renaming, so such a destination never shows "renamed".
    if (continued) {
      at.State = "continue";
      at.Note = "An earlier copy of this card is in this folder. Files already there are checked "
                "again, not copied again.";
    } else if (f.Name != f.Wanted) {
      at.State = "renamed";
      // The note depends on why the wanted name was not used here. If it is absent here, another
      // destination took it, and the same changed name is used on every destination.
      switch (presenceAt(joinPath(d, f.Wanted))) {
        case Presence::kAbsent:
          at.Note = fmt::format(
              "{} is taken on another destination, so this card goes into {} on every "
              "destination.",
              f.Wanted, f.Name);
          break;
        case Presence::kPresent:
          at.Note = fmt::format(
              "A folder named {} is already here with other files, so this card goes into {}.",
              f.Wanted, f.Name);
          break;
        case Presence::kUnknown:
          at.Note = fmt::format("{} cannot be checked here, so this card goes into {}.", f.Wanted,
                                f.Name);
          break;
      }
    }
    f.Destinations.push_back(std::move(at));
  }
  return f;
}

}  // namespace

// Trimming first makes " /mnt/b" and "/mnt/b/" compare equal to "/mnt/b".
std::string sameDestinationKey(std::string_view destination) {
  return transfer::cleanAbsolute(fs::path(trimmed(destination))).string();
}

std::vector<std::string> cleanList(const std::vector<std::string>& items) {
  // Blank entries are dropped; order and duplicates are kept.
  std::vector<std::string> out;
  for (const std::string& s : items) {
    std::string t = trimmed(s);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

std::string cardLabel(std::string_view name, const std::vector<std::string>& sources,
                      std::string_view reel, std::string_view card) {
  // The order is name, then card, then reel, so a card name wins over a reel name.
  for (std::string_view s : {name, card, reel}) {
    std::string t = trimmed(s);
    if (!t.empty()) return t;
  }
  std::vector<std::string> cleaned = cleanList(sources);
  if (cleaned.empty()) return "Card";
  // Linux paths have no volume name: a root is called by the path itself.
  std::string path = cleanPath(cleaned.front());
  std::string last = fs::path(path).filename().string();
  if (!last.empty() && last != "." && last != "/") return last;
  return path;
}

transfer::Naming naming(const CopyPlanRequest& plan, const CopyCard& card) {
  transfer::Naming n;
  n.Template = trimmed(plan.Naming.Template);
  // An empty or all-space template becomes "label"; OnConflict keeps the Naming default unless
  // FailOnConflict is set.
  if (n.Template.empty()) n.Template = "label";
  n.Reel = trimmed(card.Reel);
  n.Card = trimmed(card.Card);
  if (plan.Naming.FailOnConflict) n.OnConflict = std::string(transfer::kFail);
  return n;
}

base::Result<std::vector<transfer::Request>> transferRequests(const CopyPlanRequest& plan) {
  // Checked in this order, so a plan with no cards and no destinations reports only the missing
  // cards.
  if (plan.Cards.empty()) return base::Fail("add at least one card or folder to copy");
  std::vector<std::string> destinations = cleanList(plan.Destinations);
  if (destinations.empty()) return base::Fail("choose at least one destination drive or folder");
  std::vector<hash::Algorithm> algorithms;
  for (const std::string& name : cleanList(plan.Algorithms)) {
    // Strict parsing means the first unknown algorithm name fails the whole plan.
    auto a = hash::ParseAlgorithmStrict(name);
    if (!a) return base::Fail(a.error());
    algorithms.push_back(*a);
  }
  std::vector<transfer::Request> requests;
  // Exactly one request per card, at the same index, which CheckCopy relies on when it reads
  // (*requests)[i]; every request shares the same cleaned destinations and algorithms.
  for (size_t i = 0; i < plan.Cards.size(); ++i) {
    const CopyCard& card = plan.Cards[i];
    std::vector<std::string> sources = cleanList(card.Sources);
    // The card number is 1-based: an empty second card reads "card 2 has nothing to copy".
    if (sources.empty()) return base::Fail(fmt::format("card {} has nothing to copy", i + 1));
    transfer::Request r;
    r.ToolVersion = std::string(base::kToolVersion);
    r.Sources = std::move(sources);
    r.Destinations = destinations;
    r.Algorithms = algorithms;
    r.WriteMHL = plan.WriteMHL;
    r.Naming = naming(plan, card);
    requests.push_back(std::move(r));
  }
  return requests;
}

bool onSystemDrive(std::string_view path) {
  std::string t = trimmed(path);
  if (t.empty()) return false;
  // A path that cannot be looked up (a drive that does not answer) is not
  // taken for the system's own.
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(t), ec);
  if (ec) return false;
  // Unlike deviceOf there is no walk to a parent, so a folder not yet created is not on the system
  // drive, and neither is anything when "/" cannot be looked up.
  auto root = platform::Stat("/");
  auto info = platform::Stat(abs);
  return root && info && info->device == root->device;
}

std::vector<DesktopDrive> describeDesktopDrives(const std::vector<transfer::Drive>& drives) {
  std::vector<DesktopDrive> out;
  for (const transfer::Drive& d : drives) {
    // The refusal checks run only for a ready drive, and the first that matches wins: optical,
    // then read-only, then no free space.
    DesktopDrive dd{d, "", false};
    if (d.Ready) {
      if (d.Type == "optical") {
        dd.NotDestination = true;
        dd.DestinationNote =
            "Disc drive: copies cannot be written to it, so it is not offered as a backup.";
      } else if (d.ReadOnly) {
        dd.NotDestination = true;
        dd.DestinationNote = "This drive is read-only, so it is not offered as a backup.";
      } else if (d.FreeBytes == 0) {
        dd.NotDestination = true;
        dd.DestinationNote = "This drive has no free space, so it is not offered as a backup.";
      }
    }
    bool system = d.System || onSystemDrive(d.Root);
    // A system drive is still offered as a destination; its note is shown only when no refusal
    // note was set.
    if (!dd.NotDestination && system) dd.DestinationNote = std::string(kSystemDriveNote);
    // The flag is raised also when only the device comparison found it, so the page sees one
    // answer for both tests.
    if (system) dd.Drive.System = true;
    out.push_back(std::move(dd));
  }
  return out;
}

base::Result<std::vector<DesktopDrive>> ListDrives(const Engines& engines) {
  auto drives = engines.driveList();
  // A failing drive list is passed on unchanged.
  if (!drives) return base::Fail(drives.error());
  return describeDesktopDrives(*drives);
}

std::vector<transfer::NamingPreset> NamingPresets() { return transfer::NamingPresets(); }

FolderNamePreview PreviewFolderNames(const base::Context& ctx, const CopyPlanRequest& plan) {
  FolderNamePreview preview;
  std::vector<std::string> destinations = cleanList(plan.Destinations);
  // Names are compared exactly, as the copy engine compares them: two names
  // that differ only in letter case are two folders on Linux.
  std::map<std::string, std::string> taken;
  for (size_t i = 0; i < plan.Cards.size(); ++i) {
    const CopyCard& card = plan.Cards[i];
    CardPreview cp;
    cp.Index = static_cast<int>(i);
    cp.Name = cardLabel(card.Name, card.Sources, card.Reel, card.Card);
    transfer::Naming n = naming(plan, card);
    for (const std::string& source : cleanList(card.Sources)) {
      FolderPreview f = previewFolder(ctx, source, destinations, n);
      // Only folders whose name resolved cleanly take part; single files, conflicts and errors
      // neither claim a name nor get renamed.
      if (f.Error.empty() && f.Conflict.empty() && !f.SingleFile) {
        // A later entry with a name already claimed is marked "renamed" on every destination. For
        // cards A and B that both resolve "A001", B's entries cite A; two sources of one card that
        // resolve the same name cite that card itself.
        if (auto it = taken.find(f.Name); it != taken.end()) {
          for (FolderAtDestination& at : f.Destinations) {
            at.State = "renamed";
            at.Note = fmt::format(
                "{} in this queue also gets the name {}. Cards are copied one after another, so "
                "this one gets the next free name when its turn comes.",
                it->second, f.Name);
          }
        } else {
          taken.emplace(f.Name, cp.Name);
        }
      }
      cp.Folders.push_back(std::move(f));
    }
    preview.Cards.push_back(std::move(cp));
  }
  return preview;
}

base::Result<CopyCheck> CheckCopy(const Engines& engines, const base::Context& ctx,
                                  const CopyPlanRequest& plan) {
  // A plan that cannot become requests is a failure, not a check with problems.
  auto requests = transferRequests(plan);
  if (!requests) return base::Fail(requests.error());
  CopyCheck check;
  // The same cleanList as transferRequests, so destination k here is destination k in every
  // preflight report.
  for (const std::string& d : cleanList(plan.Destinations)) {
    DestinationCheck dc;
    dc.Root = d;
    dc.SystemDrive = onSystemDrive(d);
    check.Destinations.push_back(std::move(dc));
  }
  bool missing = false;
  // Any missing or wrong destination ends the check here, with OK false and no card run through
  // preflight.
  for (DestinationCheck& dc : check.Destinations) {
    dc.Problem = destinationProblem(dc.Root, /*missingToo=*/true);
    if (dc.Problem.empty()) continue;
    dc.Writable = false;
    addOnce(check.Problems, dc.Problem);
    missing = true;
  }
  if (missing) {
    check.OK = false;
    return check;
  }

  // The first report that covers destination k sets its volume figures; later cards only add their
  // needs and existing files.
  std::vector<bool> known(check.Destinations.size(), false);
  for (size_t i = 0; i < plan.Cards.size(); ++i) {
    const CopyCard& card = plan.Cards[i];
    CardCheck cc;
    cc.Index = static_cast<int>(i);
    cc.Name = cardLabel(card.Name, card.Sources, card.Reel, card.Card);
    auto report = engines.preflight(ctx, (*requests)[i]);
    // A card whose preflight fails is recorded with its error and adds nothing to the totals; the
    // other cards are still checked.
    if (!report) {
      cc.Error = report.error().Message();
      addOnce(check.Problems, fmt::format("{}: {}", cc.Name, cc.Error));
      check.Cards.push_back(std::move(cc));
      continue;
    }
    cc.Files = report->Files;
    cc.Bytes = report->Bytes;
    for (const transfer::SourcePlan& s : report->Sources) {
      cc.Folders.push_back(s.Folder);
      cc.Unreadable += s.Unreadable;
    }
    if (cc.Unreadable > 0) {
      addOnce(check.Notes,
              fmt::format("{}: {} item(s) on the card cannot be read and will not be copied; the "
                          "report will list them.",
                          cc.Name, cc.Unreadable));
    }
    check.Files += cc.Files;
    check.Bytes += cc.Bytes;
    // Bounded by both sizes in case a report lists a different number of destinations.
    for (size_t k = 0; k < report->Destinations.size() && k < check.Destinations.size(); ++k) {
      const transfer::DestinationSpace& space = report->Destinations[k];
      DestinationCheck& dc = check.Destinations[k];
      if (!known[k]) {
        known[k] = true;
        dc.VolumeRoot = space.VolumeRoot;
        dc.FreeBytes = space.FreeBytes;
        dc.TotalBytes = space.TotalBytes;
      }
      dc.NeededBytes += space.NeededBytes;
      dc.ExistingFiles += space.ExistingFiles;
      if (!space.Writable) {
        dc.Writable = false;
        // The destination keeps its first problem; every distinct problem still goes to the plan's
        // list.
        if (dc.Problem.empty()) dc.Problem = space.Problem;
        addOnce(check.Problems, space.Problem);
      }
    }
    for (const std::string& note : report->Notes) addOnce(check.Notes, note);
    check.Cards.push_back(std::move(cc));
  }

  // Destinations on one volume share its free space. The volume is told by
  // the device number, not by how the path is written.
  std::vector<std::string> keys;
  // keys keeps the first-seen order so shortage sentences follow the destination order; the map
  // only collects members.
  std::map<std::string, std::vector<size_t>> groups;
  for (size_t k = 0; k < check.Destinations.size(); ++k) {
    const DestinationCheck& dc = check.Destinations[k];
    std::string key;
    if (auto dev = deviceOf(dc.Root)) {
      key = "dev:" + std::to_string(*dev);
    } else {
      // Without a device the volume root, or the root itself, stands for the volume, so two
      // destinations share a group only if those texts match exactly.
      key = "path:" + (dc.VolumeRoot.empty() ? dc.Root : dc.VolumeRoot);
    }
    if (!groups.contains(key)) keys.push_back(key);
    groups[key].push_back(k);
  }
  const size_t cards = plan.Cards.size();
  std::string subject = cards > 1 ? fmt::format("these {} cards", cards) : "the copy";
  std::string verb = cards > 1 ? "need" : "needs";
  for (const std::string& key : keys) {
    const std::vector<size_t>& members = groups[key];
    const DestinationCheck& first = check.Destinations[members.front()];
    int64_t need = 0;
    for (size_t k : members) need += check.Destinations[k].NeededBytes;
    // The first member's figures stand for the volume. A group is skipped when no report gave its
    // figures, when free space is negative, which the figures use for unknown, or when it is
    // enough.
    if (!known[members.front()] || first.FreeBytes < 0 || first.FreeBytes >= need) continue;
    // For two destinations on one drive needing 40 GB and 30 GB with 50 GB free, need is 70 GB and
    // shortBy is 20 GB; one sentence names both, and both get ShortBytes of 20 GB.
    int64_t shortBy = need - first.FreeBytes;
    std::string text;
    if (members.size() == 1) {
      text = fmt::format("Not enough room on {}: {} {} {} but only {} is free. Free up {} or "
                         "choose another drive.",
                         first.Root, subject, verb, pageBytes(need), pageBytes(first.FreeBytes),
                         pageBytes(shortBy));
    } else {
      std::vector<std::string> roots;
      for (size_t k : members) roots.push_back(check.Destinations[k].Root);
      text = fmt::format(
          "Not enough room on {}: {} are on the same drive and together need {} for {}, but only "
          "{} is free. Free up {} or choose another drive.",
          first.VolumeRoot, joinWith(roots, " and "), pageBytes(need), subject,
          pageBytes(first.FreeBytes), pageBytes(shortBy));
    }
    addOnce(check.Problems, text);
    for (size_t k : members) {
      DestinationCheck& dc = check.Destinations[k];
      dc.ShortBytes = shortBy;
      // A destination that already has a problem keeps it; the shortage sentence is still in the
      // plan's list.
      if (dc.Problem.empty()) dc.Problem = text;
    }
  }
  for (DestinationCheck& dc : check.Destinations) {
    if (dc.SystemDrive) dc.Note = std::string(kSystemDriveNote);
  }
  // Notes never block: the plan is OK only when no problem was recorded.
  check.OK = check.Problems.empty();
  return check;
}

}  // namespace tallyvane::desktop
