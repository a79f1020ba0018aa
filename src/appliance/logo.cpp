#include "appliance/logo.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "base/format.h"
#include "platform/files.h"

namespace tallyvane::appliance {
namespace {

constexpr const char *kEmpty =
    "the selected logo file is empty; choose a PNG image";
constexpr const char *kTooBig =
    "the logo file is larger than 2 MB; choose a smaller PNG image";
constexpr const char *kNotPNGHeader = "the logo file must be a valid PNG image";
constexpr const char *kDamaged =
    "the logo file is not a valid PNG image or appears damaged";

struct Reader {
  const uint8_t *data;
  size_t size;
  size_t pos;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t n) {
  auto *r = static_cast<Reader *>(png_get_io_ptr(png));
  if (n > r->size - r->pos)
    png_error(png, "unexpected end of data");
  std::memcpy(out, r->data + r->pos, n);
  r->pos += n;
}

void Quiet(png_structp, png_const_charp) {}

enum class Decoded { kOK, kBadHeader, kTooLarge, kDamaged };

// libpng reports failures by longjmp; nothing with a destructor lives in
// this frame between setjmp and the calls that may jump.
Decoded DecodePNG(const uint8_t *data, size_t size, unsigned char *row,
                  size_t row_capacity) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
    return Decoded::kBadHeader;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, Quiet);
  if (png == nullptr)
    return Decoded::kDamaged;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Decoded::kDamaged;
  }
  Reader reader{data, size, 0};
  volatile Decoded stage = Decoded::kBadHeader;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return stage;
  }
  png_set_read_fn(png, &reader, ReadBytes);
  // Our own limit is checked below with its own message; libpng's smaller
  // default would turn a too-large image into an unreadable one.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  if (width == 0 || height == 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Decoded::kBadHeader;
  }
  if (width > kMaxLogoPixels || height > kMaxLogoPixels) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Decoded::kTooLarge;
  }
  stage = Decoded::kDamaged;
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) > row_capacity)
    png_error(png, "row too long");
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y)
      png_read_row(png, row, nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return Decoded::kOK;
}

} // namespace

base::Status validateStudioLogoBytes(std::span<const uint8_t> bytes) {
  if (bytes.empty())
    return base::Fail(kEmpty);
  if (static_cast<int64_t>(bytes.size()) > kMaxLogoBytes)
    return base::Fail(kTooBig);
  // The widest row: 8192 pixels of four 16-bit channels.
  std::vector<unsigned char> row(kMaxLogoPixels * 8);
  switch (DecodePNG(bytes.data(), bytes.size(), row.data(), row.size())) {
  case Decoded::kOK:
    return {};
  case Decoded::kBadHeader:
    return base::Fail(kNotPNGHeader);
  case Decoded::kTooLarge:
    return base::Fail(fmt::format("the logo image is too large; choose a PNG "
                                  "up to {} pixels wide or tall",
                                  kMaxLogoPixels));
  case Decoded::kDamaged:
    break;
  }
  return base::Fail(kDamaged);
}

base::Result<std::vector<uint8_t>>
readAndValidateStudioLogo(std::string_view path) {
  std::string name(base::TrimSpace(path));
  if (name.empty())
    return std::vector<uint8_t>{};
  auto info = platform::Stat(name);
  if (!info) {
    if (info.error().Errno() == ENOENT) {
      return base::Fail("the selected logo file could not be found");
    }
    return base::Fail(base::Error::Wrap(
        "the selected logo file could not be opened", info.error()));
  }
  if (!info->IsRegular())
    return base::Fail("the selected logo path must be a PNG image file");
  if (info->size == 0)
    return base::Fail(kEmpty);
  if (info->size > kMaxLogoBytes)
    return base::Fail(kTooBig);
  auto file = platform::OpenRegular(name);
  if (!file) {
    return base::Fail(base::Error::Wrap(
        "the selected logo file could not be read", file.error()));
  }
  // One byte more than allowed, so a file that grew since the look-up shows.
  std::vector<uint8_t> bytes(kMaxLogoBytes + 1);
  size_t filled = 0;
  while (filled < bytes.size()) {
    auto n = file->Read(std::span(bytes).subspan(filled));
    if (!n) {
      return base::Fail(base::Error::Wrap(
          "the selected logo file could not be read", n.error()));
    }
    if (*n == 0)
      break;
    filled += *n;
  }
  bytes.resize(filled);
  if (auto ok = validateStudioLogoBytes(bytes); !ok)
    return base::Fail(ok.error());
  return bytes;
}

std::string logoPreview(std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "data:image/png;base64,";
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift : {18, 12, 6, 0})
      out += kAlphabet[(v >> shift) & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = bytes[i] << 16;
    if (rest == 2)
      v |= bytes[i + 1] << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

} // namespace tallyvane::appliance
