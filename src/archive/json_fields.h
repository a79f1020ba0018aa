// Reading fields of a decoded JSON object the way the stored files were
// written: a missing key or null keeps the zero value, a value of the wrong
// type fails with a sentence naming the key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/format.h"
#include "base/json_read.h"

namespace tallyvane::archive {

using Fields = base::JsonFields;

// Reads a text field naming a value of an enumeration; a text no value has
// fails the record, as a damaged one.
template <class E>
void Named(Fields& f, std::string_view key, E& out, std::optional<E> (*parse)(std::string_view),
           std::string_view type, std::string_view what) {
  std::string text;
  f.Str(key, text);
  if (!f.ok()) return;
  if (auto v = parse(text)) {
    out = *v;
  } else {
    f.Fail(base::Error(fmt::format("json: field \"{}\" of {} is not a known {}: {}", key, type,
                                   what, base::Quote(text))));
  }
}

}  // namespace tallyvane::archive
