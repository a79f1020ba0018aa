// YAML through yaml-cpp, which throws: every call into it is caught here.
#include <fmt/core.h>
#include <yaml-cpp/yaml.h>

#include <cstdlib>
#include <exception>
#include <vector>

#include "base/format.h"
#include "config/codec.h"
#include "config/fields.h"

namespace tallyvane::config {
namespace {

std::string Describe(const YAML::Node& n) {
  if (n.IsMap()) return "a mapping";
  if (n.IsSequence()) return "a list";
  return base::Quote(n.Scalar());
}

class YamlReader {
 public:
  explicit YamlReader(const YAML::Node& root) { nodes_.push_back(root); }

  void Text(std::string_view key, std::string& value, bool = false) {
    if (auto n = Child(key); n && Expect(key, *n, n->IsScalar(), "a text")) value = n->Scalar();
  }
  void Bool(std::string_view key, bool& value) {
    bool b = false;
    if (auto n = Child(key); n && Expect(key, *n, Decode(*n, b), "true or false")) value = b;
  }
  void Int(std::string_view key, int64_t& value) {
    int64_t i = 0;
    if (auto n = Child(key); n && Expect(key, *n, Decode(*n, i), "an integer")) value = i;
  }
  void Texts(std::string_view key, std::vector<std::string>& value) {
    auto n = Child(key, /*null_counts=*/true);
    if (!n) return;
    if (n->IsNull()) {
      value.clear();
      return;
    }
    if (!Expect(key, *n, n->IsSequence(), "a list of texts")) return;
    std::vector<std::string> items;
    for (const auto& item : *n) {
      if (!Expect(key, item, item.IsScalar(), "a list of texts")) return;
      items.push_back(item.Scalar());
    }
    value = std::move(items);
  }
  template <class F>
  void Object(std::string_view key, F&& body) {
    auto n = Child(key);
    if (!n || !Expect(key, *n, n->IsMap(), "a mapping")) return;
    nodes_.push_back(*n);
    keys_.emplace_back(key);
    body();
    keys_.pop_back();
    nodes_.pop_back();
  }

  const std::optional<base::Error>& error() const { return error_; }

 private:
  template <class T>
  static bool Decode(const YAML::Node& n, T& out) {
    return n.IsScalar() && YAML::convert<T>::decode(n, out);
  }

  // The value under `key`, or none when absent or null (null keeps the
  // default, except for lists, which it empties) or after an error.
  std::optional<YAML::Node> Child(std::string_view key, bool null_counts = false) {
    if (error_) return std::nullopt;
    const YAML::Node& parent = nodes_.back();
    const YAML::Node n = parent[std::string(key)];
    if (!n.IsDefined() || (n.IsNull() && !null_counts)) return std::nullopt;
    return n;
  }

  bool Expect(std::string_view key, const YAML::Node& n, bool ok, std::string_view what) {
    if (ok || error_) return ok && !error_;
    std::string path;
    for (const auto& k : keys_) path += k + ".";
    path += key;
    error_ = base::Error(
        fmt::format("line {}: {} must be {}, not {}", n.Mark().line + 1, path, what, Describe(n)));
    return false;
  }

  std::vector<YAML::Node> nodes_;
  std::vector<std::string> keys_;
  std::optional<base::Error> error_;
};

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
  try {
    const YAML::Node root = YAML::Load(std::string(text));
    if (!root.IsDefined() || root.IsNull()) return {};
    if (!root.IsMap()) {
      return base::Fail(fmt::format("line {}: the settings must be a mapping, not {}",
                                    root.Mark().line + 1, Describe(root)));
    }
    Config decoded = config;
    YamlReader reader(root);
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
