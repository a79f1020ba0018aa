#include "mhl/dirhash.h"

#include <fmt/format.h>

#include "mhl/relpath.h"

namespace tallyvane::mhl {
namespace {

std::string_view BaseName(std::string_view rel) {
  auto slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

}  // namespace

base::Result<std::map<std::string, dirHashRecord>> computeDirHashes(
    const scan& s, const FileValues& values,
    const std::function<std::vector<Format>(const std::string&)>& formats_for) {
  std::map<std::string, dirHashRecord> out;
  std::vector<uint8_t> named;  // one child's name and structure hash, reused
  for (const auto& dir : s.Dirs) {
    dirHashRecord rec;
    for (const Format& f : formats_for(dir.Rel)) {
      std::vector<std::string> content, structure;
      bool complete = true;
      content.reserve(dir.Children.size());
      structure.reserve(dir.Children.size());
      for (const auto& child : dir.Children) {
        const std::string* content_value = nullptr;
        const std::string* structure_value = nullptr;
        if (s.fileAt.contains(child)) {
          auto it = values.find(child);
          if (it == values.end()) {
            complete = false;
            break;
          }
          auto value = it->second.find(f);
          if (value == it->second.end()) {
            complete = false;
            break;
          }
          content_value = structure_value = &value->second;
        } else {
          auto it = out.find(child);
          if (it == out.end()) {
            complete = false;
            break;
          }
          auto c = it->second.Content.find(f);
          auto st = it->second.Structure.find(f);
          if (c == it->second.Content.end() || st == it->second.Structure.end()) {
            complete = false;
            break;
          }
          content_value = &c->second;
          structure_value = &st->second;
        }
        auto decoded = f.Decode(*structure_value);
        if (!decoded) return base::Fail(base::Error::Wrap(child, decoded.error()));
        content.push_back(*content_value);
        std::string_view name = BaseName(child);
        named.assign(name.begin(), name.end());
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
