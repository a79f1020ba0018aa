/*
 * Loads an ASC MHL history folder into a History. It lists the generation files on disk, reads the
 * chain (with any pending write taken into account) and cross-checks the two, recording most
 * disagreements as texts in ChainIssues rather than failing the load. The generations to load are
 * sorted by sequence number, then each is read, checked against its C4, parsed and applied in that
 * order, so later generations build on the file records of earlier ones. Ignore patterns from all
 * generations are merged before the matcher is built.
 */
#include "mhl/history.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "base/format.h"
#include "mhl/relpath.h"
#include "mhl/text.h"
#include "mhl/lock.h"
#include "platform/fs.h"
#include "safeio/stable.h"

namespace tallyvane::mhl {
namespace {

namespace fs = std::filesystem;
using base::Quote;

constexpr std::string_view kChain = "ascmhl_chain.xml";

std::string Trimmed(std::string_view s) { return std::string(base::TrimSpace(s)); }

struct genFile {
  int64_t seq = 0;
  std::string name;
  std::string c4;
};

// Generation files on disk: regular entries named like a generation, not
// resource-fork files, numbered by their leading digits.
base::Result<std::vector<genFile>> ListGenerationFiles(const fs::path& dir) {
  std::vector<genFile> out;
  auto entries = platform::ListFolder(dir);
  if (!entries) return base::Fail(entries.error());
  for (const auto& [name, info] : *entries) {
    if (name.starts_with("._")) continue;
    auto n = generationNameSequence(name);
    if (!n || info.IsFolder()) continue;
    // A link to a folder is passed over like the folder itself.
    if (info.IsLink()) {
      // A link whose target cannot be stat'ed is kept, so reading it later reports the problem.
      if (auto target = platform::Stat(dir / name); target && target->IsFolder()) continue;
    }
    // c4 stays empty because a file found on disk has no recorded C4 to check against.
    out.push_back({*n, name, ""});
  }
  return out;
}

// Walks the chain's entries, collecting issues; returns the generations to load.
std::vector<genFile> FromChain(const xmlChain& chain, const std::vector<genFile>& on_disk,
                               std::vector<std::string>& issues) {
  // An entry is dropped with an issue if its sequence number does not parse, repeats one already
  // seen (the first entry keeps it) or has an unsafe path. A dropped entry's file is not marked
  // listed, so if that file exists it is also reported as unlisted. Entries with a mismatched name
  // or no C4 are reported but still loaded.
  std::vector<genFile> load;
  std::set<int64_t> seen;
  std::set<std::string> listed;
  for (const auto& entry : chain.Lists) {
    std::string path = Trimmed(entry.Path);
    std::string seq_text = Trimmed(entry.Sequence);
    auto n = parseDecimal(seq_text);
    if (!n) {
      issues.push_back(fmt::format("{} lists {} with an invalid sequence number {}", kChain,
                                   Quote(path), Quote(entry.Sequence)));
      continue;
    }
    if (!seen.insert(*n).second) {
      issues.push_back(fmt::format("{} lists sequence number {} more than once", kChain, *n));
      continue;
    }
    if (path.empty() || path.find_first_of("/\\") != std::string::npos || path == "." ||
        path == "..") {
      issues.push_back(fmt::format("generation {} has an unsafe path {}", *n, Quote(entry.Path)));
      continue;
    }
    listed.insert(path);
    if (auto m = generationNameSequence(path)) {
      if (*m != *n) {
        issues.push_back(
            fmt::format("generation {} is stored as {}, whose number does not match", *n, path));
      }
    } else {
      issues.push_back(
          fmt::format("generation {} ({}) is not named like an ASC MHL generation", *n, path));
    }
    std::string c4 = Trimmed(entry.C4);
    if (c4.empty()) {
      issues.push_back(fmt::format("generation {} ({}) has no C4 in {}, so it cannot be checked",
                                   *n, path, kChain));
    }
    load.push_back({*n, path, c4});
  }
  // seen is ordered, so this checks that the numbers are exactly 1 to N. For example, 1, 2, 4
  // fails at the third number, which should be 3, and a single issue lists every number found.
  std::vector<int64_t> numbers(seen.begin(), seen.end());
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (numbers[i] != static_cast<int64_t>(i + 1)) {
      std::vector<std::string> texts;
      for (auto v : numbers) texts.push_back(std::to_string(v));
      issues.push_back(fmt::format("{} sequence numbers do not run 1, 2, 3... (found {})", kChain,
                                   base::FormatList(texts)));
      break;
    }
  }
  for (const auto& g : on_disk) {
    if (!listed.contains(g.name)) {
      issues.push_back(fmt::format("generation file {} is not listed in {}", g.name, kChain));
    }
  }
  return load;
}

std::string ReadErrorText(const base::Error& e) { return e.Message(); }

}  // namespace

