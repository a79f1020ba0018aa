/*
 * Checks the studio logo a user picks. readAndValidateStudioLogo trims the path, looks the file up
 * with links followed, refuses a non-regular, empty or oversized file by its size before opening
 * it, then reads at most one byte past the limit and passes the bytes to validateStudioLogoBytes.
 * That function repeats the empty and size checks, then hands the bytes to the drawing plugin's
 * PNG check, loaded on first use, and maps its verdicts to texts for the user; every other verdict
 * becomes the damaged-image text. logoPreview turns accepted bytes into a data URL for showing the
 * logo.
 */
#include "appliance/logo.h"

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "base/format.h"
#include "drawing/plugin.h"
#include "platform/files.h"

namespace tallyvane::appliance {
namespace {

constexpr const char *kEmpty = "the selected logo file is empty; choose a PNG image";
constexpr const char *kTooBig = "the logo file is larger than 2 MB; choose a smaller PNG image";
constexpr const char *kNotPNGHeader = "the logo file must be a valid PNG image";
constexpr const char *kDamaged = "the logo file is not a valid PNG image or appears damaged";

}  // namespace

base::Status validateStudioLogoBytes(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return base::Fail(kEmpty);
  if (static_cast<int64_t>(bytes.size()) > kMaxLogoBytes) return base::Fail(kTooBig);
  // libpng is the drawing plugin's, opened when a logo is first checked:
  // most runs never see a logo.
  auto plugin = drawing::LoadPlugin();
  if (!plugin)
    return base::Fail(base::Error::Wrap("the logo file could not be checked", plugin.error()));
  // The widest row: 8192 pixels of four 16-bit channels.
  std::vector<unsigned char> row(kMaxLogoPixels * 8);
  // The plugin checks the header against the width limit first and only then decodes row by row
  // into the buffer, with the area limit as well.
  switch ((*plugin)->check_png(bytes.data(), bytes.size(), kMaxLogoPixels, kMaxLogoArea, row.data(),
                               row.size())) {
    case drawing::kPngWhole:
      return {};
    case drawing::kPngBadHeader:
      return base::Fail(kNotPNGHeader);
    case drawing::kPngTooWide:
      return base::Fail(
          fmt::format("the logo image is too large; choose a PNG "
                      "up to {} pixels wide or tall",
                      kMaxLogoPixels));
    case drawing::kPngTooManyPixels:
      return base::Fail(
          fmt::format("the logo image is too large; choose a PNG of at most {} pixels in "
                      "all (for example 2048 x 2048)",
                      base::FormatCount(kMaxLogoArea)));
    // Any verdict other than the four named, including a decode failure, ends in the damaged-image
    // text.
    default:
      break;
  }
  return base::Fail(kDamaged);
}

base::Result<std::vector<uint8_t>> readAndValidateStudioLogo(std::string_view path) {
  std::string name(base::TrimSpace(path));
  if (name.empty()) return std::vector<uint8_t>{};
  auto info = platform::Stat(name);
  if (!info) {
    // Only a missing file gets the "could not be found" text; every other stat error is kept as
    // the wrapped cause.
    if (info.error().Errno() == ENOENT) {
      return base::Fail("the selected logo file could not be found");
    }
    return base::Fail(
        base::Error::Wrap("the selected logo file could not be opened", info.error()));
  }
  if (!info->IsRegular()) return base::Fail("the selected logo path must be a PNG image file");
  // These run on the looked-up size, so an empty or too-large file is refused before it is opened
  // or read.
  if (info->size == 0) return base::Fail(kEmpty);
  if (info->size > kMaxLogoBytes) return base::Fail(kTooBig);
  auto file = platform::OpenRegular(name);
  if (!file) {
    return base::Fail(base::Error::Wrap("the selected logo file could not be read", file.error()));
  }
  // One byte more than allowed, so a file that grew since the look-up shows.
  std::vector<uint8_t> bytes(kMaxLogoBytes + 1);
  size_t filled = 0;
  // Reads until end of file or until the buffer is full, since one read may return fewer bytes; a
  // file that grew past the limit fills all kMaxLogoBytes + 1 bytes and is then refused as too
  // large by the byte check.
  while (filled < bytes.size()) {
    auto n = file->Read(std::span(bytes).subspan(filled));
    if (!n) {
      return base::Fail(base::Error::Wrap("the selected logo file could not be read", n.error()));
    }
    if (*n == 0) break;
    filled += *n;
  }
  bytes.resize(filled);
  if (auto ok = validateStudioLogoBytes(bytes); !ok) return base::Fail(ok.error());
  return bytes;
}

std::string logoPreview(std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "data:image/png;base64,";
  // Four characters per started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form one 24-bit value, cut into four 6-bit alphabet indices from the top.
    uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
  }
  // One leftover byte gives two characters and "==", two give three characters and "="; for 4
  // bytes that is four characters, then two and "==", 8 in all.
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = bytes[i] << 16;
    if (rest == 2) v |= bytes[i + 1] << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace tallyvane::appliance
