/*
 * Checks JSON text against a byte cap and a nesting limit, then parses it with nlohmann/json and
 * turns every exception into an error that begins "invalid JSON: ". CheckJsonLimits runs before
 * the parser, so oversized or over-deep text is refused before any value is built. JsonFields
 * reads one object member by member into the caller's variables. Its first failure is kept in
 * err_, and because Get returns nullptr once err_ is set, every later read leaves its output
 * untouched.
 */
#include "base/json_read.h"

#include <exception>
#include <limits>
#include <new>

namespace tallyvane::base {
namespace {

// Walks the text once with no allocation and refuses nesting past the limit,
// so the parser never sees text whose depth would cost it memory in
// proportion to the input (40 MiB of "[" would otherwise build a stack of
// tens of millions of entries before failing).
Status CheckDepth(std::string_view text, int max_depth) {
  // Counts the open arrays and objects outside strings, and the top-level "[" makes it 1. With
  // max_depth 256, the 257th "[" at byte 256 is the first one refused.
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // A backslash skips the byte after it, so an escaped quote such as \" does not end the
      // string and brackets after it are still text.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > max_depth) {
          return Fail("invalid JSON: nested deeper than " + std::to_string(max_depth) +
                      " levels at byte " + std::to_string(i));
        }
        break;
      case ']':
      case '}':
        // Unbalanced closers are the parser's to report.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return {};
}

}  // namespace

Status CheckJsonLimits(std::string_view text, JsonLimits limits) {
  // The size is checked first because it costs nothing, and oversized text is then never walked at
  // all.
  if (text.size() > limits.max_bytes) {
    return Fail("invalid JSON: " + std::to_string(text.size()) + " bytes is more than the " +
                std::to_string(limits.max_bytes) + " allowed");
  }
  return CheckDepth(text, limits.max_depth);
}

Result<JsonValue> ParseJson(std::string_view text, JsonLimits limits) {
  if (auto st = CheckJsonLimits(text, limits); !st) return std::unexpected(st.error());
  try {
    // Passes no callback, allows exceptions and sets ignore_comments to false, so comments are
    // refused. Parsing the whole iterator range also refuses trailing data after the one value.
    return JsonValue::parse(text.begin(), text.end(), nullptr, true, false);
  } catch (const JsonValue::exception& e) {
    return Fail(std::string("invalid JSON: ") + e.what());
  } catch (const std::bad_alloc&) {
    return Fail("invalid JSON: out of memory");
  } catch (const std::exception& e) {
    return Fail(std::string("invalid JSON: ") + e.what());
  }
}

Status RequireKnownFields(const JsonValue& object,
                          std::initializer_list<std::string_view> known) {
  if (!object.is_object()) return Fail("json: expected an object");
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool found = false;
    // Each member key is compared with every known name.
    for (auto k : known) found = found || k == it.key();
    if (!found) return Fail("json: unknown field " + Quote(it.key()));
  }
  return {};
}

JsonFields::JsonFields(const JsonValue& v, std::string_view type) : v_(v), type_(type) {
  // Setting err_ here makes Get return nullptr, so every read on a non-object does nothing.
  if (!v.is_object()) err_ = Error("json: cannot read " + type_ + " from a non-object value");
}

const JsonValue* JsonFields::Get(std::string_view key) {
  if (err_) return nullptr;
  auto it = v_.find(key);
  // A null member counts as missing, so the output keeps its value.
  if (it == v_.end() || it->is_null()) return nullptr;
  return &*it;
}

void JsonFields::Wrong(std::string_view key, std::string_view want) {
  if (!err_) {
    err_ = Error("json: field " + Quote(key) + " of " + type_ + " must be " + std::string(want));
  }
}

void JsonFields::Fail(const Error& e) {
  if (!err_) err_ = e;
}

void JsonFields::Str(std::string_view key, std::string& out) {
  const auto* v = Get(key);
  if (v == nullptr) return;
  if (!v->is_string()) return Wrong(key, "a string");
  out = v->get<std::string>();
}

void JsonFields::Int(std::string_view key, int64_t& out) {
  const auto* v = Get(key);
  if (v == nullptr) return;
  // nlohmann stores non-negative integers read from text as unsigned, so 7 takes the second branch
  // and only negatives take this one.
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    out = v->get<int64_t>();
  } else if (v->is_number_unsigned() &&
             v->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    out = static_cast<int64_t>(v->get<uint64_t>());
  } else {
    Wrong(key, "a whole number");
  }
}

void JsonFields::Int(std::string_view key, int& out) {
  int64_t wide = out;
  // This early Get returns on a missing or null member before the range check, so out is
  // untouched. Int then looks the key up again and fills wide.
  const auto* v = Get(key);
  if (v == nullptr) return;
  Int(key, wide);
  if (!ok()) return;
  // For example, 3000000000 fits int64 but not a 32-bit int, so it fails here and out keeps its
  // value.
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
    return Wrong(key, "a whole number in range");
  }
  out = static_cast<int>(wide);
}

void JsonFields::Uint(std::string_view key, uint64_t& out) {
  const auto* v = Get(key);
  if (v == nullptr) return;
  if (v->is_number_unsigned()) {
    out = v->get<uint64_t>();
  } else if (v->is_number_integer() && v->get<int64_t>() >= 0) {
    out = static_cast<uint64_t>(v->get<int64_t>());
  } else {
    Wrong(key, "a whole number not below zero");
  }
}

void JsonFields::Double(std::string_view key, double& out) {
  const auto* v = Get(key);
  if (v == nullptr) return;
  // Any number, integer or fraction, converts to double.
  if (!v->is_number()) return Wrong(key, "a number");
  out = v->get<double>();
}

void JsonFields::Bool(std::string_view key, bool& out) {
  const auto* v = Get(key);
  if (v == nullptr) return;
  if (!v->is_boolean()) return Wrong(key, "true or false");
  out = v->get<bool>();
}

void JsonFields::Time(std::string_view key, SysTime& out) {
  const auto* v = Get(key);
  if (v == nullptr) return;
  if (!v->is_string()) return Wrong(key, "a time");
  // Only RFC 3339 text is accepted, and a failed parse gets the same message as a non-string.
  auto t = ParseRFC3339(v->get_ref<const std::string&>());
  if (!t) return Wrong(key, "a time");
  out = *t;
}

void JsonFields::Strings(std::string_view key, std::vector<std::string>& out) {
  const auto* v = Get(key);
  if (v == nullptr) return;
  if (!v->is_array()) return Wrong(key, "a list of strings");
  // Items are gathered in a local list, so a bad item partway through leaves out as it was.
  std::vector<std::string> list;
  for (const auto& item : *v) {
    if (!item.is_string()) return Wrong(key, "a list of strings");
    list.push_back(item.get<std::string>());
  }
  out = std::move(list);
}

}  // namespace tallyvane::base
