#include "config/plain_yaml.h"

#include <algorithm>

namespace tallyvane::config {
namespace {

// The settings nest four levels; deeper text goes to the full parser, so a
// hostile file never runs this reader's recursion deep.
constexpr int kMaxDepth = 16;

struct Line {
  int indent = 0;
  std::string_view body;  // from the first non-blank to the end
};

bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsPlainChar(char c) {
  return IsKeyChar(c) || c == '.' || c == '/' || c == '+' || c == '-' || c == '~' || c == ' ';
}

// The words YAML reads as null when they stand unquoted.
bool IsNullWord(std::string_view s) {
  return s == "~" || s == "null" || s == "Null" || s == "NULL";
}

// Splits the text into lines that hold something. Declines (none) on any
// byte outside printable ASCII (tabs, carriage returns and UTF-8 included),
// on comments and on blanks at the end of a line.
std::optional<std::vector<Line>> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    for (char c : line) {
      if (c < 0x20 || c > 0x7e || c == '#') return std::nullopt;
    }
    size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) continue;  // a blank line
    if (line.back() == ' ') return std::nullopt;
    lines.push_back({static_cast<int>(first), line.substr(first)});
  }
  return lines;
}

std::string_view SkipBlanks(std::string_view s) {
  size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : s.substr(first);
}

// One value written on its line: a plain text, a text in double quotes with
// no escape, or the empty list "[]" where a list may stand.
bool ReadScalar(std::string_view s, bool list_allowed, PlainNode& out) {
  if (s.empty()) return false;
  if (list_allowed && s == "[]") {
    out.kind = PlainNode::Kind::kList;
    return true;
  }
  if (s.front() == '"') {
    if (s.size() < 2 || s.back() != '"') return false;
    std::string_view inner = s.substr(1, s.size() - 2);
    if (inner.find_first_of("\"\\") != std::string_view::npos) return false;
    out.kind = PlainNode::Kind::kText;
    out.text = inner;
    return true;
  }
  if (!std::all_of(s.begin(), s.end(), IsPlainChar)) return false;
  // "- x" opens a list item and "---" a document; neither is a text here.
  if (s.front() == '-' && (s.size() == 1 || s[1] == ' ' || s.starts_with("---"))) return false;
  if (s.starts_with("...")) return false;
  if (IsNullWord(s)) {
    out.kind = PlainNode::Kind::kNull;
  } else {
    out.kind = PlainNode::Kind::kText;
    out.text = s;
  }
  return true;
}

class Reader {
 public:
  explicit Reader(std::vector<Line> lines) : lines_(std::move(lines)) {}

  std::optional<PlainNode> Document() {
    if (lines_.empty()) return std::nullopt;
    PlainNode root;
    if (!Mapping(lines_.front().indent, 0, root) || next_ != lines_.size()) return std::nullopt;
    return root;
  }

 private:
  // Lines at `indent` of the form "key:" or "key: value", until a line
  // further out.
  bool Mapping(int indent, int depth, PlainNode& out) {
    if (depth > kMaxDepth) return false;
    out.kind = PlainNode::Kind::kMapping;
    while (next_ < lines_.size() && lines_[next_].indent >= indent) {
      const Line& line = lines_[next_];
      if (line.indent > indent) return false;
      size_t colon = line.body.find(':');
      if (colon == std::string_view::npos || colon == 0) return false;
      std::string_view key = line.body.substr(0, colon);
      if (!std::all_of(key.begin(), key.end(), IsKeyChar) || IsNullWord(key)) return false;
      if (std::find(out.keys.begin(), out.keys.end(), key) != out.keys.end()) return false;
      std::string_view rest = line.body.substr(colon + 1);
      ++next_;
      PlainNode value;
      if (rest.empty()) {
        if (!Nested(indent, depth, value)) return false;
      } else if (rest.front() != ' ' || !ReadScalar(SkipBlanks(rest), true, value)) {
        return false;
      }
      out.keys.emplace_back(key);
      out.values.push_back(std::move(value));
    }
    return true;
  }

  // What follows "key:": a mapping or list indented further, else null.
  bool Nested(int parent_indent, int depth, PlainNode& out) {
    if (next_ == lines_.size() || lines_[next_].indent <= parent_indent) return true;
    const Line& line = lines_[next_];
    if (line.body.front() == '-' && (line.body.size() == 1 || line.body[1] == ' ')) {
      return List(line.indent, out);
    }
    return Mapping(line.indent, depth + 1, out);
  }

  // Lines at `indent` of the form "- value".
  bool List(int indent, PlainNode& out) {
    out.kind = PlainNode::Kind::kList;
    while (next_ < lines_.size() && lines_[next_].indent >= indent) {
      const Line& line = lines_[next_];
      if (line.indent > indent || line.body.front() != '-') return false;
      if (line.body.size() < 2 || line.body[1] != ' ') return false;
      PlainNode item;
      if (!ReadScalar(SkipBlanks(line.body.substr(1)), false, item)) return false;
      if (item.kind != PlainNode::Kind::kText) return false;
      out.items.push_back(std::move(item));
      ++next_;
    }
    return true;
  }

  std::vector<Line> lines_;
  size_t next_ = 0;
};

}  // namespace

std::optional<PlainNode> ReadPlainYaml(std::string_view text) {
  auto lines = SplitLines(text);
  if (!lines) return std::nullopt;
  return Reader(std::move(*lines)).Document();
}

}  // namespace tallyvane::config