std::string History::prefix(const std::string& path) const { return JoinRel(Rel, path); }

// Any Stat error counts as no history.
bool HasHistory(const fs::path& folder) {
  auto st = platform::Stat(folder / kHistoryFolder);
  return st && st->IsFolder();
}

base::Result<std::unique_ptr<History>> LoadHistory(const fs::path& folder) {
  std::error_code ec;
  fs::path abs = fs::absolute(folder, ec);
  if (ec) return base::Fail(base::MakePathError("abs", folder.string(), ec.value()));
  return loadHistory(abs.lexically_normal().string(), ".");
}

base::Result<std::unique_ptr<History>> loadHistory(const std::string& root, const std::string& rel) {
  auto h = std::make_unique<History>();
  h->Root = root;
  h->Rel = rel;
  fs::path dir = fs::path(root) / kHistoryFolder;

  auto st = platform::Stat(dir);
  if (!st) {
    // A missing history folder is not an error: the History stays empty, with a matcher built from
    // ReadHistoryIgnorePatterns alone. Any other Stat failure is returned.
    if (st.error().Errno() != ENOENT) return std::unexpected(st.error());
    h->matcher = buildIgnoreMatcher(ReadHistoryIgnorePatterns(), {});
    return h;
  }
  if (!st->IsFolder()) return base::Fail(dir.string() + " is not a folder");

  auto on_disk = ListGenerationFiles(dir);
  if (!on_disk) return std::unexpected(on_disk.error());

  // The chain as it will be once an interrupted write is completed.
  auto chain_read = safeio::ReadFileShared(dir / kChain);
  // The flag says whether a pending chain text replaces what was read; otherwise the read result,
  // error included, is used.
  auto pending = chainWithPending(dir, chain_read);
  base::Result<std::string> chain_text =
      pending.second ? base::Result<std::string>(pending.first) : chain_read;

  std::vector<genFile> load;
  // With no chain, or a chain that does not parse, every generation file on disk is loaded without
  // a C4, so no C4 check happens. A read error other than a missing file ends the load.
  if (!chain_text) {
    if (chain_text.error().Errno() != ENOENT) return std::unexpected(chain_text.error());
    if (!on_disk->empty()) {
      h->ChainIssues.push_back(
          "ascmhl_chain.xml is missing; generations could not be checked against the chain");
    }
    load = *on_disk;
  } else if (auto chain = parseChain(*chain_text); !chain) {
    h->ChainIssues.push_back(chain.error().Message());
    load = *on_disk;
  } else {
    load = FromChain(*chain, *on_disk, h->ChainIssues);
  }
  // The sort is stable, so entries with equal numbers keep their order in load.
  std::stable_sort(load.begin(), load.end(),
                   [](const genFile& a, const genFile& b) { return a.seq < b.seq; });

  for (const auto& g : load) {
    auto bytes = safeio::ReadFileShared(dir / g.name);
    if (!bytes) {
      if (bytes.error().Errno() == ENOENT) {
        h->ChainIssues.push_back(
            fmt::format("generation {} ({}) is listed in {} but missing", g.seq, g.name, kChain));
      } else {
        h->ChainIssues.push_back(fmt::format("generation {} ({}) cannot be read: {}", g.seq, g.name,
                                             ReadErrorText(bytes.error())));
      }
      continue;
    }
    // A changed file is reported but still parsed and applied.
    if (!g.c4.empty() && C4OfBytes(*bytes) != g.c4) {
      h->ChainIssues.push_back(fmt::format(
          "generation {} ({}) was changed after it was recorded in the chain", g.seq, g.name));
    }
    auto parsed = parseHashList(*bytes);
    if (!parsed) {
      h->ChainIssues.push_back(
          fmt::format("generation {} ({}): {}", g.seq, g.name, parsed.error().Message()));
      continue;
    }
    for (const auto& p : parsed->Process.IgnorePatterns) {
      if (std::find(h->Ignore.begin(), h->Ignore.end(), p) == h->Ignore.end()) h->Ignore.push_back(p);
    }
    GenerationInfo info{g.seq,
                        g.name,
                        Trimmed(parsed->Creator.CreationDate),
                        Trimmed(parsed->Creator.Tool),
                        Trimmed(parsed->Process.Process),
                        static_cast<int64_t>(parsed->Files.size()),
                        ""};
    h->Generations.push_back(info);
    // Generations are applied in sequence order because each one updates Files, which later
    // generations use for renames and earlier values.
    h->gens.push_back(h->applyGeneration(g.seq, g.name, *parsed));
  }
  // Only nested histories tag their generations; the top history leaves History empty.
  if (rel != ".") {
    for (auto& info : h->Generations) info.History = rel;
  }
  h->matcher = buildIgnoreMatcher(ReadHistoryIgnorePatterns(), h->Ignore);
  return h;
}

