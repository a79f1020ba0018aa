/*
 * Tests the output policy through its public functions, each test in its own testing::Sandbox. A
 * table of paths checks resolveServiceOutputPath's verdicts: refusals for device and stream names,
 * reserved names, control characters, system folders, links, hard links, folders and program
 * state, and acceptance for each kind of output root. Further tests cover the fallback and chosen
 * report folders as roots, extension handling, canonical paths through links, the dated default
 * export names with their counter and the error when none is free, and the short names given to
 * lists of paths.
 */
#include "appliance/output_policy.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "appliance/settings.h"
#include "appliance/test_support.h"
#include "base/testing.h"
#include "reports/test_support.h"

namespace tallyvane::appliance {
namespace {

namespace fs = std::filesystem;
using tallyvane::testing::WriteText;

// The expected refusals shared by several cases; the tests compare whole messages, so these must
// match the policy's wording exactly.
constexpr const char *kAmbiguous = "output path contains a device, stream, or ambiguous filename";
constexpr const char *kReserved = "reserved Windows device names are not allowed for output";
constexpr const char *kOutside =
    "output path must be inside a Tallyvane "
    "export, user profile, or temporary directory";
constexpr const char *kState =
    "output cannot overwrite Tallyvane service state; choose an export folder";

// Resolves with an empty fallback, so a blank path yields "output path is required", and reduces
// the result to "ok" or the refusal message so that the table can compare plain strings.
std::string Verdict(std::string_view path, std::string_view extension = "",
                    const DocumentsFolderFunc &documents = {}) {
  auto r = resolveServiceOutputPath(path, "", extension, documents);
  return r ? "ok" : r.error().Message();
}

// The fixture puts each refusal on something real on disk: a folder and a link to it, a file with
// two names (one.pdf and two.pdf), a file with one name, and a folder whose name ends in ".pdf".
TEST(OutputPolicy, RefusesAndAccepts) {
  testing::Sandbox box;
  std::string tmp = box.tmp().string();
  fs::create_directories(box.tmp() / "real");
  // The expected message for "link/out.pdf" names tmp/link, the first folder above the output that
  // is a symbolic link.
  fs::create_symlink(box.tmp() / "real", box.tmp() / "link");
  WriteText(box.tmp() / "one.pdf", "x");
  // Both names now share one file, so two.pdf is refused as hard-linked while single.pdf, which
  // has one name, is accepted.
  fs::create_hard_link(box.tmp() / "one.pdf", box.tmp() / "two.pdf");
  WriteText(box.tmp() / "single.pdf", "x");
  fs::create_directories(box.tmp() / "folder.pdf");

  // Among the cases, com0 is accepted while com1 and "LPT¹" are reserved; "exportsx" is refused
  // because only the exact output subfolder names of the data folder count; and "sub/../out.pdf"
  // is accepted even though "sub" does not exist, since ".." is resolved as written.
  struct {
    std::string path;
    std::string want;
  } cases[] = {
      {"reports/out.pdf", "output path must be absolute"},
      {"//server/share/out.pdf", "UNC and device output paths are not allowed"},
      {tmp + "/report.txt:extra", kAmbiguous},
      {tmp + "/folder./out.pdf", kAmbiguous},
      {tmp + "/trailing /out.pdf", kAmbiguous},
      {tmp + "/what?.pdf", kAmbiguous},
      {tmp + "/CON", kAmbiguous},
      {tmp + "/nul  ", kAmbiguous},
      {tmp + "/clock$.txt", kReserved},
      {tmp + "/com1.pdf", kReserved},
      {tmp + "/LPT\u00b9.pdf", kReserved},
      {tmp + "/aux .pdf", kReserved},
      {tmp + "/line\nbreak.pdf", "output path contains a control character"},
      {"/etc/out.pdf", "output path is inside a protected system location"},
      {"/usr/share/out.pdf", "output path is inside a protected system location"},
      {"/out.pdf", kOutside},
      {tmp + "/link/out.pdf",
       "symbolic links are not allowed for Tallyvane output or state: " + tmp + "/link"},
      {tmp + "/two.pdf", "hardlinked files are not allowed for Tallyvane output or state"},
      {tmp + "/folder.pdf", "output destination must be a regular file"},
      {(box.data() / "copy-settings.json").string(), kState},
      {(box.data() / "archive" / "out.pdf").string(), kState},
      {(box.data() / "exportsx" / "out.pdf").string(), kState},
      {(box.elsewhere() / "out.pdf").string(), kOutside},
      // Accepted.
      {tmp + "/com0.pdf", "ok"},
      {tmp + "/single.pdf", "ok"},
      {tmp + "/real/new/deeper/out.pdf", "ok"},
      {tmp + "/sub/../out.pdf", "ok"},
      {(box.data() / "exports" / "out.pdf").string(), "ok"},
      {(box.data() / "reports" / "x" / "out.pdf").string(), "ok"},
      {(box.data() / "benchmark" / "out.pdf").string(), "ok"},
      {(box.documents() / "Tallyvane Reports" / "out.pdf").string(), "ok"},
      {(box.home() / "Downloads" / "out.pdf").string(), "ok"},
      {(box.home() / "Desktop" / "out.pdf").string(), "ok"},
      {(box.root() / "config" / "Tallyvane" / "out.pdf").string(), "ok"},
  };
  // The path is quoted in the failure message so that control characters and trailing spaces stay
  // visible.
  for (const auto &c : cases) EXPECT_EQ(Verdict(c.path), c.want) << base::Quote(c.path);
}

// With no documents folder, ReportFolder falls back to "Reports" in the data folder, and output
// there must pass even though it lies in the data folder.
TEST(OutputPolicy, TheFallbackReportFolderIsAnOutputFolder) {
  testing::Sandbox box;
  // A documents look-up that always fails.
  DocumentsFolderFunc none = []() -> base::Result<fs::path> { return base::Fail("none"); };
  ASSERT_EQ(ReportFolder(none), box.data() / "Reports");
  EXPECT_EQ(Verdict((box.data() / "Reports" / "list.txt").string(), "", none), "ok");
}

TEST(OutputPolicy, TheChosenReportFolderIsAnOutputRoot) {
  testing::Sandbox box;
  // The settings name "elsewhere" as the report folder; the first test refuses that same folder,
  // so its acceptance here comes only from the choice.
  WriteText(copySettingsPath(), "{\"reportFolder\": \"" + box.elsewhere().string() + "\"}");
  EXPECT_EQ(Verdict((box.elsewhere() / "out.pdf").string()), "ok");
}

// Case a takes the extension without a dot; b is trimmed and keeps "LIST.TXT" because ".TXT"
// matches ".txt" in any case; c takes the fallback for a blank request; blank on both sides is
// required; and a relative path is refused.
TEST(OutputPolicy, ExtensionIsAppendedUnlessPresentInAnyCase) {
  testing::Sandbox box;
  auto a = resolveServiceOutputPath((box.tmp() / "list").string(), "", "txt");
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, box.tmp() / "list.txt");
  auto b = resolveServiceOutputPath("  " + (box.tmp() / "LIST.TXT").string(), "", ".txt");
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, box.tmp() / "LIST.TXT");
  auto c = resolveServiceOutputPath(" ", (box.tmp() / "fallback").string(), ".zip");
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, box.tmp() / "fallback.zip");
  EXPECT_EQ(resolveServiceOutputPath(" ", " ", ".zip").error().Message(),
            "output path is required");
  EXPECT_EQ(resolveServiceOutputPath("rel/list", "", ".txt").error().Message(),
            "output path must be absolute");
}

