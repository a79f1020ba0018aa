#include "mhl/dirhash.h"

#include <algorithm>

#include <fmt/format.h>

#include "mhl/relpath.h"

namespace tallyvane::mhl {
namespace {

std::string_view BaseName(std::string_view rel) {
  auto slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

// Format::Decode into a buffer kept across values: the hexadecimal formats
// are read in place, anything else (or a value that needs trimming or holds
// a bad character) goes through Format::Decode for its exact bytes or error.
base::Status DecodeInto(const Format& f, std::string_view text, std::vector<uint8_t>& out) {
  if (text.size() % 2 == 0 && f.str() != "c4") {
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    out.resize(text.size() / 2);
    bool ok = true;
    for (size_t i = 0; ok && i < out.size(); ++i) {
      int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
      ok = hi >= 0 && lo >= 0;
      out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    if (ok) return {};
  }
  auto bytes = f.Decode(text);
  if (!bytes) return std::unexpected(bytes.error());
  out = std::move(*bytes);
  return {};
}

// The child's value as the list of its folder records it, or nullptr.
const std::string* ValueOf(const std::map<Format, std::string>& m, const Format& f) {
  auto it = m.find(f);
  return it == m.end() ? nullptr : &it->second;
}

}  // namespace

base::Result<std::vector<dirHashRecord>> computeDirHashes(
    const scan& s, const FileValueAt& values,
    const std::function<std::vector<Format>(const std::string&)>& formats_for) {
  std::vector<dirHashRecord> out(s.Dirs.size());
  // Kept across folders, so that a folder of many files allocates nothing
  // per file but its children's structure values.
  std::vector<std::string_view> content;
  // A child's structure value: its text (the list is sorted by it) and the
  // digest bytes the text encodes.
  struct named {
    std::string text;
    std::vector<uint8_t> digest;
  };
  std::vector<named> structure;
  std::vector<const named*> sorted;
  std::vector<uint8_t> bytes;
  for (size_t d = 0; d < s.Dirs.size(); ++d) {
    const scannedDir& dir = s.Dirs[d];
    dirHashRecord rec;
    for (const Format& f : formats_for(dir.Rel)) {
      auto hasher = f.newHasher();
      content.clear();
      if (structure.size() < dir.Children.size()) structure.resize(dir.Children.size());
      bool complete = true;
      for (size_t c = 0; c < dir.Children.size(); ++c) {
        const scannedChild& child = dir.Children[c];
        const std::string* content_value = nullptr;
        const std::string* structure_value = nullptr;
        if (!child.Folder) {
          content_value = structure_value = values(child.Index, f);
        } else {
          const dirHashRecord& below = out[child.Index];
          content_value = ValueOf(below.Content, f);
          structure_value = ValueOf(below.Structure, f);
        }
        if (!content_value || !structure_value) {
          complete = false;
          break;
        }
        const std::string& rel = s.relOf(child);
        if (auto st = DecodeInto(f, *structure_value, bytes); !st) {
          return base::Fail(base::Error::Wrap(rel, st.error()));
        }
        content.push_back(*content_value);
        hasher->Reset();
        hasher->Write(BaseName(rel));
        hasher->Write(bytes);
        structure[c].digest = hasher->Sum();
        structure[c].text = f.Encode(structure[c].digest);
      }
      if (!complete) continue;
      // Both lists are hashed in the byte order of their texts, whatever
      // the order of the names.
      std::sort(content.begin(), content.end());
      hasher->Reset();
      for (std::string_view value : content) {
        if (auto st = DecodeInto(f, value, bytes); !st) return std::unexpected(st.error());
        hasher->Write(bytes);
      }
      rec.Content[f] = f.Encode(hasher->Sum());
      sorted.clear();
      for (size_t c = 0; c < dir.Children.size(); ++c) sorted.push_back(&structure[c]);
      std::sort(sorted.begin(), sorted.end(),
                [](const named* a, const named* b) { return a->text < b->text; });
      hasher->Reset();
      for (const named* value : sorted) hasher->Write(value->digest);
      rec.Structure[f] = f.Encode(hasher->Sum());
    }
    out[d] = std::move(rec);
  }
  return out;
}

base::Result<std::map<std::string, dirHashRecord>> computeDirHashes(
    const scan& s, const FileValues& values,
    const std::function<std::vector<Format>(const std::string&)>& formats_for) {
  auto hashes = computeDirHashes(
      s,
      [&](size_t i, const Format& f) -> const std::string* {
        auto it = values.find(s.Files[i].Rel);
        return it == values.end() ? nullptr : ValueOf(it->second, f);
      },
      formats_for);
  if (!hashes) return std::unexpected(hashes.error());
  std::map<std::string, dirHashRecord> out;
  for (size_t d = 0; d < s.Dirs.size(); ++d) out[s.Dirs[d].Rel] = std::move((*hashes)[d]);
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
