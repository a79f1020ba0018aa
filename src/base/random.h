// Cryptographically strong random bytes and the 32-hex-digit ids built from them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"

namespace tallyvane::base {

// Fills `out` from getrandom(2); fails only if the kernel refuses.
[[nodiscard]] Status RandomBytes(std::span<uint8_t> out);

// 16 random bytes as 32 lower-case hexadecimal digits. Aborts the process if
// the kernel cannot supply randomness, since every caller needs a unique name.
std::string RandomHex32();

// Lower-case hexadecimal of bytes.
std::string Hex(std::span<const uint8_t> bytes);

}  // namespace tallyvane::base