genRecord History::applyGeneration(int64_t n, const std::string& file, const xmlHashList& parsed) {
  genRecord rec;
  rec.Seq = n;
  rec.File = file;
  auto unusable = [&](std::string_view what, std::string_view path) {
    ChainIssues.push_back(fmt::format("generation {} ({}) has a {} with an unusable path {}", n,
                                      file, what, Quote(base::TrimSpace(path))));
  };

  // Folder renames are applied before this generation's file entries, so those entries see keys
  // under the new name. For example, with previous path "A" and path "B", "A/x.mov" moves to
  // "B/x.mov". If a record already exists at the target, it stays and the moved one is dropped.
  for (const auto& d : parsed.Dirs) {
    std::string path = cleanRel(d.Path.Value);
    if (path.empty()) {
      unusable("directory hash", d.Path.Value);
      continue;
    }
    std::string prev = cleanRel(d.PreviousPath);
    if (!prev.empty() && prev != path) {
      // The folder was renamed: move what was recorded below its old name.
      std::string old_prefix = prev + "/";
      std::vector<std::string> keys;
      for (const auto& [k, v] : Files) {
        if (k.starts_with(old_prefix)) keys.push_back(k);
      }
      for (const auto& k : keys) {
        std::string target = path + "/" + k.substr(old_prefix.size());
        auto node = Files.extract(k);
        if (!Files.contains(target)) {
          node.key() = target;
          Files.insert(std::move(node));
        }
      }
    }
    rec.dirs[path] = dirHashRecord{dirValues(d.Content.Values), dirValues(d.Structure.Values)};
  }
  // The root hash is stored under "." and replaces any folder entry recorded with that path.
  if (parsed.Process.RootHash) {
    rec.dirs["."] = dirHashRecord{dirValues(parsed.Process.RootHash->Content.Values),
                                  dirValues(parsed.Process.RootHash->Structure.Values)};
  }
  for (const auto& r : parsed.References) {
    rec.refs.push_back({Trimmed(r.Path), Trimmed(r.C4)});
  }
  for (const auto& f : parsed.Files) {
    std::string p = cleanRel(f.Path.Value);
    if (p.empty()) {
      unusable("hash", f.Path.Value);
      continue;
    }
    rec.files.insert(p);
    std::string prev_text = Trimmed(f.PreviousPath);
    // A previous path moves the old record to p before the values are added. As with folders, an
    // existing record at p wins and the old one is dropped.
    if (!prev_text.empty()) {
      std::string q = cleanRel(prev_text);
      if (q.empty()) {
        unusable("previousPath", f.PreviousPath);
      } else if (q != p && Files.contains(q)) {
        auto node = Files.extract(q);
        if (!Files.contains(p)) {
          node.key() = p;
          Files.insert(std::move(node));
        }
      }
    }
    // A recorded file counts as recorded even when none of its values is in
    // a format this engine can compute, so verification reports it as
    // unverifiable instead of passing it as a file nobody recorded.
    auto& records = Files[p];
    for (const auto& v : f.Values) {
      Format format(v.XMLName);
      // Elements whose name is not a known format are passed over.
      if (!format.valid()) continue;
      std::string value = Trimmed(v.Value);
      std::string action = Trimmed(v.Action);
      if (action.empty()) action = "original";
      auto it = records.find(format);
      // A new value is stored when none exists for the format or the stored one failed. A failed
      // value never replaces a stored one, and otherwise the stored value is kept and a differing
      // value reported. For example, generation 1 failed then generation 2 verified stores
      // generation 2's value.
      if (it != records.end() && action == "failed") continue;
      if (it != records.end() && it->second.Action != "failed") {
        // Comparison uses the format's own equality, so differences in hex case or surrounding
        // blanks raise no issue.
        if (!format.equal(value, it->second.Value)) {
          ChainIssues.push_back(fmt::format(
              "generation {} ({}) records {} {} {} for {}, but generation {} recorded {}", n, file,
              action, format.str(), value, p, it->second.Generation, it->second.Value));
        }
        continue;
      }
      records[format] = Recorded{value, action, n};
    }
  }
  return rec;
}

}  // namespace tallyvane::mhl
