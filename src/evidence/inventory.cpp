/*
 * Converts an Inventory to and from JSON text. WriteJson writes the fields in a fixed order and
 * EncodeInventory indents by two spaces; DecodeInventory first checks size and nesting limits,
 * parses a single value, hands it to FromJson, which refuses unknown keys and mistyped values with
 * "json: cannot unmarshal ..." messages, and then refuses anything but whitespace after that
 * value. An absent time is written as kZeroTime, an empty Files list as null and an empty Source
 * is left out, and decoding turns each of these back into the same empty value, so such
 * inventories round-trip.
 */
#include "evidence/inventory.h"

#include <fmt/format.h>

#include <sstream>

#include "base/json_read.h"

namespace tallyvane::evidence {
namespace {

using nlohmann::json;

// A sentinel written for an absent GeneratedAt; ReadTime turns it back into an empty optional.
const char kZeroTime[] = "0001-01-01T00:00:00Z";

// The verifier reads at most 16 MiB of inventory; nothing larger decodes.
constexpr size_t kMaxInventoryText = size_t{16} << 20;

// nlohmann's type names in the words a reader of the message expects.
std::string TypeName(const json& v) {
  if (v.is_number()) return "number";
  return v.type_name();
}

base::Error TypeError(const json& v, std::string_view field, std::string_view want) {
  return base::Error(
      fmt::format("json: cannot unmarshal {} into field {} of type {}", TypeName(v), field, want));
}

// A null leaves the field at its zero value, as missing keys do.
base::Status ReadText(const json& v, std::string_view field, std::string& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return std::unexpected(TypeError(v, field, "string"));
  out = v.get<std::string>();
  return {};
}

base::Status ReadInt(const json& v, std::string_view field, int64_t& out) {
  if (v.is_null()) return {};
  // An unsigned value above INT64_MAX would wrap in get<int64_t>, so it is refused first; floats
  // such as 1.5 fail is_number_integer and give "json: cannot unmarshal number into field
  // InventoryFile.size of type int64".
  if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX)) {
    return std::unexpected(TypeError(v, field, "int64"));
  }
  if (!v.is_number_integer()) return std::unexpected(TypeError(v, field, "int64"));
  out = v.get<int64_t>();
  return {};
}

base::Status ReadTime(const json& v, std::optional<base::SysTime>& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return std::unexpected(TypeError(v, "Inventory.generatedAt", "time"));
  std::string text = v.get<std::string>();
  if (text == kZeroTime) {
    out.reset();
    return {};
  }
  auto t = base::ParseRFC3339(text);
  if (!t) return std::unexpected(t.error());
  out = *t;
  return {};
}

base::Result<InventoryFile> ReadFile(const json& v) {
  InventoryFile f;
  if (!v.is_object()) return std::unexpected(TypeError(v, "Inventory.files", "InventoryFile"));
  // Unknown keys are refused before any field is read; keys that are missing leave their defaults,
  // such as Size 0 and empty strings.
  if (auto st = base::RequireKnownFields(v, {"path", "role", "source", "size", "sha256"}); !st) {
    return std::unexpected(st.error());
  }
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    base::Status st;
    // At most one of these ifs matches a key; st starts as success, so it is the check after the
    // ifs that stops at the first bad field.
    if (k == "path") st = ReadText(*it, "InventoryFile.path", f.Path);
    if (k == "role") st = ReadText(*it, "InventoryFile.role", f.Role);
    if (k == "source") st = ReadText(*it, "InventoryFile.source", f.Source);
    if (k == "size") st = ReadInt(*it, "InventoryFile.size", f.Size);
    if (k == "sha256") st = ReadText(*it, "InventoryFile.sha256", f.SHA256);
    if (!st) return std::unexpected(st.error());
  }
  return f;
}

base::Status ReadFiles(const json& v, std::vector<InventoryFile>& out) {
  if (v.is_null()) return {};
  if (!v.is_array()) return std::unexpected(TypeError(v, "Inventory.files", "[]InventoryFile"));
  // The first bad item ends decoding; items already pushed are never seen because the caller gets
  // only the error.
  for (const json& item : v) {
    auto f = ReadFile(item);
    if (!f) return std::unexpected(f.error());
    out.push_back(std::move(*f));
  }
  return {};
}

