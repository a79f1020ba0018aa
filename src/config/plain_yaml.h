// A quick reader for the block YAML this program writes: mappings and lists
// of plain or simply quoted texts, laid out with blanks. yaml-cpp spends
// about half a millisecond on even the default settings, which every start
// of the command-line program reads. Whatever this reader is not sure of
// (comments, anchors, tags, flow collections, escapes, text that is not
// ASCII, tabs, odd indentation, repeated keys) it declines, and yaml-cpp
// reads the file instead; it resolves nothing but nulls, so the typed
// reading stays yaml-cpp's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyvane::config {

struct PlainNode {
  enum class Kind { kNull, kText, kMapping, kList };
  Kind kind = Kind::kNull;
  std::string text;
  // A mapping's keys, in file order, and their values at the same index.
  std::vector<std::string> keys;
  std::vector<PlainNode> values;
  // A list's items.
  std::vector<PlainNode> items;
};

// The document's root mapping, or none when the text is outside what this
// reader is sure of.
std::optional<PlainNode> ReadPlainYaml(std::string_view text);

}  // namespace tallyvane::config
