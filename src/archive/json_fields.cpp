/*
 * Reads typed fields from one decoded JSON object, keeping only the first failure in err_. A
 * non-object value fails in the constructor, after which Get answers null for every key and each
 * reader does nothing. A missing or null key leaves the caller's output untouched. A value of the
 * wrong kind records, through Wrong, a sentence naming the key and the type. Neither Wrong nor
 * Fail ever replaces an earlier error, so a caller can read every field in a row and check once.
 */
#include "archive/json_fields.h"

#include <limits>

namespace tallyvane::archive {

Fields::Fields(const nlohmann::json& v, std::string_view type) : v_(v), type_(type) {
  if (!v.is_object()) err_ = base::Error("json: cannot read " + type_ + " from a non-object value");
}

const nlohmann::json* Fields::Get(std::string_view key) {
  if (err_) return nullptr;
  auto it = v_.find(key);
  if (it == v_.end() || it->is_null()) return nullptr;
  return &*it;
}

void Fields::Wrong(std::string_view key, std::string_view want) {
  if (!err_) {
    err_ = base::Error("json: field " + base::Quote(key) + " of " + type_ + " must be " +
                       std::string(want));
  }
}

void Fields::Fail(const base::Error& e) {
  if (!err_) err_ = e;
}

void Fields::Str(std::string_view key, std::string& out) {
  const auto* v = Get(key);
  if (v == nullptr) return;
  if (!v->is_string()) return Wrong(key, "a string");
  out = v->get<std::string>();
}

void Fields::Int(std::string_view key, int64_t& out) {
  const auto* v = Get(key);
  if (v == nullptr) return;
  // Signed integers pass as they are. Unsigned ones pass only up to the int64 maximum, so 2^63
  // fails, and so does a fraction such as 1.5.
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    out = v->get<int64_t>();
  } else if (v->is_number_unsigned() &&
             v->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    out = static_cast<int64_t>(v->get<uint64_t>());
  } else {
    Wrong(key, "a whole number");
  }
}

void Fields::Bool(std::string_view key, bool& out) {
  const auto* v = Get(key);
  if (v == nullptr) return;
  if (!v->is_boolean()) return Wrong(key, "true or false");
  out = v->get<bool>();
}

void Fields::Time(std::string_view key, base::SysTime& out) {
  const auto* v = Get(key);
  if (v == nullptr) return;
  if (!v->is_string()) return Wrong(key, "a time");
  auto t = base::ParseRFC3339(v->get_ref<const std::string&>());
  if (!t) return Wrong(key, "a time");
  out = *t;
}

void Fields::Strings(std::string_view key, std::vector<std::string>& out) {
  const auto* v = Get(key);
  if (v == nullptr) return;
  if (!v->is_array()) return Wrong(key, "a list of strings");
  // Items go into a local list first, so ["a", 1] fails with out left as it was rather than half
  // filled.
  std::vector<std::string> list;
  for (const auto& item : *v) {
    if (!item.is_string()) return Wrong(key, "a list of strings");
    list.push_back(item.get<std::string>());
  }
  out = std::move(list);
}

}  // namespace tallyvane::archive
