/*
 * Verifies a package in a fixed order. First it indexes the members under lower-case names while
 * applying the name rule; then it reads and strictly decodes inventory.json and checks the header
 * fields and the member count. Finally, for each listed entry, it checks the name, size and digest
 * and hashes the member's bytes again. Progress is written into the caller's VerificationResult as
 * it goes, so a failure keeps the inventory and the counts reached so far.
 */
#include "evidence/verify.h"

#include <map>
#include <set>
#include <vector>

#include "base/format.h"
#include "evidence/names.h"
#include "evidence/zip.h"
#include "hash/algorithm.h"

namespace tallyvane::evidence {
namespace {

const char kInventoryName[] = "inventory.json";
// A member whose recorded size is over 16 MiB is refused before any byte of it is read.
constexpr uint64_t kInventoryLimit = 16 * 1024 * 1024;
constexpr size_t kBlock = size_t{1} << 20;

bool Sha256Text(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    // Hexadecimal digits of either case pass here; the later comparison lower-cases the listed
    // digest.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Reads the open member to its end, handing each block to `sink` and
// looking at the context before every read; stops after `limit` bytes.
template <class Sink>
base::Result<uint64_t> ReadMember(const base::Context& ctx, ZipReader& zip, uint64_t limit,
                                  Sink&& sink) {
  std::vector<uint8_t> buf(kBlock);
  uint64_t total = 0;
  while (total < limit) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    // Each read asks for at most one block and never goes past the limit, so total can reach the
    // limit but never exceed it.
    size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), limit - total));
    auto n = zip.Read(std::span(buf).first(want));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    sink(std::span<const uint8_t>(buf).first(*n));
    total += *n;
  }
  return total;
}

class Verifier {
 public:
  Verifier(const base::Context& ctx, ZipReader& zip)
      : ctx_(ctx), zip_(zip), members_(zip.Members()) {}

  base::Status Run(VerificationResult& result) {
    if (auto st = IndexMembers(); !st) return st;
    auto inventory = ReadInventory();
    if (!inventory) return std::unexpected(inventory.error());
    // The inventory is stored before the header checks, so a refused inventory is still reported
    // as read.
    result.Inventory = std::move(*inventory);
    const Inventory& inv = result.Inventory;
    if (inv.Format != kInventoryFormat || inv.Assurance != kAssurance ||
        inv.ProductVersion.empty() || !inv.GeneratedAt) {
      return base::Fail("unsupported or incomplete evidence inventory");
    }
    // The extra member is inventory.json: three listed files need exactly four members, so an
    // unlisted member or a missing one fails here.
    if (inv.Files.empty() || members_.size() != inv.Files.size() + 1) {
      return base::Fail("archive member count does not match inventory");
    }
    std::set<std::string> seen;
    for (const InventoryFile& f : inv.Files) {
      if (auto st = ctx_.Check(); !st) return st;
      auto bytes = CheckEntry(f, seen);
      if (!bytes) return std::unexpected(bytes.error());
      result.Files += 1;
      // The counts grow per entry, so a failure on the third entry leaves two files and their
      // bytes in the result.
      result.Bytes += static_cast<int64_t>(*bytes);
    }
    result.Valid = true;
    return {};
  }

 private:
  // Members are kept under their lower-case names: two names that differ
  // only in case would overwrite each other on systems that ignore case.
  base::Status IndexMembers() {
    for (size_t i = 0; i < members_.size(); ++i) {
      const ZipMember& m = members_[i];
      if (auto st = safeArchiveName(m.name); !st) return st;
      // A name equal to an earlier one when case is ignored fails here, before the regular-file
      // test.
      auto [it, added] = by_lower_name_.emplace(base::LowerText(m.name), i);
      if (!added) return base::Fail("duplicate archive member " + base::Quote(m.name));
      if (!m.regular)
        return base::Fail("archive contains a non-regular entry " + base::Quote(m.name));
    }
    return {};
  }

