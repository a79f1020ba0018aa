/*
 * Tests for the preflight: the text helpers and size rules, RunPreflight on hand-built plans with
 * a faked volume query, ProbeWritable on real folders, real mounts in temporary folders, and
 * Preflight on whole requests. FakeVolumeSpace swaps the global volumeSpace for as long as it
 * lives, so it must be built before a run and outlive it. Destinations are real temporary folders,
 * because whether files and folders already exist and whether the probe works are read from disk,
 * while free space and file system come from the fake. Tests that need mounts or chattr skip
 * themselves when the host cannot provide them.
 */
#include "transfer/preflight.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/testing.h"
#include "platform/files.h"
#include "platform/test_mounts.h"
#include "safeio/tempfile.h"
#include "transfer/request.h"

namespace tallyvane::transfer {
namespace {

namespace fs = std::filesystem;
using base::Context;
using platform::VolumeInfo;

// Decimal, while FormatBytes divides by 1024, so 5 * kGB = 5,000,000,000 bytes shows as 4.7 GB
// (5e9 / 1,073,741,824 = 4.66).
constexpr int64_t kGB = 1'000'000'000;

// Replaces the volume query for one test.
class FakeVolumeSpace {
 public:
  // The fake looks destinations up by their exact path string, so "d" and "d/" are different keys,
  // and any destination never Set fails with "no such volume", which the note test relies on.
  FakeVolumeSpace() : saved_(volumeSpace) {
    volumeSpace = [this](const fs::path& p) -> base::Result<VolumeInfo> {
      auto it = volumes_.find(p.string());
      if (it == volumes_.end()) return base::Fail("no such volume");
      return it->second;
    };
  }
  // Putting the saved query back keeps later tests from seeing this test's volumes.
  ~FakeVolumeSpace() { volumeSpace = saved_; }
  // Setting a destination again replaces its volume, which lets one test switch the same folder
  // from FAT32 to exFAT.
  void Set(const std::string& dest, VolumeInfo v) { volumes_[dest] = std::move(v); }