base::Result<Inventory> FromJson(const json& v) {
  Inventory inv;
  if (!v.is_object()) return std::unexpected(TypeError(v, "Inventory", "Inventory"));
  auto known = base::RequireKnownFields(
      v, {"format", "productVersion", "generatedAt", "assurance", "files"});
  if (!known) return std::unexpected(known.error());
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    base::Status st;
    if (k == "format") st = ReadText(*it, "Inventory.format", inv.Format);
    if (k == "productVersion") st = ReadText(*it, "Inventory.productVersion", inv.ProductVersion);
    if (k == "generatedAt") st = ReadTime(*it, inv.GeneratedAt);
    if (k == "assurance") st = ReadText(*it, "Inventory.assurance", inv.Assurance);
    if (k == "files") st = ReadFiles(*it, inv.Files);
    if (!st) return std::unexpected(st.error());
  }
  return inv;
}

// nlohmann's message without its "[json.exception.parse_error.101] " tag.
std::string ParseErrorText(const json::exception& e) {
  std::string_view what = e.what();
  // For example "[json.exception.parse_error.101] parse error at ..." becomes "json: parse error
  // at ..."; a message without the tag keeps its whole text.
  if (auto close = what.find("] "); what.starts_with("[json.exception") && close != what.npos) {
    what.remove_prefix(close + 2);
  }
  return "json: " + std::string(what);
}

bool JsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void WriteJson(base::JsonWriter& w, const Inventory& inventory) {
  w.BeginObject();
  w.Key("format").String(inventory.Format);
  w.Key("productVersion").String(inventory.ProductVersion);
  w.Key("generatedAt")
      .String(inventory.GeneratedAt ? base::FormatRFC3339(*inventory.GeneratedAt, true)
                                    : kZeroTime);
  w.Key("assurance").String(inventory.Assurance);
  w.Key("files");
  // Writing null for an empty list matches ReadFiles, which reads null as an empty vector.
  if (inventory.Files.empty()) {
    w.Null();
  } else {
    w.BeginArray();
    for (const InventoryFile& f : inventory.Files) {
      w.BeginObject();
      w.Key("path").String(f.Path);
      w.Key("role").String(f.Role);
      // README.txt has no source, so its object has no "source" key; on decoding it reads back as
      // empty.
      if (!f.Source.empty()) w.Key("source").String(f.Source);
      w.Key("size").Int(f.Size);
      w.Key("sha256").String(f.SHA256);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
}

std::string EncodeInventory(const Inventory& inventory) {
  base::JsonWriter w({.indent = 2, .escape_html = true});
  WriteJson(w, inventory);
  return w.Take();
}

base::Result<Inventory> DecodeInventory(std::string_view text) {
  // The package is outside input: an inventory nested deeper than any real
  // one, or larger than the cap, is refused before the parser builds it.
  if (auto st = base::CheckJsonLimits(text, {.max_bytes = kMaxInventoryText}); !st) {
    return std::unexpected(st.error());
  }
  // A stream parse stops right after the first value, so what follows can
  // be judged on its own.
  std::istringstream in{std::string(text)};
  json value;
  try {
    in >> value;
  } catch (const json::exception& e) {
    return base::Fail(ParseErrorText(e));
  }
  auto inventory = FromJson(value);
  if (!inventory) return inventory;
  // The parse may have set eofbit, and tellg on a failed stream returns -1; clear() lets it report
  // how far the parse got, and -1 is treated as nothing left.
  in.clear();
  std::streamoff used = in.tellg();
  std::string_view rest = used < 0 ? std::string_view() : text.substr(size_t(used));
  while (!rest.empty() && JsonSpace(rest.front())) rest.remove_prefix(1);
  if (rest.empty()) return inventory;
  // Parsing the rest again separates text that is not JSON (reported with the parser's message)
  // from a complete second value, for example "{} {}".
  std::istringstream tail{std::string(rest)};
  json next;
  try {
    tail >> next;
  } catch (const json::exception& e) {
    return base::Fail("invalid trailing inventory data: " + ParseErrorText(e));
  }
  return base::Fail("invalid trailing inventory data: a second JSON value follows the inventory");
}

}  // namespace tallyvane::evidence