// "link/a/../b/c.pdf" becomes "link/b/c.pdf" before any look-up; its nearest existing element is
// the link itself, so it is refused. Under "real", the missing "x/y.pdf" is appended to the
// canonical folder.
TEST(OutputPolicy, CanonicalPathsResolveLinksAboveTheMissingRest) {
  testing::Sandbox box;
  fs::create_directories(box.tmp() / "real");
  fs::create_symlink(box.tmp() / "real", box.tmp() / "link");
  auto p = canonicalServicePath(box.tmp() / "link" / "a" / ".." / "b" / "c.pdf");
  // The lexical ".." is resolved first, as the path was written.
  ASSERT_FALSE(p) << "the nearest existing element is a link";
  EXPECT_EQ(p.error().Message(), "Tallyvane paths cannot use symbolic links");
  auto q = canonicalServicePath(box.tmp() / "real" / "x" / "y.pdf");
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, fs::canonical(box.tmp()) / "real" / "x" / "y.pdf");
  EXPECT_TRUE(isPathWithin(box.tmp() / "real" / "x", box.tmp()));
  EXPECT_TRUE(isPathWithin(box.tmp(), box.tmp()));
  // tmp followed by "x" is a sibling sharing the root's text as a prefix, not a path below it; a
  // blank root contains nothing.
  EXPECT_FALSE(isPathWithin(box.tmp().string() + "x", box.tmp()));
  EXPECT_FALSE(isPathWithin(box.tmp(), " "));
}

