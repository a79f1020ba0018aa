/*
 * Tests EvidenceContainer::ExportContext end to end: each test builds inputs in a fresh link-free
 * folder, exports, then reads the package back with the external zipinfo, unzip and sha256sum
 * tools and with DecodeInventory and VerifyArchiveContext. Failure tests compare the exact error
 * text and also check that an earlier output file is unchanged and that no temporary file named
 * with kTempPrefix is left. The process-wide hooks let a test change an input before or during its
 * copy, kill the process mid-export or cancel the context; the fixture clears them after every
 * test so no hook reaches the next test.
 */
#include "evidence/export.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "base/testing.h"
#include "evidence/inventory.h"
#include "evidence/test_support.h"
#include "evidence/verify.h"
#include "evidence/zip.h"

namespace tallyvane::evidence {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test::Sha256;
using test::Tool;
using testing::ReadText;
using testing::WriteText;

// A temporary folder reached without links, as inputs must be.
class Folder {
 public:
  // canonical resolves any symbolic link in the temporary folder's own path, because an input
  // whose folders pass through a link is refused with "source directory may not traverse symbolic
  // links or junctions".
  Folder() : path_(fs::canonical(tmp_.path())) {}
  fs::path operator/(std::string_view rel) const { return path_ / rel; }
  const fs::path& path() const { return path_; }

 private:
  testing::TempDir tmp_;
  fs::path path_;
};

// Resets the process-wide hooks after each test.
class Export : public ::testing::Test {
 protected:
  // Hooks() is process-wide, so a hook left set here would fire inside every later test's export.
  void TearDown() override { Hooks() = {}; }
  Folder dir_;
};

// The 5 ms fraction shows which output keeps it: README's "Generated:" line drops it, while
// inventory's generatedAt keeps it as ".005Z".
base::SysTime Stamp() {
  return sys_days(year(2026) / 3 / 14) + hours(9) + minutes(26) + seconds(53) + milliseconds(5);
}

// zipinfo -1 prints one entry name per line in archive order, so the vector gives the package
// order; EXPECT rather than ASSERT lets a failed tool call still return whatever was parsed.
std::vector<std::string> EntryNames(const fs::path& zip) {
  auto out = Tool({"zipinfo", "-1", zip.string()});
  EXPECT_EQ(out.status, 0) << out.err;
  std::vector<std::string> names;
  std::istringstream in(out.out);
  for (std::string line; std::getline(in, line);) names.push_back(line);
  return names;
}

// unzip -p writes the entry to stdout; on a decode failure an empty Inventory is returned so that
// later size assertions fail instead of dereferencing an empty result.
Inventory ReadInventory(const fs::path& zip) {
  auto out = Tool({"unzip", "-p", zip.string(), "inventory.json"});
  auto inv = DecodeInventory(out.out);
  EXPECT_TRUE(inv) << out.out;
  return inv ? *inv : Inventory{};
}

// Names left in the folder that look like our temporary files.
std::vector<std::string> Leftovers(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().starts_with(kTempPrefix)) found.push_back(e.path());
  }
  return found;
}

// The report's entry name is "report" plus its extension in lower case, so "Job.PDF" becomes
// "report.pdf"; Files has 2 items for 3 entries because inventory.json does not list itself and
// README.txt has the "metadata" role and no source.
TEST_F(Export, OnlyAReportGivesReadmeReportAndInventory) {
  WriteText(dir_ / "Job.PDF", "%PDF-1.4 report");
  EvidenceContainer c = NewEvidenceContainer();
  c.SetReport((dir_ / "Job.PDF").string());
  ASSERT_TRUE(c.ExportContext(base::Context::Background(), dir_ / "out.zip"));
  EXPECT_EQ(EntryNames(dir_ / "out.zip"),
            (std::vector<std::string>{"README.txt", "report.pdf", "inventory.json"}));
  Inventory inv = ReadInventory(dir_ / "out.zip");
  ASSERT_EQ(inv.Files.size(), 2u);
  EXPECT_EQ(inv.Files[0].Path, "README.txt");
  EXPECT_EQ(inv.Files[0].Role, "metadata");
  EXPECT_EQ(inv.Files[0].Source, "");
  EXPECT_EQ(inv.Files[1].Path, "report.pdf");
  EXPECT_EQ(inv.Files[1].Role, "report");
  EXPECT_EQ(inv.Files[1].Source, (dir_ / "Job.PDF").string());
  EXPECT_EQ(inv.Files[1].SHA256, Sha256("%PDF-1.4 report"));
}

