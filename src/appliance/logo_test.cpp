/*
 * Tests the logo check with generated PNG files: the exact text for each refusal, acceptance
 * exactly at each limit, silence on standard error for damaged images, refusal with the reason
 * when the drawing plugin cannot be loaded, blank and padded paths, and the preview compared with
 * the system base64 program. The cases run through readAndValidateStudioLogo, so the file checks
 * come before the byte checks as they would for a user.
 */
#include "appliance/logo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include "appliance/test_support.h"
#include "base/testing.h"
#include "drawing/plugin.h"

namespace tallyvane::appliance {
namespace {

using testing::MakePNG;
using testing::WriteBytes;
namespace fs = std::filesystem;

// Reduces a read to "accepted" or its error text, so every case compares one string.
std::string Refusal(const fs::path &path) {
  auto bytes = readAndValidateStudioLogo(path.string());
  return bytes ? std::string("accepted") : bytes.error().Message();
}

TEST(StudioLogo, RefusesWithTheUsersReason) {
  tallyvane::testing::TempDir dir;
  std::vector<uint8_t> small = MakePNG(16, 16);
  std::vector<uint8_t> truncated(small.begin(), small.begin() + small.size() - 20);
  // huge starts with a valid small PNG and is padded to one byte over the limit, so only the size
  // check can refuse it.
  std::vector<uint8_t> huge(kMaxLogoBytes + 1, 0);
  std::copy(small.begin(), small.end(), huge.begin());
  // folder.png is a directory made up front; its case's make step does nothing.
  fs::create_directories(dir / "folder.png");

  struct Case {
    const char *name;
    std::function<void(const fs::path &)> make;
    std::string want;
  } cases[] = {
      {"missing.png", [](const fs::path &) {}, "the selected logo file could not be found"},
      {"folder.png", [](const fs::path &) {}, "the selected logo path must be a PNG image file"},
      {"empty.png", [](const fs::path &p) { WriteBytes(p, {}); },
       "the selected logo file is empty; choose a PNG image"},
      {"big.png", [&](const fs::path &p) { WriteBytes(p, huge); },
       "the logo file is larger than 2 MB; choose a smaller PNG image"},
      {"text.png", [](const fs::path &p) { tallyvane::testing::WriteText(p, "not a picture"); },
       "the logo file must be a valid PNG image"},
      {"truncated.png", [&](const fs::path &p) { WriteBytes(p, truncated); },
       "the logo file is not a valid PNG image or appears damaged"},
      {"wide.png", [](const fs::path &p) { WriteBytes(p, MakePNG(9000, 1)); },
       "the logo image is too large; choose a PNG up to 8192 pixels wide or "
       "tall"},
      {"tall.png", [](const fs::path &p) { WriteBytes(p, MakePNG(1, 8193)); },
       "the logo image is too large; choose a PNG up to 8192 pixels wide or "
       "tall"},
      {"square.png", [](const fs::path &p) { WriteBytes(p, MakePNG(8192, 8192)); },
       "the logo image is too large; choose a PNG of at most 4,194,304 pixels "
       "in all (for example 2048 x 2048)"},
      {"area.png", [](const fs::path &p) { WriteBytes(p, MakePNG(2049, 2048)); },
       "the logo image is too large; choose a PNG of at most 4,194,304 pixels "
       "in all (for example 2048 x 2048)"},
      {"good.png", [&](const fs::path &p) { WriteBytes(p, small); }, "accepted"},
  };
  // Cases share one folder and run in order, each making its own file before the check.
  for (const Case &c : cases) {
    fs::path path = dir / c.name;
    c.make(path);
    EXPECT_EQ(Refusal(path), c.want) << c.name;
  }
}

TEST(StudioLogo, AcceptsTheLimitsThemselves) {
  tallyvane::testing::TempDir dir;
  // A side of exactly 8192 and an area of exactly 2048 x 2048 = 4,194,304 pixels are accepted; the
  // refusals above are 8193 or 9000 on one side and 2049 x 2048 in area.
  for (auto [w, h] : {std::pair{8192u, 512u}, {512u, 8192u}, {2048u, 2048u}}) {
    WriteBytes(dir / "largest.png", MakePNG(w, h));
    EXPECT_EQ(Refusal(dir / "largest.png"), "accepted") << w << "x" << h;
  }

  // Bytes after the image's end are not part of it; exactly 2 MiB passes.
  std::vector<uint8_t> padded = MakePNG(8, 8);
  // Zero padding up to exactly kMaxLogoBytes: the read keeps every byte and the check still
  // passes.
  padded.resize(kMaxLogoBytes, 0);
  WriteBytes(dir / "padded.png", padded);
  auto bytes = readAndValidateStudioLogo((dir / "padded.png").string());
  ASSERT_TRUE(bytes) << bytes.error().Message();
  EXPECT_EQ(bytes->size(), static_cast<size_t>(kMaxLogoBytes));
}

TEST(StudioLogo, ADamagedLogoWritesNothingToStandardError) {
  tallyvane::testing::TempDir dir;
  std::vector<uint8_t> small = MakePNG(64, 64);
  std::vector<uint8_t> cut(small.begin(), small.end() - 30);
  std::vector<uint8_t> badCRC = small;
  badCRC[30] ^= 0xff;  // inside the header chunk
  fflush(stderr);
  // Standard error (descriptor 2) points at a file during the two checks and is then restored;
  // flushing before each swap keeps buffered text on the descriptor it was written for.
  int saved = dup(2);
  int sink = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(sink, 2);
  close(sink);
  auto a = validateStudioLogoBytes(cut);
  auto b = validateStudioLogoBytes(badCRC);
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  EXPECT_FALSE(a);
  EXPECT_FALSE(b);
  EXPECT_EQ(tallyvane::testing::ReadText(dir / "stderr"), "");
}

// Without the drawing plugin (or beside a stale one) no logo can be
// checked, and the reason says which plugin and why.
TEST(StudioLogo, WithoutTheDrawingPluginIsRefusedWithTheReason) {
  const std::vector<uint8_t> png = MakePNG(4, 4);
  const std::string stale = tallyvane::testing::BuiltProgram("libtallyvane-pdf-stale.so").string();
  for (const std::string &plugin : {std::string("/nonexistent/libtallyvane-pdf.so"), stale}) {
    // An empty path restores the default plugin before the assertions, so a failing case does not
    // leave the loader redirected for later tests.
    drawing::testhooks::LoadPluginFrom(plugin);
    auto st = validateStudioLogoBytes(png);
    drawing::testhooks::LoadPluginFrom("");
    ASSERT_FALSE(st) << plugin;
    EXPECT_TRUE(st.error().Message().starts_with("the logo file could not be checked: " + plugin))
        << st.error().Message();
  }
  // With the default plugin back, the same image passes.
  EXPECT_TRUE(validateStudioLogoBytes(png));
}

TEST(StudioLogo, BlankPathIsNoLogoAndNoError) {
  // A path of only spaces and tabs trims to empty, meaning no logo, not an error.
  auto bytes = readAndValidateStudioLogo("  \t ");
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->empty());
}

TEST(StudioLogo, PathIsTrimmedAndLinksAreFollowed) {
  tallyvane::testing::TempDir dir;
  WriteBytes(dir / "logo.png", MakePNG(4, 4));
  fs::create_symlink(dir / "logo.png", dir / "link.png");
  // The padded path is trimmed and the link is followed both when looking the file up and when
  // opening it.
  EXPECT_TRUE(readAndValidateStudioLogo("  " + (dir / "link.png").string() + " "));
}

TEST(StudioLogo, PreviewIsStandardBase64) {
  tallyvane::testing::TempDir dir;
  std::vector<uint8_t> png = MakePNG(3, 5);
  WriteBytes(dir / "logo.png", png);
  auto run = tallyvane::testing::Run({"/usr/bin/base64", "-w0", (dir / "logo.png").string()});
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(logoPreview(png), "data:image/png;base64," + run.out);
  // Lengths 0 to 3 cover empty input, both padding forms, and one whole group.
  for (size_t n : {0, 1, 2, 3}) {
    std::vector<uint8_t> bytes(png.begin(), png.begin() + n);
    WriteBytes(dir / "part", bytes);
    auto part = tallyvane::testing::Run({"/usr/bin/base64", "-w0", (dir / "part").string()});
    EXPECT_EQ(logoPreview(bytes), "data:image/png;base64," + part.out) << n;
  }
}

}  // namespace
}  // namespace tallyvane::appliance
