// Reads a parsed YAML or JSON document over a Config, walking the same key
// description as the writers. `Tree` adapts one parser's node type: Lookup,
// IsNull, IsObject, Text, Bool, Int, Texts, Where and Describe.
#pragma once

#include <fmt/core.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tallyvane::config {

template <class Tree>
class TreeReader {
 public:
  using Node = typename Tree::Node;
  explicit TreeReader(Node root) { nodes_.push_back(root); }

  void Text(std::string_view key, std::string& value, bool = false) {
    Scalar(key, value, "a text",
           [](const Node& n, std::string& out) { return Tree::Text(n, out); });
  }
  void Bool(std::string_view key, bool& value) {
    Scalar(key, value, "true or false",
           [](const Node& n, bool& out) { return Tree::Bool(n, out); });
  }
  void Int(std::string_view key, int64_t& value) {
    Scalar(key, value, "an integer", [](const Node& n, int64_t& out) { return Tree::Int(n, out); });
  }
  // Null empties the list.
  void Texts(std::string_view key, std::vector<std::string>& value) {
    auto n = Child(key, /*null_counts=*/true);
    if (!n) return;
    std::vector<std::string> items;
    if (Tree::IsNull(*n)) {
      value.clear();
    } else if (Expect(key, *n, Tree::Texts(*n, items), "a list of texts")) {
      value = std::move(items);
    }
  }
  template <class F>
  void Object(std::string_view key, F&& body) {
    auto n = Child(key);
    if (!n || !Expect(key, *n, Tree::IsObject(*n), Tree::kObjectWord)) return;
    nodes_.push_back(*n);
    keys_.emplace_back(key);
    body();
    keys_.pop_back();
    nodes_.pop_back();
  }

  // The first value of the wrong kind, if any; reading stops there.
  const std::optional<base::Error>& error() const { return error_; }

 private:
  template <class T, class Decode>
  void Scalar(std::string_view key, T& value, std::string_view what, Decode decode) {
    T decoded{};
    if (auto n = Child(key); n && Expect(key, *n, decode(*n, decoded), what)) {
      value = std::move(decoded);
    }
  }

  // The value under `key`; none when absent, null (which keeps the default)
  // or after an error.
  std::optional<Node> Child(std::string_view key, bool null_counts = false) {
    if (error_) return std::nullopt;
    std::optional<Node> n = Tree::Lookup(nodes_.back(), key);
    if (!n || (Tree::IsNull(*n) && !null_counts)) return std::nullopt;
    return n;
  }

  bool Expect(std::string_view key, const Node& n, bool ok, std::string_view what) {
    if (ok) return true;
    std::string path;
    for (const auto& k : keys_) path += k + ".";
    path += key;
    error_ = base::Error(
        fmt::format("{}{} must be {}, not {}", Tree::Where(n), path, what, Tree::Describe(n)));
    return false;
  }

  std::vector<Node> nodes_;
  std::vector<std::string> keys_;
  std::optional<base::Error> error_;
};

}  // namespace tallyvane::config