// Entry names do not depend on input names: the manifest always becomes manifest.txt, an
// extensionless report becomes report.bin, and each target gets a numbered folder, so the two
// inputs named clip.mov stay distinct.
TEST_F(Export, FullPackageHasItsEntriesInOrderAndPassesTheIndependentTools) {
  WriteText(dir_ / "list.md5", "d41d8cd98f00b204e9800998ecf8427e  a\n");
  WriteText(dir_ / "report", "report without extension");
  WriteText(dir_ / "A/clip.mov", "first clip");
  WriteText(dir_ / "B/clip.mov", "second clip, same name");
  // 3 << 20 is 3,145,728 bytes, the uncompressed size the zipinfo line below must show.
  std::string big = testing::RandomText(3 << 20, 11);
  WriteText(dir_ / "A001.mov", big);
  // A fixed modification time lets the zipinfo line below match the entry's time exactly.
  ASSERT_TRUE(platform::SetTimes(dir_ / "A001.mov", platform::FileTime(seconds(1773480414)),
                                 platform::FileTime(seconds(1773480414))));
  // Default-constructed rather than NewEvidenceContainer, with Timestamp set by hand, so the times
  // in README.txt and inventory.json are known in advance.
  EvidenceContainer c;
  c.Timestamp = Stamp();
  c.SetManifest((dir_ / "list.md5").string());
  c.SetReport((dir_ / "report").string());
  c.AddTargetFile((dir_ / "A/clip.mov").string());
  c.AddTargetFile((dir_ / "B/clip.mov").string());
  c.AddTargetFile((dir_ / "A001.mov").string());
  fs::path out = dir_ / "package.zip";
  ASSERT_TRUE(c.ExportContext(base::Context::Background(), out));

  EXPECT_EQ(EntryNames(out),
            (std::vector<std::string>{"README.txt", "manifest.txt", "report.bin",
                                      "targets/000001/clip.mov", "targets/000002/clip.mov",
                                      "targets/000003/A001.mov", "inventory.json"}));
  auto t = Tool({"unzip", "-t", out.string()});
  EXPECT_EQ(t.status, 0) << t.out << t.err;
  auto info = Tool({"zipinfo", out.string()});
  // Inputs carry mode 0600 and their modification time in UTC; README.txt
  // and inventory.json carry neither.
  EXPECT_NE(
      info.out.find("-rw-------  2.0 unx  3145728 bx defS 26-Mar-14 09:26 targets/000003/A001.mov"),
      std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("80-000-00 00:00 README.txt"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("80-000-00 00:00 inventory.json"), std::string::npos) << info.out;
  EXPECT_EQ(Tool({"unzip", "-p", out.string(), "targets/000003/A001.mov"}).out, big);
  EXPECT_EQ(Tool({"unzip", "-p", out.string(), "README.txt"}).out,
            "TALLYVANE PACKAGE\n"
            "Generated: 2026-03-14T09:26:53Z\n"
            "Tallyvane Version: v1.0.0\n"
            "\n"
            "Every attached file is listed with its size and SHA-256 in inventory.json.\n"
            "The hashes show whether the files changed after packaging; they do not say\n"
            "who made the package or where the files came from.\n");

  std::string inventory_text = Tool({"unzip", "-p", out.string(), "inventory.json"}).out;
  EXPECT_TRUE(
      inventory_text.starts_with("{\n  \"format\": \"tallyvane-evidence-v2\",\n"
                                 "  \"productVersion\": \"v1.0.0\",\n"
                                 "  \"generatedAt\": \"2026-03-14T09:26:53.005Z\",\n"
                                 "  \"assurance\": \"content_integrity_only\",\n"))
      << inventory_text;
  Inventory inv = ReadInventory(out);
  ASSERT_EQ(inv.Files.size(), 6u);
  // want[i] is compared with inv.Files[i + 1] because Files[0] is always README.txt.
  const std::vector<std::tuple<std::string, std::string, fs::path>> want = {
      {"manifest.txt", "manifest", dir_ / "list.md5"},
      {"report.bin", "report", dir_ / "report"},
      {"targets/000001/clip.mov", "target", dir_ / "A/clip.mov"},
      {"targets/000002/clip.mov", "target", dir_ / "B/clip.mov"},
      {"targets/000003/A001.mov", "target", dir_ / "A001.mov"}};
  for (size_t i = 0; i < want.size(); ++i) {
    const auto& [name, role, source] = want[i];
    const InventoryFile& f = inv.Files[i + 1];
    EXPECT_EQ(f.Path, name);
    EXPECT_EQ(f.Role, role);
    EXPECT_EQ(f.Source, source.string());
    std::string bytes = ReadText(source);
    EXPECT_EQ(f.Size, static_cast<int64_t>(bytes.size()));
    // sha256sum agrees with the digest recorded.
    auto sum = Tool({"sha256sum", source.string()});
    // sha256sum prints the 64 hex digits first, then the file name.
    EXPECT_EQ(f.SHA256, sum.out.substr(0, 64)) << name;
  }
  // README's digest is checked against the bytes actually stored in the archive, since it has no
  // source file.
  EXPECT_EQ(inv.Files[0].SHA256, Sha256(Tool({"unzip", "-p", out.string(), "README.txt"}).out));

  auto checked = VerifyArchiveContext(base::Context::Background(), out);
  ASSERT_FALSE(checked.Err) << checked.Err->Message();
  EXPECT_TRUE(checked.Result.Valid);
  // 6 counts README.txt plus the five inputs; Bytes must equal the sum of every Size listed in the
  // inventory.
  EXPECT_EQ(checked.Result.Files, 6);
  int64_t bytes = 0;
  for (const auto& f : inv.Files) bytes += f.Size;
  EXPECT_EQ(checked.Result.Bytes, bytes);

  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  // The finished package carries owner-only permissions, as its inputs' entries do.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The temporary file was renamed onto package.zip, so none is left behind.
  EXPECT_TRUE(Leftovers(dir_.path()).empty());
}

// An existing regular file is replaced (3 entries: README.txt, the target, inventory.json), but a
// folder or symbolic link at the output name is refused; elsewhere.zip staying absent shows the
// link was never followed.
TEST_F(Export, ReplacesAnEarlierPackageButNeverAFolderOrLink) {
  WriteText(dir_ / "a.txt", "a");
  WriteText(dir_ / "out.zip", "earlier package");
  EvidenceContainer c = NewEvidenceContainer();
  c.AddTargetFile((dir_ / "a.txt").string());
  ASSERT_TRUE(c.ExportContext(base::Context::Background(), dir_ / "out.zip"));
  EXPECT_EQ(EntryNames(dir_ / "out.zip").size(), 3u);

  fs::create_directory(dir_ / "folder.zip");
  fs::create_symlink(dir_ / "elsewhere.zip", dir_ / "link.zip");
  for (const char* name : {"folder.zip", "link.zip"}) {
    auto st = c.ExportContext(base::Context::Background(), dir_ / name);
    ASSERT_FALSE(st) << name;
    EXPECT_EQ(st.error().Message(), "evidence destination must be a regular file");
  }
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.zip"));
  EXPECT_TRUE(Leftovers(dir_.path()).empty());
}

// Every case uses a fresh container and targets out.zip or a bad name, so the file holding
// "earlier" must survive all of them.
TEST_F(Export, RefusesInputsAndOutputsWithTheirMessages) {
  WriteText(dir_ / "a.txt", "a");
  WriteText(dir_ / "CON.txt", "c");
  WriteText(dir_ / "aux", "x");
  WriteText(dir_ / "out.zip", "earlier");
  WriteText(dir_ / "real/b.txt", "b");
  // A directory symbolic link named "junction"; reaching b.txt through it must be refused even
  // though the file is regular.
  fs::create_directory_symlink(dir_ / "real", dir_ / "junction");
  fs::create_symlink(dir_ / "a.txt", dir_ / "link.txt");
  // hard.zip shares out.zip's inode, so only the device and inode comparison can tell that it is
  // the output.
  fs::create_hard_link(dir_ / "out.zip", dir_ / "hard.zip");
  WriteText(dir_ / "plain", "not a folder");
  // Byte 0xFF is not valid UTF-8; the expected message shows it escaped as \xff.
  fs::create_directory(dir_ / "bad\xFF");
  WriteText(dir_ / "bad\xFF/c.txt", "c");
  const std::string d = dir_.path().string();
  struct Case {
    std::vector<std::string> targets;
    std::string output;
    std::string want;
  };
  // "/real/" names a directory through a trailing slash; "/plain/x" has a regular file as its
  // parent; "/real/../out.zip" is caught by the name comparison ("cannot also be an input"), not
  // the inode one; "out.zip." fails safeArchiveName for its trailing dot.
  const Case cases[] = {
      {{d + "/CON.txt"}, "out.zip", R"(reserved device filename "CON.txt")"},
      {{d + "/aux"}, "out.zip", R"(reserved device filename "aux")"},
      {{d + "/junction/b.txt"},
       "out.zip",
       "evidence input \"" + d +
           "/junction/b.txt\": source directory may not traverse symbolic links or junctions"},
      {{d + "/link.txt"},
       "out.zip",
       "evidence input \"" + d +
           "/link.txt\": source must be a regular file, not a directory or symbolic link"},
      {{d + "/real/"},
       "out.zip",
       "evidence input \"" + d +
           "/real/\": source must be a regular file, not a directory or symbolic link"},
      {{d + "/plain/x"},
       "out.zip",
       "evidence input \"" + d + "/plain/x\": source parent must be a directory"},
      {{d + "/missing.txt"},
       "out.zip",
       "evidence input \"" + d + "/missing.txt\": lstat " + d +
           "/missing.txt: no such file or directory"},
      {{d + "/bad\xFF/c.txt"},
       "out.zip",
       "evidence input \"" + d + "/bad\\xff/c.txt\": file name is not valid UTF-8"},
      {{d + "/a.txt", d + "/out.zip"},
       "out.zip",
       "evidence output cannot also be an input: " + d + "/out.zip"},
      {{d + "/real/../out.zip"},
       "out.zip",
       "evidence output cannot also be an input: " + d + "/real/../out.zip"},
      {{d + "/hard.zip"}, "out.zip", "evidence output aliases an input: " + d + "/hard.zip"},
      {{}, "out.zip", "select at least one file, manifest or report to package"},
      {{d + "/a.txt"}, "CON.zip", R"(invalid output name: reserved device filename "CON.zip")"},
      {{d + "/a.txt"}, "out.zip.", R"(invalid output name: unsafe archive path "out.zip.")"},
  };
  // ASSERT_FALSE ends the loop at the first case that unexpectedly succeeds, so a broken case
  // cannot overwrite out.zip for the cases after it.
  for (const Case& k : cases) {
    EvidenceContainer c = NewEvidenceContainer();
    for (const auto& t : k.targets) c.AddTargetFile(t);
    auto st = c.ExportContext(base::Context::Background(), dir_ / k.output);
    ASSERT_FALSE(st) << k.want;
    EXPECT_EQ(st.error().Message(), k.want);
  }
  EXPECT_EQ(ReadText(dir_ / "out.zip"), "earlier");
  EXPECT_TRUE(Leftovers(dir_.path()).empty());
}

// On a case-sensitive file system "out.zip" and "OUT.zip" are two files, so the input is packed;
// index 1 is the entry after README.txt.
TEST_F(Export, NamesThatDifferOnlyInCaseAreDifferentFilesHere) {
  WriteText(dir_ / "out.zip", "another file that only looks like the output");
  EvidenceContainer c = NewEvidenceContainer();
  c.AddTargetFile((dir_ / "out.zip").string());
  ASSERT_TRUE(c.ExportContext(base::Context::Background(), dir_ / "OUT.zip"));
  EXPECT_EQ(EntryNames(dir_ / "OUT.zip")[1], "targets/000001/out.zip");
}

TEST_F(Export, AnInputThatChangesLeavesTheEarlierPackageAndNoTemporaryFile) {
  WriteText(dir_ / "grows.mov", testing::RandomText(3 << 20, 5));
  WriteText(dir_ / "touched.mov", "touched before it is read");
  WriteText(dir_ / "out.zip", "earlier package");
  const std::string grows = (dir_ / "grows.mov").string();
  const std::string touched = (dir_ / "touched.mov").string();
  struct Case {
    std::string target;
    std::string want;
  };
  // After every block, grows.mov is rewritten one byte longer, so the check made after the copy
  // sees a different file.
  Hooks().after_block = [&](const std::string& source, int64_t) {
    if (source == grows) WriteText(grows, testing::RandomText((3 << 20) + 1, 5));
  };
  // Setting touched.mov's times just before it is opened makes the check made before copying
  // differ from the earlier input check.
  Hooks().before_copy = [&](const std::string& source) {
    if (source == touched) {
      ASSERT_TRUE(platform::SetTimes(touched, platform::FileTime(seconds(1)),
                                     platform::FileTime(seconds(1))));
    }
  };
  // Both hooks compare source, so each case triggers only its own hook even though both stay
  // installed.
  for (const Case& k : {Case{grows, "evidence input changed while copying: " + grows},
                        Case{touched, "evidence input changed before copying: " + touched}}) {
    EvidenceContainer c = NewEvidenceContainer();
    c.AddTargetFile(k.target);
    auto st = c.ExportContext(base::Context::Background(), dir_ / "out.zip");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), k.want);
    EXPECT_EQ(ReadText(dir_ / "out.zip"), "earlier package");
    EXPECT_TRUE(Leftovers(dir_.path()).empty());
  }
}

