// The studio logo check: a regular PNG file of 1 byte to 2 MiB, at most 8192
// pixels in each direction and 4 megapixels in all, that decodes whole. The
// header is checked before the image is decoded, so a huge image is refused
// without being inflated, and every report that draws the logo decodes a
// bounded image.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tallyvane::appliance {

inline constexpr int64_t kMaxLogoBytes = 2097152;
inline constexpr int64_t kMaxLogoPixels = 8192;
// Width times height: a logo is drawn a few centimetres wide, and an
// 8192 x 8192 image would cost every report seconds and hundreds of MB.
inline constexpr int64_t kMaxLogoArea = int64_t{4} << 20;

// The logo's bytes, none for a blank path, or the error that tells the user
// what is wrong with the file.
[[nodiscard]] base::Result<std::vector<uint8_t>> readAndValidateStudioLogo(std::string_view path);

// The checks of the bytes alone, in the same order and with the same texts.
[[nodiscard]] base::Status validateStudioLogoBytes(std::span<const uint8_t> bytes);

// "data:image/png;base64," and the standard Base64 of the bytes.
std::string logoPreview(std::span<const uint8_t> bytes);

}  // namespace tallyvane::appliance
