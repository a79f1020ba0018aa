/*
 * Reads and writes the settings as JSON by handing VisitConfig one of two visitors. For reading,
 * JsonTree adapts nlohmann::json nodes to the lookups and typed reads that TreeReader calls, and
 * each reports false instead of throwing on a wrong type. For writing, JsonOut turns each visited
 * field into a key and value on a base::JsonWriter, with objects opened and closed around their
 * bodies.
 */
#include <fmt/core.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "base/json.h"
#include "base/json_read.h"
#include "config/codec.h"
#include "config/fields.h"
#include "config/tree_reader.h"

namespace tallyvane::config {
namespace {

using nlohmann::json;

struct JsonTree {
  using Node = const json*;
  static constexpr std::string_view kObjectWord = "an object";

  static std::optional<Node> Lookup(Node parent, std::string_view key) {
    auto it = parent->find(key);
    if (it == parent->end()) return std::nullopt;
    return &*it;
  }
  static bool IsNull(Node n) { return n->is_null(); }
  static bool IsObject(Node n) { return n->is_object(); }
  static bool Text(Node n, std::string& out) {
    if (!n->is_string()) return false;
    out = n->get<std::string>();
    return true;
  }
  static bool Bool(Node n, bool& out) {
    if (!n->is_boolean()) return false;
    out = n->get<bool>();
    return true;
  }
  static bool Int(Node n, int64_t& out) {
    if (!n->is_number_integer()) return false;
    // A positive integer above INT64_MAX, such as 9223372036854775808, is held as unsigned and is
    // refused here rather than wrapped by get<int64_t>.
    if (n->is_number_unsigned() && n->get<uint64_t>() > INT64_MAX) return false;
    out = n->get<int64_t>();
    return true;
  }
  static bool Texts(Node n, std::vector<std::string>& out) {
    if (!n->is_array()) return false;
    for (const auto& item : *n) {
      // The whole list fails on its first item that is not a string.
      if (!item.is_string()) return false;
      out.push_back(item.get<std::string>());
    }
    return true;
  }
  // JSON nodes carry no position in the text, so there is nothing to place in an error.
  static std::string Where(Node) { return ""; }
  static std::string Describe(Node n) { return n->dump(); }
};

class JsonOut {
 public:
  explicit JsonOut(base::JsonWriter& w) : w_(w) {}
  void Text(std::string_view key, const std::string& value, bool omit_empty = false) {
    // With omit_empty the key is left out entirely, not written as "".
    if (omit_empty && value.empty()) return;
    w_.Key(key).String(value);
  }
  void Bool(std::string_view key, bool value) { w_.Key(key).Bool(value); }
  void Int(std::string_view key, int64_t value) { w_.Key(key).Int(value); }
  void Texts(std::string_view key, const std::vector<std::string>& values) {
    w_.Key(key).Strings(values);
  }
  template <class F>
  void Object(std::string_view key, F&& body) {
    w_.Key(key).BeginObject();
    body();
    w_.EndObject();
  }

 private:
  base::JsonWriter& w_;
};

}  // namespace

base::Status DecodeJson(std::string_view text, Config& config) {
  auto root = base::ParseJson(text);
  if (!root) return base::Fail(root.error());
  if (!root->is_object()) {
    return base::Fail(fmt::format("the settings must be an object, not {}", root->dump()));
  }
  // The visit works on a copy, so config is replaced only when the whole read reports no error.
  Config decoded = config;
  TreeReader<JsonTree> reader(&*root);
  VisitConfig(decoded, reader);
  if (reader.error()) return base::Fail(*reader.error());
  config = std::move(decoded);
  return {};
}

std::string EncodeJson(const Config& config) {
  base::JsonWriter w({.indent = 2});
  // VisitConfig writes only keys, so the root object must be opened and closed around it.
  w.BeginObject();
  JsonOut out(w);
  VisitConfig(config, out);
  w.EndObject();
  return w.Take();
}

}  // namespace tallyvane::config
