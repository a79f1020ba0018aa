// The inventory of an evidence package (inventory.json): every packaged file
// with its role, where it was read from, its size and its SHA-256. Written in
// a fixed key order with <, > and & escaped; read back strictly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/version.h"
#include "base/error.h"
#include "base/format.h"
#include "base/json.h"

namespace tallyvane::evidence {

inline constexpr std::string_view kInventoryFormat = "tallyvane-evidence-v2";
inline constexpr std::string_view kProductVersion = base::kTaggedVersion;
inline constexpr std::string_view kAssurance = "content_integrity_only";

struct InventoryFile {
  std::string Path;    // entry name inside the archive
  std::string Role;    // "metadata", "manifest", "report" or "target"
  std::string Source;  // absolute path read from; empty for README.txt
  int64_t Size = 0;    // bytes stored, before compression
  std::string SHA256;  // 64 lower-case hexadecimal digits
};

struct Inventory {
  std::string Format;
  std::string ProductVersion;
  // None is the zero time: never set, or not in what was read.
  std::optional<base::SysTime> GeneratedAt;
  std::string Assurance;
  std::vector<InventoryFile> Files;
};

// Keys format, productVersion, generatedAt (RFC 3339 with the fraction it
// needs; the zero time as 0001-01-01T00:00:00Z), assurance, files (null
// when empty); source left out when empty.
void WriteJson(base::JsonWriter& w, const Inventory& inventory);
// The inventory.json bytes: two blanks per level, no trailing newline.
std::string EncodeInventory(const Inventory& inventory);

// Reads the first JSON value of `text` as an inventory. Strict: a key that
// the inventory or a file entry does not have, or a value of the wrong
// type, is an error ("json: ..."). Only white space may follow the value;
// anything else gives "invalid trailing inventory data: REASON".
[[nodiscard]] base::Result<Inventory> DecodeInventory(std::string_view text);

}  // namespace tallyvane::evidence
