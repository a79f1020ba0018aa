/*
 * Tests the drawing plugin as the program and the packaging tools see it: where it is looked for,
 * that loading gives one shared table whose cairo and FreeType entries are the very functions this
 * test links, how each kind of refused plugin is named, how its PNG check sorts its findings, and
 * what its dynamic section and exported symbols hold. ScopedPlugin points the loader at another
 * file for one scope and then resets it, so the refusal cases leave later loads unaffected.
 */
#include "drawing/plugin.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing.h"
#include "platform/process.h"

namespace tallyvane::drawing {
namespace {

namespace fs = std::filesystem;

// Points LoadPlugin at `path` while alive; the destructor resets the hook with an empty path,
// after which the test at the end of NamesWhyAPluginIsRefused expects a normal load to succeed
// again. Copying is deleted so the reset runs once per scope.
struct ScopedPlugin {
  explicit ScopedPlugin(std::string path) { testhooks::LoadPluginFrom(std::move(path)); }
  ~ScopedPlugin() { testhooks::LoadPluginFrom(""); }
  ScopedPlugin(const ScopedPlugin&) = delete;
  ScopedPlugin& operator=(const ScopedPlugin&) = delete;
};

// The words of a tool's output.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  // Splits on any run of whitespace, so readelf's column padding never yields empty words.
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The plugin path is the running executable's folder joined with the plugin's file name, with no
// search through other folders.
TEST(DrawingPlugin, IsLookedForBesideTheRunningProgramOnly) {
  auto path = PluginPath();
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_EQ(*path, platform::ExecutablePath()->parent_path() / "libtallyvane-pdf.so");
}

// The test links cairo and FreeType itself; the plugin must hand over the
// very same instance, or faces and surfaces made on one side would be
// foreign to the other.
TEST(DrawingPlugin, HandsOverTheLibrariesAlreadyLoadedOncePerProcess) {
  auto plugin = LoadPlugin();
  ASSERT_TRUE(plugin) << plugin.error().Message();
  EXPECT_EQ((*plugin)->version, kPluginTableVersion);
  const CairoTable& cairo = (*plugin)->cairo;
  // Function addresses are compared as void* because the table entries and the library functions
  // keep their own distinct pointer types.
  EXPECT_EQ(reinterpret_cast<void*>(cairo.create), reinterpret_cast<void*>(&::cairo_create));
  EXPECT_EQ(reinterpret_cast<void*>(cairo.ft_font_face_create_for_ft_face),
            reinterpret_cast<void*>(&::cairo_ft_font_face_create_for_ft_face));
  EXPECT_EQ(reinterpret_cast<void*>(cairo.init_freetype),
            reinterpret_cast<void*>(&::FT_Init_FreeType));
  // Every entry of the table is filled.
  const auto* first = reinterpret_cast<void* const*>(&cairo);
  // Walks the table as an array of void*, one slot per entry, counted by dividing its size by a
  // pointer's size; a failing slot streams its index.
  for (size_t i = 0; i < sizeof(CairoTable) / sizeof(void*); ++i) EXPECT_NE(first[i], nullptr) << i;
  EXPECT_NE((*plugin)->check_png, nullptr);
  auto again = LoadPlugin();
  ASSERT_TRUE(again);
  // A second load returns the same table pointer, so the plugin is loaded once and then reused.
  EXPECT_EQ(*again, *plugin);
}

TEST(DrawingPlugin, NamesWhyAPluginIsRefused) {
  // Built from stale_plugin.cpp, whose table version is one above kPluginTableVersion, which is
  // the reason the third case expects.
  const std::string stale = testing::BuiltProgram("libtallyvane-pdf-stale.so").string();
  const struct {
    std::string path, reason;
  } cases[] = {
      {"/nonexistent/libtallyvane-pdf.so",
       "/nonexistent/libtallyvane-pdf.so: cannot open shared object file: No such file or "
       "directory"},
      {"libc.so.6", "libc.so.6 lacks tallyvane_pdf_plugin"},
      {stale, stale + " has drawing table version " + std::to_string(kPluginTableVersion + 1) +
                  "; this program needs version " + std::to_string(kPluginTableVersion)},
  };
  for (const auto& c : cases) {
    // Each case gets its own scope, so the hook is reset before the next case is tried.
    ScopedPlugin plugin(c.path);
    auto loaded = LoadPlugin();
    ASSERT_FALSE(loaded) << c.path;
    EXPECT_EQ(loaded.error().Message(), c.reason);
  }
  // After the last scope ends, the default plugin loads again.
  EXPECT_TRUE(LoadPlugin());
}

TEST(DrawingPlugin, ReportsItsRowsTooWideAsDamaged) {
  auto plugin = LoadPlugin();
  ASSERT_TRUE(plugin) << plugin.error().Message();
  // A 1 x 1 grey PNG; its one row needs two bytes (filter and pixel).
  const std::vector<uint8_t> png = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00,
      0x00, 0x3a, 0x7e, 0x9b, 0x55, 0x00, 0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9c, 0x63, 0x68, 0x00, 0x00, 0x00, 0x82, 0x00, 0x81, 0x77, 0xcd, 0x72, 0xb6, 0x00,
      0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  unsigned char row[8];
  auto check = [&](uint32_t side, uint64_t area, size_t capacity) {
    return (*plugin)->check_png(png.data(), png.size(), side, area, row, capacity);
  };
  // Passing limits of 1 and an 8-byte row decodes whole; a capacity of 0 is smaller than any row,
  // so it reads as damaged.
  EXPECT_EQ(check(1, 1, sizeof row), kPngWhole);
  EXPECT_EQ(check(1, 1, 0), kPngDamaged);
  // A side or area limit of 0 is exceeded by the header alone, and side is checked before area.
  EXPECT_EQ(check(0, 1, sizeof row), kPngTooWide);
  EXPECT_EQ(check(1, 0, sizeof row), kPngTooManyPixels);
  // Seven bytes cannot hold the eight-byte PNG signature, so the header check fails first.
  EXPECT_EQ((*plugin)->check_png(png.data(), 7, 1, 1, row, sizeof row), kPngBadHeader);
}

// What the packaging tools and the loader see: the plugin names the
// libraries it needs, brings no C++ run-time of its own (the programs link
// theirs statically) and exports its entry point alone.
TEST(DrawingPlugin, IsAnOrdinaryLibraryThatExportsOneFunction) {
  const std::string plugin = testing::BuiltProgram("libtallyvane-pdf.so").string();
  // NEEDED entries in readelf's dynamic section print as bracketed library names, so matching
  // whole words like "[libcairo.so.2]" avoids partial hits.
  auto dynamic = testing::Run({"/usr/bin/readelf", "--dynamic", "--wide", plugin});
  ASSERT_EQ(dynamic.status, 0) << dynamic.err;
  const auto entries = words(dynamic.out);
  for (const char* needed : {"[libcairo.so.2]", "[libfreetype.so.6]", "[libpng16.so.16]"})
    EXPECT_TRUE(contains(entries, needed)) << needed << "\n" << dynamic.out;
  EXPECT_FALSE(contains(entries, "[libstdc++.so.6]")) << dynamic.out;

  auto symbols = testing::Run({"/usr/bin/nm", "--dynamic", "--defined-only", plugin});
  ASSERT_EQ(symbols.status, 0) << symbols.err;
  std::vector<std::string> names;
  std::istringstream in(symbols.out);
  // The symbol name is the last space-separated field of each nm line; exactly one defined dynamic
  // symbol must remain.
  for (std::string line; std::getline(in, line);) names.push_back(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(names, std::vector<std::string>{"tallyvane_pdf_plugin"}) << symbols.out;
}

// dpkg-shlibdeps, which a package's dependencies are worked out with, finds
// the Debian packages of what the plugin links.
TEST(DrawingPlugin, PackagingToolsFindItsLibrariesPackages) {
  // Skipped where the tool is absent rather than failed.
  if (!fs::exists("/usr/bin/dpkg-shlibdeps")) GTEST_SKIP() << "dpkg-shlibdeps is not installed";
  testing::TempDir dir;
  // dpkg-shlibdeps reads debian/control from its working folder, so a minimal one is written into
  // the temporary folder.
  testing::WriteText(dir / "debian/control",
                     "Source: tallyvane\n\nPackage: tallyvane\nArchitecture: any\n");
  const std::string plugin = testing::BuiltProgram("libtallyvane-pdf.so").string();
  // The paths are passed as $1 and $2 ("sh" fills $0), so neither is quoted into the script text;
  // -O prints the substitution variables to standard output.
  auto r = testing::Run({"/bin/sh", "-c", "cd \"$1\" && exec /usr/bin/dpkg-shlibdeps -O \"$2\"",
                         "sh", dir.path().string(), plugin});
  ASSERT_EQ(r.status, 0) << r.err;
  // The trailing space keeps a package name from matching a longer name that starts with it.
  for (const char* package : {"libcairo2 ", "libfreetype6 ", "libpng16-16 "})
    EXPECT_NE(r.out.find(package), std::string::npos) << package << "\n" << r.out;
}

}  // namespace
}  // namespace tallyvane::drawing
