#include "mhl/dirhash.h"

#include <algorithm>
#include <array>
#include <cstring>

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
// Appends the bytes to `out`.
base::Status DecodeOnto(const Format& f, std::string_view text, std::vector<uint8_t>& out) {
  static constexpr auto kNibble = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<int8_t>(c);
    for (int c = 0; c < 6; ++c) {
      t['a' + c] = static_cast<int8_t>(10 + c);
      t['A' + c] = static_cast<int8_t>(10 + c);
    }
    return t;
  }();
  if (text.size() % 2 == 0 && f.str() != "c4") {
    const size_t start = out.size();
    out.resize(start + text.size() / 2);
    bool ok = true;
    for (size_t i = 0; i < text.size() / 2; ++i) {
      int hi = kNibble[static_cast<uint8_t>(text[2 * i])];
      int lo = kNibble[static_cast<uint8_t>(text[2 * i + 1])];
      ok &= (hi | lo) >= 0;
      out[start + i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    if (ok) return {};
    out.resize(start);
  }
  auto bytes = f.Decode(text);
  if (!bytes) return std::unexpected(bytes.error());
  out.insert(out.end(), bytes->begin(), bytes->end());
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
  // per file: each child's content value (its text, by which the list is
  // sorted, and where its bytes lie in content_bytes), the structure value
  // being hashed and the children's structure digests one after another.
  struct value {
    std::string_view text;
    size_t at = 0;
    size_t size = 0;
  };
  std::vector<value> content;
  std::vector<uint8_t> content_bytes, structure_bytes, digests;
  std::vector<size_t> order;
  for (size_t d = 0; d < s.Dirs.size(); ++d) {
    const scannedDir& dir = s.Dirs[d];
    dirHashRecord rec;
    for (const Format& f : formats_for(dir.Rel)) {
      auto hasher = f.newHasher();
      content.clear();
      content_bytes.clear();
      digests.clear();
      size_t digest_size = 0;
      bool complete = true;
      for (const scannedChild& child : dir.Children) {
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
        structure_bytes.clear();
        if (auto st = DecodeOnto(f, *structure_value, structure_bytes); !st) {
          return base::Fail(base::Error::Wrap(rel, st.error()));
        }
        const size_t at = content_bytes.size();
        if (content_value == structure_value) {
          content_bytes.insert(content_bytes.end(), structure_bytes.begin(), structure_bytes.end());
        } else if (auto st = DecodeOnto(f, *content_value, content_bytes); !st) {
          return std::unexpected(st.error());
        }
        content.push_back({*content_value, at, content_bytes.size() - at});
        hasher->Reset();
        hasher->Write(BaseName(rel));
        hasher->Write(structure_bytes);
        const std::vector<uint8_t> digest = hasher->Sum();
        digest_size = digest.size();
        digests.insert(digests.end(), digest.begin(), digest.end());
      }
      if (!complete) continue;
      // Both lists are hashed in the byte order of their recorded texts,
      // whatever the order of the names. A format's texts all have one
      // length and keep the order of the digests they encode (hexadecimal,
      // or C4's base-58 digits in ascending character order), so the
      // structure digests are sorted as bytes without being written out.
      std::sort(content.begin(), content.end(),
                [](const value& a, const value& b) { return a.text < b.text; });
      hasher->Reset();
      for (const value& v : content) {
        hasher->Write(std::span<const uint8_t>(content_bytes.data() + v.at, v.size));
      }
      rec.Content[f] = f.Encode(hasher->Sum());
      order.resize(dir.Children.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::memcmp(digests.data() + a * digest_size, digests.data() + b * digest_size,
                           digest_size) < 0;
      });
      hasher->Reset();
      for (size_t i : order) {
        hasher->Write(std::span<const uint8_t>(digests.data() + i * digest_size, digest_size));
      }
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
