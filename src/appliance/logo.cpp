#include "appliance/logo.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "base/format.h"
#include "platform/files.h"
#include "platform/library.h"

namespace tallyvane::appliance {
namespace {

constexpr const char *kEmpty =
    "the selected logo file is empty; choose a PNG image";
constexpr const char *kTooBig =
    "the logo file is larger than 2 MB; choose a smaller PNG image";
constexpr const char *kNotPNGHeader = "the logo file must be a valid PNG image";
constexpr const char *kDamaged =
    "the logo file is not a valid PNG image or appears damaged";

// libpng is opened when a logo is first checked, not when a program starts:
// most runs never see a logo, and linking it would cost every one of them.
struct PNG {
  decltype(&::png_sig_cmp) sig_cmp = nullptr;
  decltype(&::png_create_read_struct) create_read_struct = nullptr;
  decltype(&::png_create_info_struct) create_info_struct = nullptr;
  decltype(&::png_destroy_read_struct) destroy_read_struct = nullptr;
  decltype(&::png_set_longjmp_fn) set_longjmp_fn = nullptr;
  decltype(&::png_set_read_fn) set_read_fn = nullptr;
  decltype(&::png_get_io_ptr) get_io_ptr = nullptr;
  decltype(&::png_error) error = nullptr;
  decltype(&::png_longjmp) longjmp_ = nullptr;
  decltype(&::png_set_user_limits) set_user_limits = nullptr;
  decltype(&::png_set_crc_action) set_crc_action = nullptr;
  decltype(&::png_read_info) read_info = nullptr;
  decltype(&::png_get_image_width) get_image_width = nullptr;
  decltype(&::png_get_image_height) get_image_height = nullptr;
  decltype(&::png_set_interlace_handling) set_interlace_handling = nullptr;
  decltype(&::png_read_update_info) read_update_info = nullptr;
  decltype(&::png_get_rowbytes) get_rowbytes = nullptr;
  decltype(&::png_read_row) read_row = nullptr;
  decltype(&::png_read_end) read_end = nullptr;
};

// The library once per process, or why it cannot be had.
base::Result<const PNG *> LoadPNG() {
  static const base::Result<PNG> loaded = []() -> base::Result<PNG> {
    constexpr const char *kSoname = "libpng16.so.16";
    auto lib = platform::Library::Open(kSoname);
    if (!lib)
      return std::unexpected(lib.error());
    PNG api;
    lib->Require(api.sig_cmp, "png_sig_cmp");
    lib->Require(api.create_read_struct, "png_create_read_struct");
    lib->Require(api.create_info_struct, "png_create_info_struct");
    lib->Require(api.destroy_read_struct, "png_destroy_read_struct");
    lib->Require(api.set_longjmp_fn, "png_set_longjmp_fn");
    lib->Require(api.set_read_fn, "png_set_read_fn");
    lib->Require(api.get_io_ptr, "png_get_io_ptr");
    lib->Require(api.error, "png_error");
    lib->Require(api.longjmp_, "png_longjmp");
    lib->Require(api.set_user_limits, "png_set_user_limits");
    lib->Require(api.set_crc_action, "png_set_crc_action");
    lib->Require(api.read_info, "png_read_info");
    lib->Require(api.get_image_width, "png_get_image_width");
    lib->Require(api.get_image_height, "png_get_image_height");
    lib->Require(api.set_interlace_handling, "png_set_interlace_handling");
    lib->Require(api.read_update_info, "png_read_update_info");
    lib->Require(api.get_rowbytes, "png_get_rowbytes");
    lib->Require(api.read_row, "png_read_row");
    lib->Require(api.read_end, "png_read_end");
    if (auto complete = lib->Complete(); !complete)
      return std::unexpected(complete.error());
    return api;
  }();
  if (!loaded)
    return std::unexpected(loaded.error());
  return &*loaded;
}

struct Reader {
  const uint8_t *data;
  size_t size;
  size_t pos;
};

// libpng calls this while it decodes, so the library is loaded by then.
void ReadBytes(png_structp png, png_bytep out, png_size_t n) {
  const PNG &api = **LoadPNG();
  auto *r = static_cast<Reader *>(api.get_io_ptr(png));
  if (n > r->size - r->pos)
    api.error(png, "unexpected end of data");
  std::memcpy(out, r->data + r->pos, n);
  r->pos += n;
}

void Quiet(png_structp, png_const_charp) {}

// libpng's own error handler prints to standard error before it jumps; a
// damaged logo is reported through our message alone.
[[noreturn]] void QuietError(png_structp png, png_const_charp) {
  (**LoadPNG()).longjmp_(png, 1);
  std::abort(); // png_longjmp does not return
}

enum class Decoded { kOK, kBadHeader, kTooLarge, kTooManyPixels, kDamaged };

// libpng reports failures by longjmp; nothing with a destructor lives in
// this frame between setjmp and the calls that may jump.
Decoded DecodePNG(const PNG &api, const uint8_t *data, size_t size,
                  unsigned char *row, size_t row_capacity) {
  if (size < 8 || api.sig_cmp(data, 0, 8) != 0)
    return Decoded::kBadHeader;
  png_structp png =
      api.create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, Quiet);
  if (png == nullptr)
    return Decoded::kDamaged;
  png_infop info = api.create_info_struct(png);
  if (info == nullptr) {
    api.destroy_read_struct(&png, nullptr, nullptr);
    return Decoded::kDamaged;
  }
  Reader reader{data, size, 0};
  volatile Decoded stage = Decoded::kBadHeader;
  // What png_jmpbuf expands to, through the bound function.
  if (setjmp(*api.set_longjmp_fn(png, longjmp, sizeof(jmp_buf)))) {
    api.destroy_read_struct(&png, &info, nullptr);
    return stage;
  }
  api.set_read_fn(png, &reader, ReadBytes);
  // Our own limit is checked below with its own message; libpng's smaller
  // default would turn a too-large image into an unreadable one.
  api.set_user_limits(png, 0x7fffffff, 0x7fffffff);
  api.set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  api.read_info(png, info);
  png_uint_32 width = api.get_image_width(png, info);
  png_uint_32 height = api.get_image_height(png, info);
  if (width == 0 || height == 0) {
    api.destroy_read_struct(&png, &info, nullptr);
    return Decoded::kBadHeader;
  }
  if (width > kMaxLogoPixels || height > kMaxLogoPixels) {
    api.destroy_read_struct(&png, &info, nullptr);
    return Decoded::kTooLarge;
  }
  if (int64_t{width} * height > kMaxLogoArea) {
    api.destroy_read_struct(&png, &info, nullptr);
    return Decoded::kTooManyPixels;
  }
  stage = Decoded::kDamaged;
  int passes = api.set_interlace_handling(png);
  api.read_update_info(png, info);
  if (api.get_rowbytes(png, info) > row_capacity)
    api.error(png, "row too long");
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y)
      api.read_row(png, row, nullptr);
  }
  api.read_end(png, nullptr);
  api.destroy_read_struct(&png, &info, nullptr);
  return Decoded::kOK;
}

} // namespace

base::Status validateStudioLogoBytes(std::span<const uint8_t> bytes) {
  if (bytes.empty())
    return base::Fail(kEmpty);
  if (static_cast<int64_t>(bytes.size()) > kMaxLogoBytes)
    return base::Fail(kTooBig);
  auto api = LoadPNG();
  if (!api)
    return base::Fail(
        base::Error::Wrap("the logo file could not be checked", api.error()));
  // The widest row: 8192 pixels of four 16-bit channels.
  std::vector<unsigned char> row(kMaxLogoPixels * 8);
  switch (DecodePNG(**api, bytes.data(), bytes.size(), row.data(), row.size())) {
  case Decoded::kOK:
    return {};
  case Decoded::kBadHeader:
    return base::Fail(kNotPNGHeader);
  case Decoded::kTooLarge:
    return base::Fail(fmt::format("the logo image is too large; choose a PNG "
                                  "up to {} pixels wide or tall",
                                  kMaxLogoPixels));
  case Decoded::kTooManyPixels:
    return base::Fail(fmt::format(
        "the logo image is too large; choose a PNG of at most {} pixels in "
        "all (for example 2048 x 2048)",
        base::FormatCount(kMaxLogoArea)));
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
