// Reading fields of a decoded JSON object the way the stored files were
// written: a missing key or null keeps the zero value, a value of the wrong
// type fails with a sentence naming the key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/format.h"

namespace tallyvane::archive {

class Fields {
 public:
  // Fails at once (see ok()) when `v` is not an object.
  explicit Fields(const nlohmann::json& v, std::string_view type);

  void Str(std::string_view key, std::string& out);
  void Int(std::string_view key, int64_t& out);
  void Bool(std::string_view key, bool& out);
  void Time(std::string_view key, base::SysTime& out);
  void Strings(std::string_view key, std::vector<std::string>& out);
  // The raw value, or nullptr when absent or null.
  const nlohmann::json* Get(std::string_view key);
  // Records a failure of a nested decoder.
  void Fail(const base::Error& e);

  bool ok() const { return !err_.has_value(); }
  base::Error error() const { return *err_; }

 private:
  void Wrong(std::string_view key, std::string_view want);
  const nlohmann::json& v_;
  std::string type_;
  std::optional<base::Error> err_;
};

}  // namespace tallyvane::archive