  const ZipMember* Find(const std::string& name) const {
    auto it = by_lower_name_.find(base::LowerText(name));
    // The lower-case key finds the member, but the stored name must match exactly, so
    // Inventory.json does not count as inventory.json.
    if (it == by_lower_name_.end() || members_[it->second].name != name) return nullptr;
    return &members_[it->second];
  }

  base::Result<Inventory> ReadInventory() {
    const ZipMember* m = Find(kInventoryName);
    if (!m) return base::Fail("evidence inventory is missing");
    if (m->size > kInventoryLimit) return base::Fail("evidence inventory exceeds 16 MiB");
    if (auto st = zip_.OpenMember(*m); !st) return std::unexpected(st.error());
    std::string text;
    // Reading stops one byte past the limit, so the text stays bounded whatever the member yields.
    auto read = ReadMember(ctx_, zip_, kInventoryLimit + 1, [&](std::span<const uint8_t> b) {
      text.append(reinterpret_cast<const char*>(b.data()), b.size());
    });
    if (!read) return std::unexpected(read.error());
    auto inventory = DecodeInventory(text);
    if (!inventory) return inventory;
    if (auto st = zip_.CloseMember(); !st) return std::unexpected(st.error());
    return inventory;
  }

  base::Result<uint64_t> CheckEntry(const InventoryFile& f, std::set<std::string>& seen) {
    const std::string q = base::Quote(f.Path);
    if (auto st = safeArchiveName(f.Path); !st) return std::unexpected(st.error());
    std::string lower = base::LowerText(f.Path);
    // seen holds lower-case paths, so README.txt and readme.TXT count as one entry, and no entry
    // may name the inventory in any case.
    if (lower == kInventoryName || !seen.insert(lower).second) {
      return base::Fail("duplicate or self-referential inventory entry " + q);
    }
    const ZipMember* m = Find(f.Path);
    if (!m) return base::Fail("missing inventory member " + q);
    // A negative size is refused before the cast, where -1 would become the largest uint64.
    if (f.Size < 0 || static_cast<uint64_t>(f.Size) != m->size) {
      return base::Fail("size mismatch for " + q);
    }
    if (!Sha256Text(f.SHA256)) return base::Fail("invalid SHA-256 for " + q);
    if (auto st = zip_.OpenMember(*m); !st) return std::unexpected(st.error());
    auto sha = hash::NewHasher("sha256");
    auto read =
        ReadMember(ctx_, zip_, UINT64_MAX, [&](std::span<const uint8_t> b) { sha->Write(b); });
    if (!read) {
      (void)zip_.CloseMember();  // the read's failure is what is reported
      return base::Fail(base::Error::Wrap("read archive member " + q, read.error()));
    }
    if (auto st = zip_.CloseMember(); !st) return std::unexpected(st.error());
    // Both the byte count and the digest must agree; a digest listed in upper case still matches
    // after lower-casing.
    if (*read != m->size || hash::formatHash(sha->Sum()) != base::AsciiLower(f.SHA256)) {
      return base::Fail("content hash mismatch for " + q);
    }
    return *read;
  }

  const base::Context& ctx_;
  ZipReader& zip_;
  const std::vector<ZipMember>& members_;
  std::map<std::string, size_t> by_lower_name_;
};

}  // namespace

void WriteJson(base::JsonWriter& w, const VerificationResult& result) {
  w.BeginObject();
  w.Key("valid").Bool(result.Valid);
  w.Key("files").Int(result.Files);
  w.Key("bytes").Int(result.Bytes);
  w.Key("authenticity").String(result.Authenticity);
  w.Key("inventory");
  WriteJson(w, result.Inventory);
  w.EndObject();
}

VerifyOutcome VerifyArchiveContext(const base::Context& ctx, const std::filesystem::path& path) {
  VerifyOutcome out;
  auto zip = ZipReader::Open(path);
  // A file that cannot be opened, or that is not a ZIP, leaves the result at its defaults.
  if (!zip) {
    out.Err = zip.error();
    return out;
  }
  Verifier verifier(ctx, *zip);
  if (auto st = verifier.Run(out.Result); !st) out.Err = st.error();
  return out;
}

}  // namespace tallyvane::evidence
