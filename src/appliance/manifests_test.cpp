/*
 * Drives the checksum-list and evidence operations through ServiceFacade in a sandbox with a fixed
 * clock and a UTC zone, so default file names can be predicted exactly. FacadeLists builds a card
 * folder A001 with two files at the top and one in "sub", and FacadeEvidence reuses the same
 * setup. Hooks replace the list writer, or run once the package is written, to force the failure
 * paths that real disks rarely produce.
 */
#include "appliance/manifests.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "appliance/facade.h"
#include "appliance/test_support.h"
#include "base/testing.h"
#include "hash/manifest.h"
#include "reports/test_support.h"

namespace tallyvane::appliance {
namespace {

namespace fs = std::filesystem;
using tallyvane::testing::WriteText;

class FacadeLists : public ::testing::Test {
 protected:
  // The zone makes the local offset zero, so the 20:31 UTC clock stamps names as "2031".
  FacadeLists() : zone_("UTC0") {
    WriteText(card() / "a.mov", "alpha");
    WriteText(card() / "b.mov", "bravo");
    WriteText(card() / "sub" / "c.mov", "charlie");
  }
  fs::path card() const { return box_.tmp() / "A001"; }
  // The default report folder inside the sandbox's documents folder.
  fs::path reports() const { return box_.documents() / "Tallyvane Reports"; }
  // The hooks with this fixture's clock added.
  static Hooks clocked(Hooks hooks = {}) {
    // Every facade built with this clock stamps 2026-12-14 20:31 UTC, giving the prefix
    // "2026-12-14 2031".
    hooks.clock = testing::FixedClock(reports::testing::utc(2026, 12, 14, 20, 31, 0));
    return hooks;
  }

  testing::Sandbox box_;
  reports::testing::localZone zone_;
  // Members are built in declaration order, so the sandbox exists before the facade. The card
  // files are written afterwards in the constructor body.
  ServiceFacade facade_{clocked()};
};

TEST_F(FacadeLists, GeneratedWithADefaultNameAndVerified) {
  // Request fields are base path, output path, algorithms and recursive. Recursive reaches
  // sub/c.mov: 3 files times 2 algorithms give 6 entries.
  auto made = facade_.GenerateManifest({card().string(), "", {"sha256", "xxh64"}, true});
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_EQ(made->OutputPath, (reports() / "2026-12-14 2031 checksum list A001.txt").string());
  EXPECT_EQ(made->Entries, 6);
  EXPECT_EQ(made->Algorithms, (std::vector<std::string>{"sha256", "xxh64"}));
  EXPECT_TRUE(made->Recursive);

  // A blank output path falls back to the default. The same minute's name is already taken, so "
  // (2)" is added. Without recursion only a.mov and b.mov are listed.
  auto again = facade_.GenerateManifest({card().string(), " ", {}, false});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->OutputPath, (reports() / "2026-12-14 2031 checksum list A001 (2).txt").string());
  EXPECT_EQ(again->Entries, 2);

  auto checked = facade_.VerifyManifest({made->OutputPath, card().string()});
  ASSERT_TRUE(checked) << checked.error().Message();
  EXPECT_TRUE(checked->Valid);
  // TotalFiles counts files, not lines: the 6-line list holds 3 files.
  EXPECT_EQ(checked->TotalFiles, 3);
  EXPECT_EQ(checked->MatchedFiles, 3);
  EXPECT_TRUE(checked->Errors.empty());
}

TEST_F(FacadeLists, SpecificOutputWithoutExtensionAndVerificationBesideTheList) {
  fs::path out = card() / "list";
  auto made = facade_.GenerateManifest({card().string(), out.string(), {"sha256"}, false});
  ASSERT_TRUE(made) << made.error().Message();
  // ".txt" is appended to the extensionless output path.
  EXPECT_EQ(made->OutputPath, out.string() + ".txt");
  // The list lies in the card itself, so an empty base path finds the files.
  WriteText(card() / "b.mov", "BRAVO");
  // The padding around the path is trimmed. An empty base path makes the list's own folder the
  // base.
  auto checked = facade_.VerifyManifest({" " + made->OutputPath + " ", ""});
  ASSERT_TRUE(checked) << checked.error().Message();
  EXPECT_EQ(checked->BasePath, card().string());
  EXPECT_FALSE(checked->Valid);
  // The list was not recursive, so only the two top-level files are checked. b.mov was rewritten
  // after hashing and so mismatches.
  EXPECT_EQ(checked->TotalFiles, 2);
  EXPECT_EQ(checked->MatchedFiles, 1);
  EXPECT_EQ(checked->MismatchedFiles, 1);
  EXPECT_EQ(checked->Errors, (std::vector<std::string>{"MISMATCH: b.mov [sha256]"}));
}

TEST_F(FacadeLists, AListWithoutEntriesIsNeverValid) {
  // The hashing core writes no list for an empty folder and refuses to
  // verify one without entries, so nothing can pass as verified.
  fs::create_directories(box_.tmp() / "empty");
  // An empty folder yields an error from the hashing core, not an empty list.
  auto made = facade_.GenerateManifest({(box_.tmp() / "empty").string(), "", {}, true});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().Message(), "manifest contains no file entries");
  // A list holding only a comment line has no entries and must not verify.
  WriteText(box_.tmp() / "empty.txt", "# Tallyvane checksum list\n");
  auto checked = facade_.VerifyManifest({(box_.tmp() / "empty.txt").string(), ""});
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().Message().find("manifest contains no file entries"), std::string::npos)
      << checked.error().Message();
}

