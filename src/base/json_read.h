// JSON reading over nlohmann/json: one bounded entry point for every reader
// (a size cap and a nesting limit checked before the parser builds anything,
// so hostile text costs bounded memory and time and never throws), the check
// for unknown members, and a field reader that keeps a missing member's zero
// value and names the member whose value has the wrong type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/format.h"
#include "base/json_value.h"

namespace tallyvane::base {

struct JsonLimits {
  // The largest text accepted, in bytes; larger text is refused unread.
  size_t max_bytes = SIZE_MAX;
  // The deepest nesting of arrays and objects accepted (the top level is 1).
  int max_depth = 256;
};

// Parses text strictly: exactly one JSON value, no trailing data, no comments.
// Text over the limits, malformed text, invalid UTF-8 and numbers out of range
// all come back as an error beginning "invalid JSON: "; nothing is thrown.
[[nodiscard]] Result<JsonValue> ParseJson(std::string_view text, JsonLimits limits = {});
// ParseJson's checks of the limits alone, with its texts, for a reader that
// parses the text its own way (a stream that stops after the first value).
[[nodiscard]] Status CheckJsonLimits(std::string_view text, JsonLimits limits);

// Runs a SAX reader (nlohmann's interface) over one whole JSON text, as
// strictly as ParseJson. False when the text is not JSON, the reader stopped
// or memory ran out; nothing is thrown. The reader bounds its own nesting.
template <class Sax>
bool SaxParse(std::string_view text, Sax& sax) {
  try {
    return nlohmann::json::sax_parse(text.begin(), text.end(), &sax,
                                     nlohmann::json::input_format_t::json, true, false);
  } catch (const nlohmann::json::exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Refuses the first member of `object` whose key is not in `known`, with
// Go's text: json: unknown field "x".
[[nodiscard]] Status RequireKnownFields(const JsonValue& object,
                                        std::initializer_list<std::string_view> known);

// Reads the members of one object into a record. A missing member or null
// keeps the record's value; a member of the wrong type records the first
// failure, "json: field "Key" of Type must be a string", and later reads do
// nothing. Members not asked for are ignored.
class JsonFields {
 public:
  // Fails at once (see ok()) when `v` is not an object.
  JsonFields(const JsonValue& v, std::string_view type);

  void Str(std::string_view key, std::string& out);
  void Int(std::string_view key, int64_t& out);
  void Int(std::string_view key, int& out);
  void Uint(std::string_view key, uint64_t& out);
  void Double(std::string_view key, double& out);
  void Bool(std::string_view key, bool& out);
  void Time(std::string_view key, SysTime& out);
  void Strings(std::string_view key, std::vector<std::string>& out);
  // A nested record read by `decode` (a function returning Result<T>).
  template <class T, class Decode>
  void Object(std::string_view key, T& out, Decode decode) {
    const JsonValue* v = Get(key);
    if (v == nullptr) return;
    if (!v->is_object()) return Wrong(key, "an object");
    auto r = decode(*v);
    if (!r) return Fail(r.error());
    out = std::move(*r);
  }
  // A list of records, each read by `decode`.
  template <class T, class Decode>
  void List(std::string_view key, std::vector<T>& out, Decode decode) {
    const JsonValue* v = Get(key);
    if (v == nullptr) return;
    if (!v->is_array()) return Wrong(key, "a list");
    std::vector<T> list;
    list.reserve(v->size());
    for (const auto& item : *v) {
      auto r = decode(item);
      if (!r) return Fail(r.error());
      list.push_back(std::move(*r));
    }
    out = std::move(list);
  }
  // The raw value, or nullptr when absent or null (or after a failure).
  const JsonValue* Get(std::string_view key);
  // Records a failure of a nested decoder or of a check of the caller's own.
  void Fail(const Error& e);
  // Records "json: field "key" of Type must be WANT".
  void Wrong(std::string_view key, std::string_view want);

  bool ok() const { return !err_.has_value(); }
  Error error() const { return *err_; }

 private:
  const JsonValue& v_;
  std::string type_;
  std::optional<Error> err_;
};

}  // namespace tallyvane::base
