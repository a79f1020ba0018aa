/*
 * Builds JSON text incrementally into a string that JsonWriter holds, with its own string escaping
 * and a Go-compatible number layout. Each method that writes a value first calls BeforeValue,
 * which uses a stack of levels to place commas and newlines. Each level records whether it has had
 * an element yet. after_key_ marks that the next value belongs to the key just written and needs
 * no separator. Begin and End calls must pair up, since Close reads and pops the innermost level.
 */
#include "base/json.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/format.h"

namespace tallyvane::base {

std::string JsonQuote(std::string_view s, bool escape_html) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        default: break;
      }
      if (c < 0x20 || (escape_html && (c == '<' || c == '>' || c == '&'))) {
        out += fmt::format("\\u{:04x}", c);
      } else {
        out += static_cast<char>(c);
      }
      continue;
    }
    auto [r, n] = DecodeRune(s, i);
    if (r == U'\uFFFD' && n == 1) {
      out += "\\ufffd";
    } else if (r == 0x2028 || r == 0x2029) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  out += '"';
  return out;
}

// indent counts spaces per level, and zero or less gives compact output with no newlines at all.
// Depth comes from levels_.size(), so Close pops first to put the closing bracket at its parent's
// depth.
void JsonWriter::Newline() {
  if (options_.indent <= 0) return;
  out_ += '\n';
  out_.append(levels_.size() * static_cast<size_t>(options_.indent), ' ');
}

// After a key, the value follows directly. At top level there is nothing to separate. Otherwise a
// comma goes before every element but the first, followed by a newline and indent.
void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  if (!levels_.back().first) out_ += ',';
  levels_.back().first = false;
  Newline();
}

// BeforeValue runs before the push, so the bracket is separated as an element of the enclosing
// level.
void JsonWriter::Open(char c) {
  BeforeValue();
  out_ += c;
  levels_.push_back({});
}

void JsonWriter::Close(char c) {
  // A level that never had an element still has first set, so empty containers print as "{}" or
  // "[]" with no newline between.
  bool empty = levels_.back().first;
  levels_.pop_back();
  if (!empty) Newline();
  out_ += c;
}

JsonWriter& JsonWriter::BeginObject() { Open('{'); return *this; }
JsonWriter& JsonWriter::EndObject() { Close('}'); return *this; }
JsonWriter& JsonWriter::BeginArray() { Open('['); return *this; }
JsonWriter& JsonWriter::EndArray() { Close(']'); return *this; }

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeValue();
  out_ += JsonQuote(key, options_.escape_html);
  out_ += options_.indent > 0 ? ": " : ":";
  // Setting after_key_ makes the next value skip its comma and newline, so it sits on the key's
  // line.
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
  BeforeValue();
  // Invalid UTF-8 is first Go-quoted and then JSON-quoted, so the JSON string carries the quotes
  // and \x escapes as text. For example, "a\xff" comes out as "\"a\\xff\"".
  if (options_.quote_invalid_utf8 && !ValidUTF8(value)) {
    out_ += JsonQuote(Quote(value), options_.escape_html);
    return *this;
  }
  out_ += JsonQuote(value, options_.escape_html);
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Uint(uint64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Double(double value) {
  BeforeValue();
  // NaN and infinities have no JSON form and are written as null.
  if (!std::isfinite(value)) {
    out_ += "null";
    return *this;
  }
  // Go writes plain decimals between 1e-6 and 1e21, exponent form outside,
  // with the exponent's leading zero dropped ("1e-07" becomes "1e-7").
  char buf[64];
  double a = std::fabs(value);
  // Zero takes the fixed branch and prints "0". to_chars without a precision gives the shortest
  // text that reads back to the same value.
  auto fmt_kind = (a != 0 && (a < 1e-6 || a >= 1e21)) ? std::chars_format::scientific
                                                       : std::chars_format::fixed;
  auto res = std::to_chars(buf, buf + sizeof buf, value, fmt_kind);
  std::string text(buf, res.ptr);
  if (fmt_kind == std::chars_format::scientific) {
    auto e = text.find('e');
    // Only a two-digit exponent starting with zero is shortened. "1e-07" has e at index 1, text[3]
    // is '0' and size - e is 4, so it becomes "1e-7", while "1e+21" stays as it is.
    if (e != std::string::npos && e + 2 < text.size() && text[e + 2] == '0' && text.size() - e == 4) {
      text.erase(e + 2, 1);
    }
  }
  out_ += text;
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::Raw(std::string_view json) {
  BeforeValue();
  // The text is appended as given, with no checking, so it must already be one whole JSON value.
  out_.append(json);
  return *this;
}

JsonWriter& JsonWriter::Strings(const std::vector<std::string>& values, bool null_if_empty) {
  // With null_if_empty, an empty list writes null instead of []. Otherwise each element goes
  // through String, so quote_invalid_utf8 applies per element.
  if (values.empty() && null_if_empty) return Null();
  BeginArray();
  for (const auto& v : values) String(v);
  return EndArray();
}

}  // namespace tallyvane::base