// The export runs in a forked child so that SIGKILL ends only the child; _exit(3) is reached only
// if no hook fired, and WIFSIGNALED would then fail.
TEST_F(Export, AKilledExportsTemporaryFileGoesWithTheNextExport) {
  WriteText(dir_ / "clip.mov", "clip");
  WriteText(dir_ / "out.zip", "earlier package");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Hooks().after_block = [](const std::string&, int64_t) { raise(SIGKILL); };
    EvidenceContainer c = NewEvidenceContainer();
    c.AddTargetFile((dir_ / "clip.mov").string());
    (void)c.ExportContext(base::Context::Background(), dir_ / "out.zip");
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The killed child leaves exactly one temporary file and the earlier package untouched; the next
  // export must remove that leftover before it succeeds.
  ASSERT_EQ(Leftovers(dir_.path()).size(), 1u);
  EXPECT_EQ(ReadText(dir_ / "out.zip"), "earlier package");

  EvidenceContainer c = NewEvidenceContainer();
  c.AddTargetFile((dir_ / "clip.mov").string());
  ASSERT_TRUE(c.ExportContext(base::Context::Background(), dir_ / "out.zip"));
  EXPECT_TRUE(Leftovers(dir_.path()).empty());
  EXPECT_EQ(Tool({"unzip", "-tq", (dir_ / "out.zip").string()}).status, 0);
}

