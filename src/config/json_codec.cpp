#include <fmt/core.h>

#include <vector>

#include "base/json.h"
#include "config/codec.h"
#include "config/fields.h"

namespace tallyvane::config {
namespace {

using nlohmann::json;

class JsonReader {
 public:
  explicit JsonReader(const json& root) { nodes_.push_back(&root); }

  void Text(std::string_view key, std::string& value, bool = false) {
    if (auto n = Child(key); n && Expect(key, *n, n->is_string(), "a text")) {
      value = n->get<std::string>();
    }
  }
  void Bool(std::string_view key, bool& value) {
    if (auto n = Child(key); n && Expect(key, *n, n->is_boolean(), "true or false")) {
      value = n->get<bool>();
    }
  }
  void Int(std::string_view key, int64_t& value) {
    auto n = Child(key);
    if (!n) return;
    const bool fits =
        n->is_number_integer() && (!n->is_number_unsigned() || n->get<uint64_t>() <= INT64_MAX);
    if (Expect(key, *n, fits, "an integer")) value = n->get<int64_t>();
  }
  void Texts(std::string_view key, std::vector<std::string>& value) {
    auto n = Child(key, /*null_counts=*/true);
    if (!n) return;
    if (n->is_null()) {
      value.clear();
      return;
    }
    if (!Expect(key, *n, n->is_array(), "a list of texts")) return;
    std::vector<std::string> items;
    for (const auto& item : *n) {
      if (!Expect(key, item, item.is_string(), "a list of texts")) return;
      items.push_back(item.get<std::string>());
    }
    value = std::move(items);
  }
  template <class F>
  void Object(std::string_view key, F&& body) {
    auto n = Child(key);
    if (!n || !Expect(key, *n, n->is_object(), "an object")) return;
    nodes_.push_back(n);
    keys_.emplace_back(key);
    body();
    keys_.pop_back();
    nodes_.pop_back();
  }

  const std::optional<base::Error>& error() const { return error_; }

 private:
  // The value under `key`, or none when absent or null (null keeps the
  // default, except for lists, which it empties) or after an error.
  const json* Child(std::string_view key, bool null_counts = false) {
    if (error_) return nullptr;
    auto it = nodes_.back()->find(key);
    if (it == nodes_.back()->end() || (it->is_null() && !null_counts)) return nullptr;
    return &*it;
  }

  bool Expect(std::string_view key, const json& n, bool ok, std::string_view what) {
    if (ok || error_) return ok && !error_;
    std::string path;
    for (const auto& k : keys_) path += k + ".";
    path += key;
    error_ = base::Error(fmt::format("{} must be {}, not {}", path, what, n.dump()));
    return false;
  }

  std::vector<const json*> nodes_;
  std::vector<std::string> keys_;
  std::optional<base::Error> error_;
};

class JsonOut {
 public:
  explicit JsonOut(base::JsonWriter& w) : w_(w) {}
  void Text(std::string_view key, const std::string& value, bool omit_empty = false) {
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
  Config decoded = config;
  JsonReader reader(*root);
  VisitConfig(decoded, reader);
  if (reader.error()) return base::Fail(*reader.error());
  config = std::move(decoded);
  return {};
}

std::string EncodeJson(const Config& config) {
  base::JsonWriter w({.indent = 2});
  w.BeginObject();
  JsonOut out(w);
  VisitConfig(config, out);
  w.EndObject();
  return w.Take();
}

}  // namespace tallyvane::config
