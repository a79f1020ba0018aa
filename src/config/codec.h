// Encoding and decoding the settings as YAML and as JSON. Decoding fills a
// Config that already holds the defaults: missing keys keep them, unknown
// keys are ignored, a value of the wrong kind is an error.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "config/config.h"

namespace tallyvane::config {

[[nodiscard]] base::Status DecodeYaml(std::string_view text, Config& config);
[[nodiscard]] base::Status DecodeJson(std::string_view text, Config& config);

// Block style, four blanks per level, keys in field order.
[[nodiscard]] base::Result<std::string> EncodeYaml(const Config& config);
// Two blanks per level, keys in field order.
std::string EncodeJson(const Config& config);

}  // namespace tallyvane::config
