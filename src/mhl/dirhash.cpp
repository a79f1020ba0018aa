#include "mhl/dirhash.h"

#include <fmt/format.h>

#include "mhl/relpath.h"

namespace tallyvane::mhl {
namespace {

std::string BaseName(const std::string& rel) {
  auto slash = rel.rfind('/');
  return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

}  // namespace

base::Result<std::map<std::string, dirHashRecord>> computeDirHashes(
    const scan& s, const FileValues& values,
    const std::function<std::vector<Format>(const std::string&)>& formats_for) {
  std::map<std::string, dirHashRecord> out;
  for (const auto& dir : s.Dirs) {
    dirHashRecord rec;
    for (const Format& f : formats_for(dir.Rel)) {
      std::vector<std::string> content, structure;
      bool complete = true;
      for (const auto& child : dir.Children) {
        std::string content_value, structure_value;
        if (s.fileAt.contains(child)) {
          auto it = values.find(child);
          if (it == values.end() || !it->second.contains(f)) {
            complete = false;
            break;
          }
          content_value = structure_value = it->second.at(f);
        } else {
          auto it = out.find(child);
          if (it == out.end() || !it->second.Content.contains(f) ||
              !it->second.Structure.contains(f)) {
            complete = false;
            break;
          }
          content_value = it->second.Content.at(f);
          structure_value = it->second.Structure.at(f);
        }
        auto decoded = f.Decode(structure_value);
        if (!decoded) return base::Fail(base::Error::Wrap(child, decoded.error()));
        content.push_back(content_value);
        std::string name = BaseName(child);
        std::vector<uint8_t> named(name.begin(), name.end());
        named.insert(named.end(), decoded->begin(), decoded->end());
        structure.push_back(f.hashBytes(std::span<const uint8_t>(named)));
      }
      if (!complete) continue;
      auto c = f.hashOfHashList(content);
      if (!c) return std::unexpected(c.error());
      auto st = f.hashOfHashList(structure);
      if (!st) return std::unexpected(st.error());
      rec.Content[f] = *c;
      rec.Structure[f] = *st;
    }
    out[dir.Rel] = std::move(rec);
  }
  return out;
}

entryList diskEntries(const scan& s) {
  entryList l;
  for (const auto& f : s.Files) l.addFile(f.Rel);
  for (const auto& d : s.Dirs) l.addDir(d.Rel);
  return l;
}

std::optional<entryList> recordedEntries(const scan& s, const History& h, const genRecord& g,
                                         entryMemo& memo) {
  if (auto it = memo.find(&g); it != memo.end()) return it->second;
  memo[&g] = std::nullopt;
  entryList l;
  for (const auto& f : g.files) l.addFile(f);
  for (const auto& [d, rec] : g.dirs) {
    if (d != ".") l.addDir(d);
  }
  for (const auto& ref : g.refs) {
    auto split = splitReference(ref.Path);
    if (!split) return std::nullopt;
    std::string at = JoinRel(h.Rel, split->folder);
    auto hit = s.historyAt.find(at);
    if (hit == s.historyAt.end()) return std::nullopt;
    const History& nested = *hit->second;
    const genRecord* target = nullptr;
    for (const auto& r : nested.gens) {
      if (r.File == split->name) target = &r;
    }
    if (!target) return std::nullopt;
    auto sub = recordedEntries(s, nested, *target, memo);
    if (!sub) return std::nullopt;
    l.addDir(split->folder);
    for (const auto& e : sub->entries()) {
      std::string kind = e.substr(0, 2);
      std::string path = e.substr(2);
      l.addRaw(kind + JoinRel(split->folder, path));
    }
  }
  memo[&g] = l;
  return l;
}

}  // namespace tallyvane::mhl
