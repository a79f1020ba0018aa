// The decoded JSON value, declared without the parser, for headers that name
// decoders; their sources include base/json_read.h.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace tallyvane::base {

using JsonValue = nlohmann::json;

}  // namespace tallyvane::base