 private:
  VolumeSpaceFunc saved_;
  std::map<std::string, VolumeInfo> volumes_;
};

// Total is always twice free, which is why the JSON test expects totalBytes 20000000 for 10000000
// free. Two destinations given the same id and root are treated as one volume in these tests.
VolumeInfo Volume(std::string id, std::string root, int64_t free, std::string fs = "ext4",
                  int64_t cluster = 4096) {
  return VolumeInfo{.id = std::move(id),
                    .root = std::move(root),
                    .free = free,
                    .total = free * 2,
                    .cluster = cluster,
                    .file_system = std::move(fs)};
}

// A plan of one folder source "A001" holding the given files at its top.
PreflightPlan FolderPlan(const std::vector<std::string>& dests,
                         const std::vector<std::pair<std::string, int64_t>>& files) {
  // The top folder item has an empty Rel, and it costs a cluster on any destination where A001 is
  // missing. Files and Total are kept in step with the items, as a real plan would be.
  PreflightPlan plan;
  plan.Sources = {"/cards/A001"};
  plan.Dests = dests;
  plan.TopNames["/cards/A001"] = "A001";
  plan.Items.push_back({.SourceRoot = "/cards/A001", .TopName = "A001", .Dir = true});
  for (const auto& [rel, size] : files) {
    plan.Items.push_back(
        {.SourceRoot = "/cards/A001", .TopName = "A001", .Rel = rel, .Size = size});
    plan.Files++;
    plan.Total += size;
  }
  return plan;
}

// A failed run is recorded but yields an empty report, so later checks fail instead of reading a
// missing value.
PreflightReport MustRun(const PreflightPlan& plan) {
  auto r = RunPreflight(Context::Background(), plan);
  EXPECT_TRUE(r) << r.error().Message();
  return r ? *r : PreflightReport{};
}

// True when `text` is `head`, a probe file name, and `tail`.
bool MatchesProbe(const std::string& text, const std::string& head, const std::string& tail) {
  // The random part of a probe name is checked only for its form: 32 lowercase hex digits, then
  // ".tmp".
  const std::string name = ".tallyvane-preflight-";
  if (!text.starts_with(head + name) || !text.ends_with(tail)) return false;
  const size_t from = head.size() + name.size();
  // Guards the substr below: if head, prefix and tail overlap, the length would underflow.
  if (text.size() < from + tail.size()) return false;
  std::string middle = text.substr(from, text.size() - from - tail.size());
  if (!middle.ends_with(".tmp")) return false;
  middle.resize(middle.size() - 4);
  return middle.size() == 32 && middle.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string Json(const PreflightReport& r) {
  base::JsonWriter w;
  WriteJson(w, r);
  return w.Take();
}

// 1,048,575 bytes is 1023.999 KB, which rounds to "1024.0 KB" without moving to MB; PB is the last
// unit, so 2^60 stays "1024.0 PB".
TEST(FormatBytes, StepsOf1024) {
  struct Case {
    int64_t n;
    std::string text;
  } cases[] = {{-1, "unknown"},
               {0, "0 bytes"},
               {1, "1 bytes"},
               {1023, "1023 bytes"},
               {1024, "1.0 KB"},
               {1536, "1.5 KB"},
               {1'048'575, "1024.0 KB"},
               {1'048'576, "1.0 MB"},
               {int64_t{1} << 60, "1024.0 PB"},
               {5 * kGB, "4.7 GB"},
               {int64_t{1} << 40, "1.0 TB"}};
  for (const auto& c : cases) EXPECT_EQ(FormatBytes(c.n), c.text) << c.n;
}

TEST(JoinAnd, NoCommaBeforeAnd) {
  EXPECT_EQ(JoinAnd({}), "");
  EXPECT_EQ(JoinAnd({"a"}), "a");
  EXPECT_EQ(JoinAnd({"a", "b"}), "a and b");
  EXPECT_EQ(JoinAnd({"a", "b", "c", "d"}), "a, b, c and d");
}

// Only the FAT names count: "vfat", "exFAT" and the empty name do not. A cluster of 1 leaves sizes
// unchanged.
TEST(SizeRules, RoundUpAndFatNames) {
  EXPECT_EQ(RoundUp(0, 4096), 0);
  EXPECT_EQ(RoundUp(1, 4096), 4096);
  EXPECT_EQ(RoundUp(4096, 4096), 4096);
  EXPECT_EQ(RoundUp(4097, 4096), 8192);
  EXPECT_EQ(RoundUp(7, 1), 7);
  for (auto name : {"FAT", "fat12", "FAT16", "FAT32", "Fat32"}) EXPECT_TRUE(IsFAT(name)) << name;
  for (auto name : {"exFAT", "NTFS", "ext4", "", "vfat"}) EXPECT_FALSE(IsFAT(name)) << name;
}

TEST(Preflight, TwoDestinationsOnOneVolumeShareItsFreeSpace) {
  testing::TempDir dir;
  const std::string d1 = (dir / "b1").string(), d2 = (dir / "b2").string();
  fs::create_directories(d1);
  fs::create_directories(d2);
  FakeVolumeSpace volumes;
  // Clusters of one byte round nothing: each needs the file and one byte
  // for its top folder, 10 GB in all.
  volumes.Set(d1, Volume("8:1", "/media/backup", 15 * kGB, "ext4", 1));
  volumes.Set(d2, Volume("8:1", "/media/backup", 15 * kGB, "ext4", 1));
  auto plan = FolderPlan({d1, d2}, {{"clip.mov", 10 * kGB - 1}});
  auto r = MustRun(plan);
  // Both destinations share one problem: it appears once in Problems and is also each
  // destination's own Problem.
  const std::string problem = d1 + " and " + d2 +
                              " are on the same volume (/media/backup) and together need 18.6 GB, "
                              "but only 14.0 GB is free (4.7 GB short)";
  ASSERT_EQ(r.Problems, std::vector<std::string>{problem});
  EXPECT_FALSE(r.OK);
  ASSERT_EQ(r.Destinations.size(), 2u);
  EXPECT_EQ(r.Destinations[0].NeededBytes, 10 * kGB);
  // SameVolumeAs lists the other destinations on the volume, never the destination itself.
  EXPECT_EQ(r.Destinations[0].SameVolumeAs, std::vector<std::string>{d2});
  EXPECT_EQ(r.Destinations[1].SameVolumeAs, std::vector<std::string>{d1});
  EXPECT_EQ(r.Destinations[0].Problem, problem);
  EXPECT_EQ(r.Destinations[1].Problem, problem);
  EXPECT_TRUE(r.Destinations[0].Writable);
}

// Below a folder missing on the destination nothing is looked up, and
// nothing is counted as there; a sibling that exists is still looked into.
TEST(Preflight, CountsWhatIsThereBesideAndBelowMissingFolders) {
  testing::TempDir dir;
  const std::string d = dir.path().string();
  testing::WriteText(dir / "A001/KEPT/there.mov", "x");
  testing::WriteText(dir / "A001/KEPTX/there.mov", "x");
  FakeVolumeSpace volumes;
  volumes.Set(d, Volume("8:1", "/", 100 * kGB));
  PreflightPlan plan = FolderPlan({d}, {});
  // Items added here change Files but not Total, because the checks below read only destination
  // counts.
  auto add = [&](std::string rel, int64_t size, bool folder) {
    plan.Items.push_back(
        {.SourceRoot = "/cards/A001", .TopName = "A001", .Rel = rel, .Size = size, .Dir = folder});
    if (!folder) plan.Files++;
  };
  add("KEP", 0, true);  // missing, and a prefix of the names after it
  add("KEP/T", 0, true);
  add("KEP/T/new.mov", 5, false);
  // "KEPT" begins with the missing "KEP" but is not below it, so its file must still be found as
  // already there; "KEPTX" checks the same for a longer name.
  add("KEPT", 0, true);
  add("KEPT/there.mov", 1, false);
  add("NEW", 0, true);
  add("NEW/new.mov", 5, false);
  add("KEPTX", 0, true);
  add("KEPTX/there.mov", 1, false);
  auto r = MustRun(plan);
  ASSERT_EQ(r.Destinations.size(), 1u);
  EXPECT_EQ(r.Destinations[0].ExistingFiles, 2);
  EXPECT_EQ(r.Destinations[0].NewFiles, 2);
  // Three new folders and two new files of one cluster each.
  EXPECT_EQ(r.Destinations[0].NeededBytes, 5 * 4096);
}

// Worked numbers: the 4096-byte file takes one cluster and the missing A001 folder another, 8192 =
// 8.0 KB, against 1024 = 1.0 KB free, so 7168 = 7.0 KB short.
TEST(Preflight, OneDestinationShortOfSpace) {
  testing::TempDir dir;
  const std::string d = dir.path().string();
  FakeVolumeSpace volumes;
  volumes.Set(d, Volume("8:1", "/media/x", 1024));
  auto r = MustRun(FolderPlan({d}, {{"a", 4096}}));
  EXPECT_EQ(r.Problems,
            std::vector<std::string>{
                d + " needs 8.0 KB but only 1.0 KB is free on /media/x (7.0 KB short)"});
}

TEST(Preflight, ClustersNewAndExistingFilesAndASCMHLAllowance) {
  testing::TempDir dir;
  const std::string d = dir.path().string();
  fs::create_directories(dir / "A001");
  testing::WriteText(dir / "A001/there.mov", "x");
  FakeVolumeSpace volumes;
  volumes.Set(d, Volume("8:1", "/", 100 * kGB));
  auto plan = FolderPlan({d}, {{"one.bin", 1}, {"empty.bin", 0}, {"there.mov", 5}});
  plan.Items.push_back({.SourceRoot = "/cards/A001", .TopName = "A001", .Rel = "sub", .Dir = true});
  auto r = MustRun(plan);
  ASSERT_EQ(r.Destinations.size(), 1u);
  // The existing top folder needs nothing, the new "sub" one cluster.
  EXPECT_EQ(r.Destinations[0].NeededBytes, 4096 + 4096);
  EXPECT_EQ(r.Destinations[0].NewFiles, 2);
  EXPECT_EQ(r.Destinations[0].ExistingFiles, 1);
  // With WriteMHL the same plan needs a further 2 * 1024 + 256 * 1024 bytes on top of 8192.
  plan.WriteMHL = true;
  r = MustRun(plan);
  EXPECT_EQ(r.Destinations[0].NeededBytes, 4096 + 4096 + 2 * 1024 + 256 * 1024);
}

// A cluster size of 0 is taken as 4096: the 10-byte file and the missing top folder cost one
// cluster each.
TEST(Preflight, UnknownClusterSizeCountsAs4096) {
  testing::TempDir dir;
  const std::string d = dir.path().string();
  FakeVolumeSpace volumes;
  volumes.Set(d, Volume("8:1", "/", kGB, "ext4", 0));
  auto r = MustRun(FolderPlan({d}, {{"a", 10}}));
  EXPECT_EQ(r.Destinations[0].NeededBytes, 4096 + 4096);
}

// A single-file source is one item with an empty Rel and no Dir. Per-source counts come from each
// source's items: A001 has 10 + 20 = 30 bytes, x.mov has 7. Unreadable is looked up by top name
// and is 0 where there is no entry.
TEST(Preflight, SourcePlansCountTheirOwnFiles) {
  testing::TempDir dir;
  FakeVolumeSpace volumes;
  volumes.Set(dir.path().string(), Volume("8:1", "/", 100 * kGB));
  auto plan = FolderPlan({dir.path().string()}, {{"a", 10}, {"b", 20}});
  plan.Sources.push_back("/clips/x.mov");
  plan.TopNames["/clips/x.mov"] = "x.mov";
  plan.Items.push_back({.SourceRoot = "/clips/x.mov", .TopName = "x.mov", .Size = 7});
  plan.Files++;
  plan.Total += 7;
  plan.Unreadable["A001"] = 2;
  auto r = MustRun(plan);
  EXPECT_EQ(r.Files, 3);
  EXPECT_EQ(r.Bytes, 37);
  ASSERT_EQ(r.Sources.size(), 2u);
  EXPECT_EQ(r.Sources[0].Folder, "A001");
  EXPECT_EQ(r.Sources[0].Files, 2);
  EXPECT_EQ(r.Sources[0].Bytes, 30);
  EXPECT_EQ(r.Sources[0].Unreadable, 2);
  EXPECT_EQ(r.Sources[1].Folder, "x.mov");
  EXPECT_EQ(r.Sources[1].Files, 1);
  EXPECT_EQ(r.Sources[1].Unreadable, 0);
}

// 5e9 bytes is more than 4 GiB on FAT32, and its message shows it as 4.7 GB.
TEST(Preflight, FatRuleAppliesToNewFilesOnFatOnly) {
  testing::TempDir dir;
  const std::string d = dir.path().string();
  FakeVolumeSpace volumes;
  volumes.Set(d, Volume("8:17", "/media/u/CARD", 100 * kGB, "FAT32"));
  auto plan = FolderPlan({d}, {{"big.mov", 5 * kGB}});
  auto r = MustRun(plan);
  const std::string fat =
      d +
      " is on a FAT32 drive (/media/u/CARD), which cannot hold files of 4 GB or "
      "larger. A001/big.mov (4.7 GB) is too big. Reformat the drive as exFAT "
      "or NTFS, or choose another backup drive";
  EXPECT_EQ(r.Problems, std::vector<std::string>{fat});
  EXPECT_EQ(r.Destinations[0].Problem, fat);

  // Once big.mov is on the destination it is no longer new, so the FAT rule does not count it.
  testing::WriteText(dir / "A001/big.mov", "already here");
  EXPECT_TRUE(MustRun(plan).OK) << "a file already there is not copied again";
  // Removing it makes the exFAT run below plan the file as new again.
  fs::remove_all(dir / "A001");

  volumes.Set(d, Volume("8:17", "/media/u/CARD", 100 * kGB, "exFAT"));
  EXPECT_TRUE(MustRun(plan).OK);
}

// 4,294,967,295 is 2^32 - 1, the largest size that passes; 2^32 is refused.
TEST(Preflight, FatLimitIsOneByteBelow4GiB) {
  testing::TempDir dir;
  const std::string d = dir.path().string();
  FakeVolumeSpace volumes;
  volumes.Set(d, Volume("8:17", "/m", 100 * kGB, "FAT32"));
  EXPECT_TRUE(MustRun(FolderPlan({d}, {{"a", 4'294'967'295}})).OK);
  EXPECT_FALSE(MustRun(FolderPlan({d}, {{"a", 4'294'967'296}})).OK);
}

// One file is named alone. Two are both listed, largest first. More than three give the count and
// the three largest, and equal sizes keep their input order (a, b, c in the last case). The
// volume's "fat32" is shown as "FAT32", and g is a GiB, so 5 * g reads 5.0 GB.
TEST(FatProblem, MiddleSentenceByCount) {
  VolumeInfo fat = Volume("1:1", "/m", kGB, "fat32");
  const int64_t g = int64_t{1} << 30;
  struct Case {
    std::vector<TooLarge> items;
    std::string middle;
  } cases[] = {
      {{{"A/a", 5 * g}}, "A/a (5.0 GB) is too big"},
      {{{"A/a", 5 * g}, {"A/b", 6 * g}}, "2 files are too big: A/b (6.0 GB) and A/a (5.0 GB)"},
      {{{"A/a", 5 * g}, {"A/b", 6 * g}, {"A/c", 5 * g}, {"A/d", 7 * g}, {"A/e", 8 * g}},
       "5 files are too big, including A/e (8.0 GB), A/d (7.0 GB) and A/b (6.0 GB)"},
      {{{"A/a", 5 * g}, {"A/b", 5 * g}, {"A/c", 5 * g}, {"A/d", 5 * g}},
       "4 files are too big, including A/a (5.0 GB), A/b (5.0 GB) and A/c (5.0 GB)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FatProblem("/dest", c.items, fat),
              "/dest is on a FAT32 drive (/m), which cannot hold files of 4 GB or larger. " +
                  c.middle +
                  ". Reformat the drive as exFAT or NTFS, or choose another backup drive");
  }
}

// A failed query yields a note with the error text: VolumeRoot falls back to the destination path,
// FreeBytes is -1 and the destination joins no volume. A free space of -1 from the query gives a
// different note. Neither counts as a problem, so OK stays true.
TEST(Preflight, UnreadableOrUnknownSpaceIsANoteNotAProblem) {
  testing::TempDir dir;
  const std::string d1 = (dir / "a").string(), d2 = (dir / "b").string();
  fs::create_directories(d1);
  fs::create_directories(d2);
  FakeVolumeSpace volumes;  // d1 has no volume: its query fails
  volumes.Set(d2, Volume("0:50", "/net", -1, "nfs4"));
  auto r = MustRun(FolderPlan({d1, d2}, {{"a", 10}}));
  EXPECT_TRUE(r.OK);
  EXPECT_EQ(r.Notes, (std::vector<std::string>{
                         "the free space on " + d1 +
                             " could not be read (no such volume), so it was not checked",
                         "the free space on " + d2 + " is not known, so it was not checked"}));
  EXPECT_EQ(r.Destinations[0].VolumeRoot, d1);
  EXPECT_EQ(r.Destinations[0].FreeBytes, -1);
  EXPECT_TRUE(r.Destinations[0].SameVolumeAs.empty());
}

// good exists and gone does not, both share a FAT32 volume with 1 byte free. Problems list the
// shared space problem first, then gone's failed probe, then the FAT problem of each destination
// in order. A destination's own Problem prefers the probe to space, and space to the FAT rule.
TEST(Preflight, ProblemsComeInOrderAndEachDestinationKeepsItsFirst) {
  testing::TempDir dir;
  const std::string good = (dir / "good").string(), gone = (dir / "gone").string();
  fs::create_directories(good);
  FakeVolumeSpace volumes;
  volumes.Set(good, Volume("8:17", "/fat", 1, "FAT32"));
  volumes.Set(gone, Volume("8:17", "/fat", 1, "FAT32"));
  auto r = MustRun(FolderPlan({good, gone}, {{"big", 5 * kGB}}));
  ASSERT_EQ(r.Problems.size(), 4u);
  EXPECT_TRUE(r.Problems[0].starts_with(good + " and " + gone + " are on the same volume"));
  EXPECT_TRUE(r.Problems[1].starts_with(gone + " cannot be written to: open " + gone + "/"));
  EXPECT_TRUE(r.Problems[2].starts_with(good + " is on a FAT32 drive"));
  EXPECT_TRUE(r.Problems[3].starts_with(gone + " is on a FAT32 drive"));
  EXPECT_EQ(r.Destinations[0].Problem, r.Problems[0]) << "space before the FAT rule";
  EXPECT_EQ(r.Destinations[1].Problem, r.Problems[1]) << "the probe before space";
  EXPECT_FALSE(r.Destinations[1].Writable);
}

// The context is cancelled before the run, so the run returns the context's error rather than a
// report.
TEST(Preflight, CancelledRunReturnsTheContextError) {
  testing::TempDir dir;
  FakeVolumeSpace volumes;
  auto [ctx, cancel] = Context::Background().WithCancel();
  cancel();
  auto r = RunPreflight(ctx, FolderPlan({dir.path().string()}, {{"a", 1}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "context canceled");
  EXPECT_TRUE(r.error().Is(base::ErrCanceled()));
}

// Worked number: neededBytes is 4096 for the 10-byte file plus 4096 for the missing top folder.
// problems is null when there are none.
TEST(Preflight, ReportJson) {
  testing::TempDir dir;
  const std::string d = dir.path().string();
  FakeVolumeSpace volumes;
  volumes.Set(d, Volume("8:1", "/", 10'000'000, "ext4"));
  auto r = MustRun(FolderPlan({d}, {{"a", 10}}));
  EXPECT_EQ(Json(r),
            R"({"files":1,"bytes":10,"sources":[{"source":"/cards/A001","folder":"A001","files":1,)"
            R"("bytes":10,"unreadable":0}],"destinations":[{"root":")" +
                d +
                R"(","volumeRoot":"/","fileSystem":"ext4","freeBytes":10000000,"totalBytes":)"
                R"(20000000,"neededBytes":8192,"newFiles":1,"existingFiles":0,"writable":true}],)"
                R"("problems":null,"ok":true})");
  // "d" and "d/" need separate entries because the fake matches paths exactly. The empty file
  // system drops the fileSystem key, and 1 byte free makes a problem.
  volumes.Set(d, Volume("8:1", "/", 1, ""));
  volumes.Set(d + "/", Volume("8:1", "/", 1, ""));
  r = MustRun(FolderPlan({d, d + "/"}, {}));
  auto json = Json(r);
  EXPECT_NE(json.find(R"("sameVolumeAs":[")" + d + R"(/"])"), std::string::npos) << json;
  EXPECT_EQ(json.find("fileSystem"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("problems":[")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("problem":")"), std::string::npos) << json;
}

// The message is a fixed lead followed by the problems joined with "; ", and the report is still
// reachable through a Wrap.
TEST(PreflightError, CarriesTheReportAndJoinsItsProblems) {
  PreflightReport report;
  report.Problems = {"first", "second"};
  base::Error e = MakePreflightError(report);
  EXPECT_EQ(e.Message(), "the copy was not started: first; second");
  const PreflightError* p = e.As<PreflightError>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Report.Problems, report.Problems);
  base::Error wrapped = base::Error::Wrap("copy", e);
  EXPECT_NE(wrapped.As<PreflightError>(), nullptr);
}

TEST(ProbeWritable, LeavesNothingBehindInAWritableFolder) {
  testing::TempDir dir;
  auto r = ProbeWritable(dir.path().string());
  EXPECT_TRUE(r.writable);
  EXPECT_EQ(r.problem, "");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A leftover probe name (32 lowercase hex digits) is removed. Names that only look alike are kept:
// a short number, uppercase hex, another prefix. So is the probe file just made by
// safeio::CreateTemp, whose result `live` is still held.
TEST(ProbeWritable, RemovesAKilledProbesFileButNotALiveOnesNorAUsers) {
  testing::TempDir dir;
  const std::string hex32 = "00112233445566778899aabbccddeeff";
  const std::string dead = ".tallyvane-preflight-" + hex32 + ".tmp";
  const std::vector<std::string> users = {".tallyvane-preflight-42.tmp",
                                          ".tallyvane-preflight-" + std::string(32, 'A') + ".tmp",
                                          ".tallyvane-1.tmp", "clip.tallyvane-preflight.tmp"};
  testing::WriteText(dir / dead, "");
  for (const std::string& name : users) testing::WriteText(dir / name, "mine");
  auto folder = platform::OpenFolder(dir.path());
  ASSERT_TRUE(folder);
  auto live = safeio::CreateTemp(
      *folder, [] { return safeio::NewTempName(safeio::kProbeTemp); }, 0600,
      safeio::TempBits::kAsCreated);
  ASSERT_TRUE(live) << live.error().Message();

  auto r = ProbeWritable(dir.path().string());
  EXPECT_TRUE(r.writable) << r.problem;
  std::vector<std::string> want = users;
  want.push_back(live->name);
  std::sort(want.begin(), want.end());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, want);
}

// chattr +a is undone right after the probe, before any check can end the test, so TempDir can
// delete the folder.
TEST(ProbeWritable, FolderThatKeepsItsFilesIsAProblem) {
  testing::TempDir dir;
  fs::create_directories(dir / "keep");
  // Append-only folders take new files but refuse to delete them, even for root.
  auto set = platform::testmounts::Tool({"chattr", "+a", (dir / "keep").string()});
  if (set.status != 0) GTEST_SKIP() << "append-only folders are not available here: " << set.err;
  auto r = ProbeWritable((dir / "keep").string());
  platform::testmounts::Tool({"chattr", "-a", (dir / "keep").string()});
  EXPECT_FALSE(r.writable);
  const std::string keep = (dir / "keep").string();
  EXPECT_TRUE(MatchesProbe(r.problem,
                           keep + " does not allow files to be removed (remove " + keep + "/",
                           ": operation not permitted); Tallyvane must be able to delete a copy "
                           "that fails verification"))
      << r.problem;
}

// Real volumes below: mounts in temporary folders.
class MountedPreflight : public ::testing::Test {
 protected:
  // Creates the named folder below the fixture's temporary folder and returns its path.
  fs::path Folder(const std::string& name) {
    fs::create_directories(dir_ / name);
    return dir_ / name;
  }
  testing::TempDir dir_;
};

// Two thirds of the free space fits once but not twice. need is, for each destination, the file
// rounded to clusters plus one cluster for the missing A001 folder. VolumeRoot is the canonical
// mount point.
TEST_F(MountedPreflight, TwoDestinationsOnASmallTmpfsThatCannotTakeBoth) {
  auto [mount, why] = platform::testmounts::Tmpfs(Folder("ram"), 1 << 20);
  if (!mount) GTEST_SKIP() << why;
  const std::string d1 = Folder("ram/one").string(), d2 = Folder("ram/two").string();
  auto volume = platform::LookupVolumeSpace(d1);
  ASSERT_TRUE(volume) << volume.error().Message();
  // Each fits alone, both together do not.
  const int64_t size = volume->free * 2 / 3;
  auto r = MustRun(FolderPlan({d1, d2}, {{"clip.mov", size}}));
  const int64_t need = 2 * (RoundUp(size, volume->cluster) + volume->cluster);
  ASSERT_EQ(r.Problems.size(), 1u) << Json(r);
  EXPECT_EQ(r.Problems[0],
            fmt::format("{} and {} are on the same volume ({}) and together need "
                        "{}, but only {} is free ({} short)",
                        d1, d2, volume->root, FormatBytes(need), FormatBytes(volume->free),
                        FormatBytes(need - volume->free)));
  EXPECT_EQ(r.Destinations[0].FileSystem, "tmpfs");
  EXPECT_EQ(r.Destinations[0].VolumeRoot, fs::canonical(dir_ / "ram").string());
  EXPECT_EQ(r.Destinations[1].SameVolumeAs, std::vector<std::string>{d1});
  EXPECT_TRUE(fs::is_empty(d1)) << "the probe file is gone";
}

// A read-only bind of src onto view, so opening the probe file fails with the file system's
// read-only error.
TEST_F(MountedPreflight, ReadOnlyDestinationFailsTheProbe) {
  auto [mount, why] = platform::testmounts::ReadOnlyBind(Folder("src"), Folder("view"));
  if (!mount) GTEST_SKIP() << why;
  const std::string d = (dir_ / "view").string();
  auto r = MustRun(FolderPlan({d}, {{"a", 1}}));
  ASSERT_EQ(r.Problems.size(), 1u) << Json(r);
  EXPECT_TRUE(MatchesProbe(r.Problems[0], d + " cannot be written to: open " + d + "/",
                           ": read-only file system"))
      << r.Problems[0];
  EXPECT_FALSE(r.Destinations[0].Writable);
}

// A source file over 4 GiB, sparse so it takes no room.
// Preflights a card "A001" holding one 5 GiB file (sparse, so it takes no
// room) copied to `dest`, planned as a copy would plan it.
PreflightReport PreflightBigSource(const fs::path& source_dir, const std::string& dest) {
  const fs::path big = source_dir / "A001" / "big.mov";
  fs::create_directories(big.parent_path());
  int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  // ftruncate sets the size to 5 GiB without writing data, so the source takes almost no room on
  // the test disk.
  EXPECT_EQ(ftruncate(fd, (int64_t{5} << 30)), 0);
  close(fd);
  Request request;
  request.Sources = {(source_dir / "A001").string()};
  request.Destinations = {dest};
  auto r = Preflight(Context::Background(), request);
  EXPECT_TRUE(r) << r.error().Message();
  return r ? *r : PreflightReport{};
}

// The small image also falls short of space, so the FAT problem is looked for among the others,
// not as the only one. 5 GiB reads as 5.0 GB.
TEST_F(MountedPreflight, Fat32ImageRefusesAFileOver4GiB) {
  auto [mount, why] = platform::testmounts::Fat32(dir_ / "fat.img", Folder("fat"), 64);
  if (!mount) GTEST_SKIP() << why;
  const std::string d = (dir_ / "fat").string();
  auto r = PreflightBigSource(Folder("cards"), d);
  ASSERT_EQ(r.Destinations.size(), 1u);
  EXPECT_EQ(r.Destinations[0].FileSystem, "FAT32");
  const std::string fat = d + " is on a FAT32 drive (" + fs::canonical(d).string() +
                          "), which cannot hold files of 4 GB or larger. A001/big.mov (5.0 GB) is "
                          "too big. Reformat the drive as exFAT or NTFS, or choose another backup "
                          "drive";
  EXPECT_NE(std::find(r.Problems.begin(), r.Problems.end(), fat), r.Problems.end()) << Json(r);
  EXPECT_TRUE(r.Destinations[0].Writable);
}

// On exFAT the 5 GiB file passes the size rule, and no problem mentions FAT.
TEST_F(MountedPreflight, ExFatImageTakesAFileOver4GiB) {
  auto [mount, why] = platform::testmounts::ExFat(dir_ / "exfat.img", Folder("exfat"), 64);
  if (!mount) GTEST_SKIP() << why;
  const std::string d = (dir_ / "exfat").string();
  auto r = PreflightBigSource(Folder("cards"), d);
  ASSERT_EQ(r.Destinations.size(), 1u);
  EXPECT_EQ(r.Destinations[0].FileSystem, "exFAT");
  for (const auto& p : r.Problems) EXPECT_EQ(p.find("FAT"), std::string::npos) << p;
  EXPECT_TRUE(r.Destinations[0].Writable);
  ASSERT_EQ(r.Problems.size(), 1u) << "only the space of the small image is short";
}

// a.mov is already in the backup and b.mov is not, so one file is existing and one new; Bytes is
// 10 + 5 = 15. TotalBytes comes from the real volume query.
TEST(PreflightRequest, PlansTheRequestAsACopyWould) {
  testing::TempDir dir;
  testing::WriteText(dir / "cards/A001/CLIP/a.mov", "0123456789");
  testing::WriteText(dir / "cards/A001/CLIP/b.mov", "01234");
  testing::WriteText(dir / "backup/A001/CLIP/a.mov", "already");
  Request request;
  request.Sources = {(dir / "cards/A001").string()};
  request.Destinations = {(dir / "backup").string()};
  auto r = Preflight(Context::Background(), request);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->OK) << Json(*r);
  EXPECT_EQ(r->Files, 2);
  EXPECT_EQ(r->Bytes, 15);
  ASSERT_EQ(r->Sources.size(), 1u);
  EXPECT_EQ(r->Sources[0].Source, (dir / "cards/A001").string());
  EXPECT_EQ(r->Sources[0].Folder, "A001");
  EXPECT_EQ(r->Sources[0].Files, 2);
  ASSERT_EQ(r->Destinations.size(), 1u);
  EXPECT_EQ(r->Destinations[0].NewFiles, 1);
  EXPECT_EQ(r->Destinations[0].ExistingFiles, 1);
  EXPECT_TRUE(r->Destinations[0].Writable);
  EXPECT_GT(r->Destinations[0].TotalBytes, 0);
}

// An empty request is refused while planning, so the RequestError comes back as it is and no
// report is made.
TEST(PreflightRequest, RefusedRequestIsReturnedUnchangedWithoutAReport) {
  Request request;
  auto r = Preflight(Context::Background(), request);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "choose at least one source file or folder");
  EXPECT_NE(r.error().As<RequestError>(), nullptr);
}

}  // namespace
}  // namespace tallyvane::transfer