// At 09:05:59 the stamp is "0905", with the seconds dropped. The name is trimmed, a blank name
// drops out along with its space, and "/" and ":" become "_".
TEST(ExportNames, StampLabelNameAndCounter) {
  testing::Sandbox box;
  // Pins local time to UTC, so the expected stamps are the same on every machine.
  reports::testing::localZone zone("UTC0");
  const base::SysTime now = reports::testing::utc(2026, 12, 14, 9, 5, 59);
  auto first = defaultExportPath(box.tmp(), "checksum list", " A001 ", ".txt", now);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->filename(), "2026-12-14 0905 checksum list A001.txt");
  WriteText(*first, "x");
  auto second = defaultExportPath(box.tmp(), "checksum list", " A001 ", ".txt", now);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->filename(), "2026-12-14 0905 checksum list A001 (2).txt");
  auto unnamed = defaultExportPath(box.tmp(), "evidence", "  ", ".zip", now);
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->filename(), "2026-12-14 0905 evidence.zip");
  auto unsafe = defaultExportPath(box.tmp(), "evidence", "a/b:c", ".zip", now);
  ASSERT_TRUE(unsafe);
  EXPECT_EQ(unsafe->filename(), "2026-12-14 0905 evidence a_b_c.zip");
}

// Fills the plain name and every counter from (2) to (999), so no candidate is left; the error
// names the unnumbered candidate and the folder.
TEST(ExportNames, NoFreeNameIsAnErrorNeverAnOverwrite) {
  testing::Sandbox box;
  reports::testing::localZone zone("UTC0");
  const base::SysTime now = reports::testing::utc(2026, 1, 2, 23, 59, 0);
  const std::string base = "2026-01-02 2359 evidence";
  WriteText(box.tmp() / (base + ".zip"), "x");
  for (int n = 2; n <= 999; ++n) {
    WriteText(box.tmp() / (base + " (" + std::to_string(n) + ").zip"), "x");
  }
  auto path = defaultExportPath(box.tmp(), "evidence", "", ".zip", now);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().Message(),
            "no free file name for " + base + ".zip in " + box.tmp().string());
  // A dangling link takes a name too.
  fs::remove(box.tmp() / (base + " (999).zip"));
  // A link to nothing still occupies (999), so the name stays unavailable.
  fs::create_symlink(box.tmp() / "nowhere", box.tmp() / (base + " (999).zip"));
  EXPECT_FALSE(defaultExportPath(box.tmp(), "evidence", "", ".zip", now));
}

// Sixty emoji take 240 bytes in UTF-8, yet both the first name and its " (2)" variant must come
// out as names that can be written.
TEST(ExportNames, WideNamesFitAndAPathTooLongSaysSo) {
  testing::Sandbox box;
  reports::testing::localZone zone("UTC0");
  const base::SysTime now = reports::testing::utc(2026, 1, 2, 23, 59, 0);
  std::string emoji;
  for (int i = 0; i < 60; ++i) emoji += "\U0001F3AC";
  auto first = defaultExportPath(box.tmp(), "evidence", emoji, ".zip", now);
  ASSERT_TRUE(first) << first.error().Message();
  WriteText(*first, "x");
  auto second = defaultExportPath(box.tmp(), "evidence", emoji, ".zip", now);
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_TRUE(second->filename().string().ends_with(" (2).zip"));
  WriteText(*second, "x");

  // A folder whose path alone is past what the system allows.
  fs::path deep = box.tmp();
  while (deep.string().size() < 4200) deep /= std::string(200, 'd');
  // Elements of 200 characters are added until the folder passes 4200 characters; the refusal must
  // say the path is too long rather than fail some other way.
  auto refused = defaultExportPath(deep, "evidence", "A001", ".zip", now);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().ends_with(": the path is too long"))
      << refused.error().Message();
}

// An empty list and blank entries give "". A single path gives its name, and a trailing separator
// gives the folder. Trimmed entries sharing one parent give the parent's name. Parents that
// differ, even only in case, or that are the root, give "FIRST and N more".
TEST(ExportNames, NamesOfPathLists) {
  struct {
    std::vector<std::string> paths;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{" ", ""}, ""},
      {{"/m/A001/clip.mov"}, "clip.mov"},
      {{"/m/A001/"}, "A001"},
      {{"/m/A001/a.mov", "/m/A001/b.mov", " /m/A001/c.mov "}, "A001"},
      {{"/m/A001/a.mov", "/m/A002/b.mov", "/m/A002/c.mov"}, "a.mov and 2 more"},
      {{"/m/A001/a.mov", "/m/a001/b.mov"}, "a.mov and 1 more"},
      {{"/a.mov", "/b.mov"}, "a.mov and 1 more"},
  };
  for (const auto &c : cases) EXPECT_EQ(pathsName(c.paths), c.want);
  // "/" and "." have no base name; surrounding spaces and a trailing separator are ignored.
  EXPECT_EQ(exportBaseName("/"), "");
  EXPECT_EQ(exportBaseName(" /media/card/ "), "card");
  EXPECT_EQ(exportBaseName("."), "");
}

}  // namespace
}  // namespace tallyvane::appliance