TEST_F(Export, CancellingEndsWithTheContextsErrorAndLeavesNothing) {
  WriteText(dir_ / "big.mov", testing::RandomText(3 << 20, 9));
  WriteText(dir_ / "out.zip", "earlier package");
  // The cancel function runs after the first block, so cancellation is seen in the middle of
  // copying big.mov.
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  Hooks().after_block = [cancel = cancel](const std::string&, int64_t) { cancel(); };
  EvidenceContainer c = NewEvidenceContainer();
  c.AddTargetFile((dir_ / "big.mov").string());
  auto st = c.ExportContext(ctx, dir_ / "out.zip");
  ASSERT_FALSE(st);
  // The error still matches ErrCanceled although its message is prefixed with the copy context.
  EXPECT_TRUE(st.error().Is(base::ErrCanceled()));
  EXPECT_EQ(st.error().Message(),
            "copy evidence input \"" + (dir_ / "big.mov").string() + "\": context canceled");
  EXPECT_EQ(ReadText(dir_ / "out.zip"), "earlier package");
  EXPECT_TRUE(Leftovers(dir_.path()).empty());

  // Cancelled before it starts: nothing is looked at.
  auto again = c.ExportContext(ctx, dir_ / "out.zip");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "context canceled");
}

// 5 << 30 is 5,368,709,120 bytes, above the 4 GiB limit of plain ZIP size fields, so the entry
// needs Zip64; after.txt follows it so that an entry starting past that limit is checked too.
TEST_F(Export, ATargetOverFourGibibytesRoundTripsWithZip64) {
  constexpr int64_t kSize = int64_t{5} << 30;
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(dir_.path().c_str(), &vfs), 0);
  // The target is sparse, but a file system that cannot hold holes needs
  // the room for real.
  if (static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize) < kSize + (1 << 30)) {
    GTEST_SKIP() << "fewer than 6 GiB free in " << dir_.path() << " for a 5 GiB target";
  }
  WriteText(dir_ / "huge.mov", "");
  // truncate extends the empty file to kSize bytes of zeros without writing them.
  ASSERT_EQ(truncate((dir_ / "huge.mov").c_str(), kSize), 0);
  WriteText(dir_ / "after.txt", "a small file after the large one");
  EvidenceContainer c = NewEvidenceContainer();
  c.AddTargetFile((dir_ / "huge.mov").string());
  c.AddTargetFile((dir_ / "after.txt").string());
  ASSERT_TRUE(c.ExportContext(base::Context::Background(), dir_ / "out.zip"));
  auto info = Tool({"zipinfo", (dir_ / "out.zip").string(), "targets/000001/huge.mov"});
  EXPECT_NE(info.out.find(" 5368709120 "), std::string::npos) << info.out;
  auto checked = VerifyArchiveContext(base::Context::Background(), dir_ / "out.zip");
  ASSERT_FALSE(checked.Err) << checked.Err->Message();
  // 3 counts README.txt plus the two targets.
  EXPECT_EQ(checked.Result.Files, 3);
  Inventory inv = ReadInventory(dir_ / "out.zip");
  ASSERT_EQ(inv.Files.size(), 3u);
  EXPECT_EQ(inv.Files[1].Size, kSize);
  // SHA-256 of 5 GiB of zero bytes.
  EXPECT_EQ(inv.Files[1].SHA256,
            "7f06c62352aebd8125b2a1841e2b9e1ffcbed602f381c3dcb3200200e383d1d5");
}

}  // namespace
}  // namespace tallyvane::evidence
