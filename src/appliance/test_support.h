// Helpers for the facade's tests only: a sandbox in which the data folder,
// home, configuration, temporary and documents folders all lie in one
// temporary folder, and small PNG files made with libpng.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "appliance/data_folder.h"
#include "appliance/hooks.h"
#include "appliance/output_policy.h"
#include "base/testing.h"

namespace tallyvane::appliance::testing {

namespace fs = std::filesystem;

// Every folder the facade looks at, inside one temporary folder:
// data/ (the data folder), home/ (with Documents, Desktop, Downloads),
// config/ (the configuration folder), tmp/ (the temporary folder) and
// elsewhere/ (outside every output root).
class Sandbox {
 public:
  Sandbox()
      : data_env_(kDataDirVariable, (dir_.path() / "data").c_str()),
        home_env_("HOME", (dir_.path() / "home").c_str()),
        appdata_env_("APPDATA", (dir_.path() / "config").c_str()),
        tmp_env_("TMPDIR", (dir_.path() / "tmp").c_str()),
        // No user-dirs.dirs there: the Documents folder is home/Documents.
        xdg_env_("XDG_CONFIG_HOME", (dir_.path() / "config").c_str()) {
    for (const char *sub : {"data", "home/Documents", "home/Downloads", "home/Desktop", "config",
                            "tmp", "elsewhere"}) {
      fs::create_directories(dir_.path() / sub);
    }
  }

  fs::path root() const { return dir_.path(); }
  fs::path data() const { return dir_.path() / "data"; }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path documents() const { return home() / "Documents"; }
  fs::path tmp() const { return dir_.path() / "tmp"; }
  fs::path elsewhere() const { return dir_.path() / "elsewhere"; }

 private:
  tallyvane::testing::TempDir dir_;
  tallyvane::testing::ScopedEnv data_env_;
  tallyvane::testing::ScopedEnv home_env_;
  tallyvane::testing::ScopedEnv appdata_env_;
  tallyvane::testing::ScopedEnv tmp_env_;
  tallyvane::testing::ScopedEnv xdg_env_;
};

// A grey PNG of the given size, each pixel one bit, compressed hard so that
// even 8192 by 8192 pixels take a few kilobytes.
inline std::vector<uint8_t> MakePNG(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto *v = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row((width + 7) / 8, 0x5a);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A clock for a facade's hooks that always answers `t`.
inline ClockFunc FixedClock(base::SysTime t) {
  return [t] { return t; };
}

inline void WriteBytes(const fs::path &path, const std::vector<uint8_t> &bytes) {
  tallyvane::testing::WriteText(
      path, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

}  // namespace tallyvane::appliance::testing