TEST_F(FacadeLists, RefusalsWriteNothing) {
  WriteText(box_.tmp() / "file.mov", "x");
  // Each case must fail with exactly its message. Afterwards neither the report folder nor the
  // outside folder may have been written to.
  struct {
    ManifestGenerateRequest request;
    std::string want;
  } cases[] = {
      {{"  ", "", {}, false}, "manifest base path is required"},
      {{(box_.tmp() / "file.mov").string(), "", {}, false}, "manifest base path must be a folder"},
      {{(box_.tmp() / "none").string(), "", {}, false},
       "stat " + (box_.tmp() / "none").string() + ": no such file or directory"},
      {{card().string(), "", {"xxh64", "XXH64"}, false}, "duplicate algorithm \"XXH64\""},
      {{card().string(), (box_.elsewhere() / "list").string(), {}, false},
       "output path must be inside a Tallyvane export, user profile, or "
       "temporary directory"},
      {{card().string(), (box_.data() / "archive" / "list").string(), {}, false},
       "output cannot overwrite Tallyvane service state; choose an export "
       "folder"},
  };
  for (const auto &c : cases) {
    auto made = facade_.GenerateManifest(c.request);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().Message(), c.want);
  }
  // Every refusal happens before the parent folder is created.
  EXPECT_FALSE(fs::exists(reports()));
  EXPECT_TRUE(fs::is_empty(box_.elsewhere()));
}

TEST_F(FacadeLists, UnreadableItemsAreAFailureAfterTheListIsWritten) {
  ServiceFacade facade(clocked(
      Hooks{.manifestWriter = [](const base::Context &, const fs::path &,
                                 std::span<const hash::Algorithm>, bool, const fs::path &output) {
        WriteText(output, "# partial\n");
        return base::Status(base::Fail(hash::MakeUnreadableEntriesError({"a.mov"})));
      }}));
  auto made = facade.GenerateManifest({card().string(), "", {}, false});
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().Is(hash::ErrUnreadableEntries()));
  EXPECT_EQ(made.error().Message(),
            "1 item(s) could not be read and are not in the manifest (a.mov)");
  fs::path saved = reports() / "2026-12-14 2031 checksum list A001.txt";
  EXPECT_TRUE(fs::exists(saved));
  // The failure tells where the list was saved.
  const auto *list = made.error().As<ManifestGenerateResponse>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->OutputPath, saved.string());
}

TEST_F(FacadeLists, AListWithNoEntriesIsNotSavedAndTheFailureNamesNoList) {
  ServiceFacade facade(
      clocked(Hooks{.manifestWriter = [](const base::Context &, const fs::path &,
                                         std::span<const hash::Algorithm>, bool, const fs::path &) {
        return base::Status(base::Fail(base::Error::Wrap(
            "manifest contains no file entries", hash::MakeUnreadableEntriesError({"a.mov"}))));
      }}));
  auto made = facade.GenerateManifest({card().string(), "", {}, false});
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().Is(hash::ErrUnreadableEntries()));
  EXPECT_EQ(made.error().As<ManifestGenerateResponse>(), nullptr);
}

TEST_F(FacadeLists, CancelledBeforeStartWritesNothing) {
  // A context cancelled before the call ends it with "context canceled", before the report folder
  // is even made.
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  cancel();
  auto made = facade_.GenerateManifestContext(ctx, {card().string(), "", {}, false});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().Message(), "context canceled");
  EXPECT_FALSE(fs::exists(reports()));
}

TEST_F(FacadeLists, TheFacadesDocumentsFolderHoldsItsReportFolder) {
  // A documents folder from the hooks is accepted because serviceOutputRoots includes
  // ReportFolder(documents).
  fs::path documents = box_.elsewhere() / "Docs";
  ServiceFacade facade(
      clocked(Hooks{.documentsFolder = [documents] { return base::Result<fs::path>(documents); }}));
  auto made = facade.GenerateManifest({card().string(), "", {}, false});
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_EQ(made->OutputPath,
            (documents / "Tallyvane Reports" / "2026-12-14 2031 checksum list A001.txt").string());
  // Another facade, and the free functions, keep the user's own.
  EXPECT_EQ(ReportFolder(), reports());
}

