// YAML through yaml-cpp, which throws: every call into it is caught here.
#include <fmt/core.h>
#include <yaml-cpp/yaml.h>

#include <cstdlib>
#include <exception>
#include <optional>
#include <vector>

#include "base/format.h"
#include "config/codec.h"
#include "config/fields.h"
#include "config/plain_yaml.h"
#include "config/tree_reader.h"

namespace tallyvane::config {
namespace {

std::string DescribeYaml(const YAML::Node& n) {
  if (n.IsMap()) return "a mapping";
  if (n.IsSequence()) return "a list";
  return base::Quote(n.Scalar());
}

// A settings file is a few kilobytes; aliases can make a small one stand for
// gigabytes once read. Both the expanded text and the number of nodes are
// counted, with every alias counted again, and reading stops at the limit.
constexpr size_t kMaxExpandedBytes = 1 << 20;
constexpr size_t kMaxExpandedNodes = 100'000;

// The deepest flow nesting ("[" and "{") the settings may hold; they use
// three levels. Counted before yaml-cpp builds anything, outside quotes and
// comments, so hostile text never reaches its recursive parser deep.
constexpr int kMaxFlowDepth = 64;

bool WithinFlowDepth(std::string_view text) {
  int depth = 0;
  char quote = 0;
  bool comment = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (comment) {
      comment = c != '\n';
      continue;
    }
    if (quote != 0) {
      if (quote == '"' && c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
        quote = c;
        break;
      case '#':
        comment = i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\n';
        break;
      case '[':
      case '{':
        if (++depth > kMaxFlowDepth) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

bool WithinExpansionLimits(const YAML::Node& root) {
  size_t bytes = 0;
  size_t nodes = 0;
  std::vector<YAML::Node> todo = {root};
  while (!todo.empty()) {
    YAML::Node n = todo.back();
    todo.pop_back();
    if (++nodes > kMaxExpandedNodes) return false;
    if (n.IsScalar()) {
      bytes += n.Scalar().size();
      if (bytes > kMaxExpandedBytes) return false;
    } else if (n.IsMap()) {
      for (auto it = n.begin(); it != n.end(); ++it) {
        todo.push_back(it->first);
        todo.push_back(it->second);
      }
    } else if (n.IsSequence()) {
      for (auto it = n.begin(); it != n.end(); ++it) todo.push_back(*it);
    }
  }
  return true;
}

struct YamlTree {
  using Node = YAML::Node;
  static constexpr std::string_view kObjectWord = "a mapping";

  static std::optional<Node> Lookup(const Node& parent, std::string_view key) {
    const Node n = parent[std::string(key)];
    if (!n.IsDefined()) return std::nullopt;
    return n;
  }
  static bool IsNull(const Node& n) { return n.IsNull(); }
  static bool IsObject(const Node& n) { return n.IsMap(); }
  static bool Text(const Node& n, std::string& out) {
    if (!n.IsScalar()) return false;
    out = n.Scalar();
    return true;
  }
  static bool Bool(const Node& n, bool& out) {
    return n.IsScalar() && YAML::convert<bool>::decode(n, out);
  }
  static bool Int(const Node& n, int64_t& out) {
    return n.IsScalar() && YAML::convert<int64_t>::decode(n, out);
  }
  static bool Texts(const Node& n, std::vector<std::string>& out) {
    if (!n.IsSequence()) return false;
    for (const auto& item : n) {
      if (!item.IsScalar()) return false;
      out.push_back(item.Scalar());
    }
    return true;
  }
  static std::string Where(const Node& n) { return fmt::format("line {}: ", n.Mark().line + 1); }
  static std::string Describe(const Node& n) { return DescribeYaml(n); }
};

// The quick reader's tree. Flags and numbers are read by yaml-cpp's own
// conversions, so both readers agree on "yes", "0x10" and the like; the
// error texts are never built here, since a file with a wrong value is read
// again by yaml-cpp, whose marks give the line.
struct PlainTree {
  using Node = const PlainNode*;
  static constexpr std::string_view kObjectWord = "a mapping";

  static std::optional<Node> Lookup(Node parent, std::string_view key) {
    if (parent->kind != PlainNode::Kind::kMapping) return std::nullopt;
    for (size_t i = 0; i < parent->keys.size(); ++i) {
      if (parent->keys[i] == key) return &parent->values[i];
    }
    return std::nullopt;
  }
  static bool IsNull(Node n) { return n->kind == PlainNode::Kind::kNull; }
  static bool IsObject(Node n) { return n->kind == PlainNode::Kind::kMapping; }
  static bool Text(Node n, std::string& out) {
    if (n->kind != PlainNode::Kind::kText) return false;
    out = n->text;
    return true;
  }
  static bool Bool(Node n, bool& out) {
    return n->kind == PlainNode::Kind::kText &&
           YAML::convert<bool>::decode(YAML::Node(n->text), out);
  }
  static bool Int(Node n, int64_t& out) {
    return n->kind == PlainNode::Kind::kText &&
           YAML::convert<int64_t>::decode(YAML::Node(n->text), out);
  }
  static bool Texts(Node n, std::vector<std::string>& out) {
    if (n->kind != PlainNode::Kind::kList) return false;
    for (const PlainNode& item : n->items) out.push_back(item.text);
    return true;
  }
  static std::string Where(Node) { return {}; }
  static std::string Describe(Node) { return {}; }
};

// Reads the settings with the quick reader; false when it declines the text
// or finds a value of the wrong kind, which yaml-cpp then reads and names.
bool DecodePlainYaml(std::string_view text, Config& config) {
  std::optional<PlainNode> root = ReadPlainYaml(text);
  if (!root) return false;
  Config decoded = config;
  TreeReader<PlainTree> reader(&*root);
  VisitConfig(decoded, reader);
  if (reader.error()) return false;
  config = std::move(decoded);
  return true;
}

// Texts that a reader would take for null, a flag or a number, or that
// would lose blanks, are written in double quotes.
bool NeedsQuotes(const std::string& s) {
  if (s.empty() || s != base::TrimSpace(s)) return true;
  static const char* const kSpecial[] = {"~",  "null", "true", "false", "yes",
                                         "no", "on",   "off",  "y",     "n"};
  const std::string lower = base::AsciiLower(s);
  for (const char* w : kSpecial) {
    if (lower == w) return true;
  }
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  if (end == s.c_str() + s.size()) return true;
  return s.starts_with("0x") || s.starts_with("0o") || s.starts_with(".");
}

class YamlWriter {
 public:
  explicit YamlWriter(YAML::Emitter& out) : out_(out) {}

  void Text(std::string_view key, const std::string& value, bool omit_empty = false) {
    if (omit_empty && value.empty()) return;
    out_ << YAML::Key << std::string(key) << YAML::Value;
    Scalar(value);
  }
  void Bool(std::string_view key, bool value) {
    out_ << YAML::Key << std::string(key) << YAML::Value << value;
  }
  void Int(std::string_view key, int64_t value) {
    out_ << YAML::Key << std::string(key) << YAML::Value << value;
  }
  void Texts(std::string_view key, const std::vector<std::string>& values) {
    out_ << YAML::Key << std::string(key) << YAML::Value;
    if (values.empty()) out_ << YAML::Flow;
    out_ << YAML::BeginSeq;
    for (const auto& v : values) Scalar(v);
    out_ << YAML::EndSeq;
  }
  template <class F>
  void Object(std::string_view key, F&& body) {
    out_ << YAML::Key << std::string(key) << YAML::Value << YAML::BeginMap;
    body();
    out_ << YAML::EndMap;
  }

 private:
  void Scalar(const std::string& s) {
    if (NeedsQuotes(s)) out_ << YAML::DoubleQuoted;
    out_ << s;
  }
  YAML::Emitter& out_;
};

}  // namespace

base::Status DecodeYaml(std::string_view text, Config& config) {
  if (!WithinFlowDepth(text)) {
    return base::Fail(fmt::format("the settings are nested deeper than {} levels", kMaxFlowDepth));
  }
  try {
    if (DecodePlainYaml(text, config)) return {};
    const YAML::Node root = YAML::Load(std::string(text));
    if (!root.IsDefined() || root.IsNull()) return {};
    if (!WithinExpansionLimits(root)) {
      return base::Fail("the settings expand to more than 1 MiB (through aliases)");
    }
    if (!root.IsMap()) {
      return base::Fail(fmt::format("line {}: the settings must be a mapping, not {}",
                                    root.Mark().line + 1, DescribeYaml(root)));
    }
    Config decoded = config;
    TreeReader<YamlTree> reader(root);
    VisitConfig(decoded, reader);
    if (reader.error()) return base::Fail(*reader.error());
    config = std::move(decoded);
    return {};
  } catch (const YAML::Exception& e) {
    if (e.mark.is_null()) return base::Fail(e.msg);
    return base::Fail(
        fmt::format("line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg));
  } catch (const std::exception& e) {
    return base::Fail(e.what());
  }
}

base::Result<std::string> EncodeYaml(const Config& config) {
  try {
    YAML::Emitter out;
    out.SetIndent(4);
    out << YAML::BeginMap;
    YamlWriter writer(out);
    VisitConfig(config, writer);
    out << YAML::EndMap;
    if (!out.good()) return base::Fail(out.GetLastError());
    return std::string(out.c_str()) + "\n";
  } catch (const std::exception& e) {
    return base::Fail(e.what());
  }
}

}  // namespace tallyvane::config
