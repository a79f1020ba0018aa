// JSON writing: an ordered writer whose output matches Go's encoding/json
// (key order as written, two-space indentation or compact, optional HTML
// escaping of < > &). Reading lives in base/json_read.h, so the parser's large
// header reaches only the files that read JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyvane::base {

class JsonWriter {
 public:
  struct Options {
    // Spaces per level; 0 writes compact JSON.
    int indent = 0;
    // Writes <, > and & as \u003c, \u003e and \u0026 (Go's default).
    bool escape_html = true;
    // Writes a text that is not valid UTF-8 in its Go-quoted form ("a\xffb"
    // with the quotes), so that its bytes survive instead of becoming U+FFFD.
    bool quote_invalid_utf8 = false;
  };
  JsonWriter() = default;
  explicit JsonWriter(Options options) : options_(options) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view value);
  JsonWriter& Int(int64_t value);
  JsonWriter& Uint(uint64_t value);
  // Shortest text that reads back to the same double, in Go's float form.
  JsonWriter& Double(double value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // Writes already-encoded JSON as one value.
  JsonWriter& Raw(std::string_view json);

  // Convenience: a string list, or null when `null_if_empty` and it is empty.
  JsonWriter& Strings(const std::vector<std::string>& values, bool null_if_empty = false);

  const std::string& str() const { return out_; }
  // The text written so far; the writer goes on where it stopped, so a long
  // document can be handed on in pieces.
  std::string Take() {
    std::string out = std::move(out_);
    out_.clear();
    return out;
  }

 private:
  void BeforeValue();
  void Open(char c);
  void Close(char c);
  void Newline();

  struct Level {
    bool first = true;
  };
  Options options_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

// A JSON string literal with Go's escaping rules.
std::string JsonQuote(std::string_view s, bool escape_html = true);

}  // namespace tallyvane::base
