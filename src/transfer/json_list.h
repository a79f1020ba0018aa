// Writes a list of records under a key, as null when it has no entry: the
// form the copy engine's JSON gives every list that received nothing.
#pragma once

#include <vector>

#include "base/json.h"

namespace tallyvane::transfer {

template <class T>
void WriteJsonList(base::JsonWriter& w, const char* key, const std::vector<T>& items) {
  w.Key(key);
  if (items.empty()) {
    w.Null();
    return;
  }
  w.BeginArray();
  for (const auto& item : items) WriteJson(w, item);
  w.EndArray();
}

}  // namespace tallyvane::transfer