TEST_F(FacadeLists, VerificationStopsWithTheCallersContext) {
  auto made = facade_.GenerateManifest({card().string(), "", {}, true});
  ASSERT_TRUE(made) << made.error().Message();
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  cancel();
  // A cancelled context makes verification fail with ErrCanceled. The same list then verifies
  // under a live context.
  auto verified = facade_.VerifyManifest(ctx, {made->OutputPath, card().string()});
  ASSERT_FALSE(verified);
  EXPECT_TRUE(verified.error().Is(base::ErrCanceled())) << verified.error().Message();
  auto plain = facade_.VerifyManifest({made->OutputPath, card().string()});
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_TRUE(plain->Valid);
}

TEST(CountManifestEntries, SkipsBlanksAndCommentsAndStopsAtHugeLines) {
  tallyvane::testing::TempDir dir;
  // Of "# header", blank, spaces, "abc  a", an indented comment and "def  b" without a newline,
  // only the two entry lines count.
  WriteText(dir / "list.txt", "# header\n\n  \nabc  a\n  # indented comment\ndef  b");
  EXPECT_EQ(countManifestEntries(dir / "list.txt"), 2);
  // 70000 bytes is above the 64 KiB limit, so counting stops after the first entry and "abc  b" is
  // never reached.
  WriteText(dir / "huge.txt", "abc  a\n" + std::string(70000, 'x') + "\nabc  b\n");
  EXPECT_EQ(countManifestEntries(dir / "huge.txt"), 1);
  EXPECT_EQ(countManifestEntries(dir / "missing.txt"), 0);
}

class FacadeEvidence : public FacadeLists {};

TEST_F(FacadeEvidence, ExportedWithADefaultNameAndCheckedByUnzip) {
  auto exported = facade_.ExportEvidence(
      {"", {(card() / "a.mov").string(), (card() / "b.mov").string()}, "", ""});
  ASSERT_TRUE(exported) << exported.error().Message();
  EXPECT_EQ(exported->OutputPath, (reports() / "2026-12-14 2031 evidence A001.zip").string());
  EXPECT_EQ(exported->Files, 3) << "the two targets and the README";
  // The system unzip tool checks the archive on its own and shows the numbered target entry path.
  auto unzip = tallyvane::testing::Run({"/usr/bin/unzip", "-t", exported->OutputPath});
  EXPECT_EQ(unzip.status, 0) << unzip.out;
  EXPECT_NE(unzip.out.find("targets/000002/b.mov"), std::string::npos) << unzip.out;
}

TEST_F(FacadeEvidence, AChangedByteFailsTheIndependentCheck) {
  // Random bytes do not compress, so they stand in the package as they are
  // and one of them can be found and changed, as a failing disk would.
  std::vector<uint8_t> random = tallyvane::testing::RandomData(8192, 3);
  testing::WriteBytes(card() / "r.mov", random);
  fs::path package = box_.tmp() / "package.zip";
  ServiceFacade facade(clocked(Hooks{.evidenceWritten = [&random](const fs::path &written) {
    std::string bytes = tallyvane::testing::ReadText(written);
    // Finds 32 bytes from the middle of the random data inside the written zip, flips the lowest
    // bit of the first one, and writes the file back before the check runs.
    size_t at = bytes.find(std::string(random.begin() + 4000, random.begin() + 4032));
    ASSERT_NE(at, std::string::npos);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    WriteText(written, bytes);
  }}));
  auto exported = facade.ExportEvidence({package.string(), {(card() / "r.mov").string()}, "", ""});
  ASSERT_FALSE(exported);
  EXPECT_TRUE(
      exported.error().Message().starts_with("exported package failed independent verification: "))
      << exported.error().Message();
  // The failed package is not removed.
  EXPECT_TRUE(fs::exists(package)) << "the package stays where it was written";
}

TEST_F(FacadeEvidence, EmptyRequestFailsInTheExporterAfterThePolicy) {
  // The output policy refuses the path before the exporter sees the request.
  auto outside = facade_.ExportEvidence({(box_.elsewhere() / "p").string(), {}, "", ""});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().Message(),
            "output path must be inside a Tallyvane export, user profile, or "
            "temporary directory");
  // The blank target and blank manifest are trimmed away, so the exporter refuses an empty package
  // and writes no p.zip.
  auto empty = facade_.ExportEvidence({(box_.tmp() / "p").string(), {" "}, " ", ""});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "select at least one file, manifest or report to package");
  EXPECT_FALSE(fs::exists(box_.tmp() / "p.zip"));
}

TEST_F(FacadeEvidence, DefaultNamesOfSeveralFolders) {
  // The targets have different parents, so the name falls back to "<first file> and N more".
  WriteText(box_.tmp() / "B002" / "x.mov", "x");
  auto exported = facade_.ExportEvidence(
      {"", {(card() / "a.mov").string(), (box_.tmp() / "B002" / "x.mov").string()}, "", ""});
  ASSERT_TRUE(exported) << exported.error().Message();
  EXPECT_EQ(fs::path(exported->OutputPath).filename(),
            "2026-12-14 2031 evidence a.mov and 1 more.zip");
}

}  // namespace
}  // namespace tallyvane::appliance
