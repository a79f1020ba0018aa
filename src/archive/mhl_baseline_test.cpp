/*
 * Tests baselines built from real ASC MHL histories made with mhl::Create, and the depth and case
 * rules of the history search. They also test the preference order and fallback of formats, and
 * the generation a check records, with its note and the flush-failure path. Expected hashes come
 * through Tool, computed by the command-line tools it names.
 */
#include "archive/mhl_baseline.h"

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "archive/store.h"
#include "archive/test_support.h"
#include "base/testing.h"
#include "mhl/create.h"
#include "safeio/atomic.h"

namespace tallyvane::archive {
namespace {

namespace fs = std::filesystem;

std::string Tool(std::vector<std::string> argv) { return testsupport::Digest(std::move(argv)); }

void Create(const fs::path& folder, std::vector<std::string> formats,
            std::vector<std::string> files = {}) {
  mhl::CreateOptions o;
  for (auto& f : formats) o.Formats.push_back(mhl::Format(f));
  o.Files = std::move(files);
  auto r = mhl::Create(base::Context::Background(), folder, std::move(o));
  ASSERT_TRUE(r) << r.error().Message();
  // Valid is asserted so a history with problems never enters a test as a starting point.
  ASSERT_TRUE(r->Valid);
}

struct MHLTest : ::testing::Test {
  testing::TempDir tmp;
  fs::path root = tmp / "card";
  Store store = Store::Open((tmp / "archive").string(), {.By = "ann"}).value();
};

TEST_F(MHLTest, BaselineFromRealHistoriesCarriesAlgorithmAndOrigin) {
  testing::WriteText(root / "md5only.mov", "first file");
  testing::WriteText(root / "Day1/nested.mov", "nested file");
  // Day1 gets its own xxh64 history at generation 1. The root gets an md5 generation 1 for
  // md5only.mov, then a c4 generation 2 for c4only.mov, and unrecorded.mov is in no history.
  Create(root / "Day1", {"xxh64"});
  Create(root, {"md5"}, {"md5only.mov"});
  testing::WriteText(root / "c4only.mov", "third file");
  Create(root, {"c4"}, {"c4only.mov"});
  testing::WriteText(root / "unrecorded.mov", "not in any history");

  FolderSpec watched{"Card", root.string()};
  watched.FromMHL = true;
  auto r = store.AddFolder(base::Context::Background(), watched);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Folder.Source, BaselineSource::ASCMHL);
  EXPECT_EQ(r->Files, 3);
  // Three recorded files of 10, 11 and 10 bytes of text give the 31 bytes.
  EXPECT_EQ(r->Message.substr(0, r->Message.find(')') + 1), "Baseline of 3 files (31 bytes)");

  auto reader = openBaseline(store.folderDir(r->Folder.ID) + "/baseline.jsonl");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->header().Source, BaselineSource::ASCMHL);
  std::map<std::string, Entry> got;
  while (auto e = reader->peek().value()) {
    got[e->Path] = *e;
    reader->next();
  }
  ASSERT_EQ(got.size(), 3u);
  const Entry& md5 = got["md5only.mov"];
  EXPECT_EQ(md5.Alg, "md5");
  EXPECT_EQ(md5.Origin, "ascmhl:md5:1");
  EXPECT_EQ(md5.Hash, Tool({"md5sum", (root / "md5only.mov").string()}));
  // The size comes from disk after the build, not from the history.
  EXPECT_EQ(md5.Size, 10);
  const Entry& c4 = got["c4only.mov"];
  EXPECT_EQ(c4.Alg, "sha512");
  EXPECT_EQ(c4.Origin, "ascmhl:c4:2");
  EXPECT_EQ(c4.Hash, Tool({"sha512sum", (root / "c4only.mov").string()}));
  const Entry& nested = got["Day1/nested.mov"];
  EXPECT_EQ(nested.Alg, "") << "the folder's own algorithm is not written";
  EXPECT_EQ(nested.Origin, "ascmhl:xxh64:1");
  EXPECT_EQ(nested.Hash, Tool({"xxhsum", "-H1", (root / "Day1/nested.mov").string()}));
}

TEST_F(MHLTest, RefusalsLeaveNoFolder) {
  fs::create_directories(root);
  FolderSpec watched{"Card", root.string()};
  watched.FromMHL = true;
  auto r = store.AddFolder(base::Context::Background(), watched);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "there is no ASC MHL history (an ascmhl folder) in " + root.string());

  // The second refusal removes the chain file so the history reports a chain issue.
  testing::WriteText(root / "a.mov", "a");
  Create(root, {"xxh64"});
  for (const auto& e : fs::directory_iterator(root / "ascmhl")) {
    if (e.path().filename() == "ascmhl_chain.xml") fs::remove(e.path());
  }
  r = store.AddFolder(base::Context::Background(), watched);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "the ASC MHL history in " + root.string() +
                " has problems, so its hashes cannot be trusted as a starting point: "
                "ascmhl_chain.xml is missing; generations could not be checked against the chain");
  // Neither refusal leaves a folder record behind in the archive.
  EXPECT_TRUE(fs::is_empty(tmp / "archive/folders"));
}

TEST(MHLBaseline, EntryFromRecordsPrefersFormatsInOrder) {
  using R = mhl::Recorded;
  auto entry = [](std::map<mhl::Format, mhl::Recorded> rec) {
    return entryFromRecords("p", rec);
  };
  // xxh64 is preferred over md5 although md5 sorts first in the map. Once xxh64 is marked failed,
  // md5 is used, trimmed and lowered to abcd.
  auto [e, ok] = entry({{mhl::Format("md5"), R{" ABCD ", "original", 1}},
                        {mhl::Format("xxh64"), R{"00ff", "verified", 3}}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(e.Hash, "00ff");
  EXPECT_EQ(e.Alg, "xxh64");
  EXPECT_EQ(e.Origin, "ascmhl:xxh64:3");
  EXPECT_EQ(e.Size, -1);

  std::tie(e, ok) = entry({{mhl::Format("md5"), R{" ABCD ", "original", 1}},
                           {mhl::Format("xxh64"), R{"00ff", "failed", 3}}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(e.Hash, "abcd");
  EXPECT_EQ(e.Alg, "md5");

  // An undecodable c4 value and a blank sha1 value leave nothing usable.
  std::tie(e, ok) = entry({{mhl::Format("c4"), R{"not-a-c4", "original", 1}},
                           {mhl::Format("sha1"), R{"  ", "original", 1}}});
  EXPECT_FALSE(ok);
}

TEST(MHLBaseline, FormatOf) {
  // Entry fields in order are path, size, modification time, hash, algorithm and origin. The cases
  // are a parsed origin, an unknown format with no fallback, a malformed origin, the entry's own
  // algorithm, an unsupported header and a foreign origin prefix.
  struct Case {
    const char* header;
    Entry e;
    const char* want;  // "" when none
  } cases[] = {
      {"xxh64", {"p", 1, 0, "h", "", "ascmhl:c4:2"}, "c4"},
      {"xxh64", {"p", 1, 0, "h", "sha512", "ascmhl:bogus:2"}, ""},
      {"xxh64", {"p", 1, 0, "h", "", "ascmhl:md5"}, "xxh64"},
      {"xxh64", {"p", 1, 0, "h", "md5", ""}, "md5"},
      {"sha256", {"p", 1, 0, "h", "", ""}, ""},
      {"xxh128", {"p", 1, 0, "h", "", "other:md5:1"}, "xxh128"},
  };
  for (const auto& c : cases) {
    auto [f, ok] = formatOf(c.header, c.e);
    EXPECT_EQ(ok ? f.str() : "", c.want) << c.e.Origin;
  }
}

TEST(MHLBaseline, HistoriesAreFoundAtTheirDepths) {
  testing::TempDir tmp;
  // The history under a sits at the fourth level and is found; the one under b sits at the fifth
  // and is not.
  fs::create_directories(tmp / "a/A/B/C/ascmhl");
  fs::create_directories(tmp / "b/A/B/C/D/ascmhl");
  // Under c, upper-case ASCMHL counts, and the ascmhl inside another ascmhl is never looked at, so
  // only c and c/x are reported, shorter first.
  fs::create_directories(tmp / "c/x/ASCMHL");
  fs::create_directories(tmp / "c/ascmhl/inner/ascmhl");
  EXPECT_TRUE(HasMHLHistory((tmp / "a").string()));
  EXPECT_FALSE(HasMHLHistory((tmp / "b").string()));
  EXPECT_FALSE(HasMHLHistory((tmp / "missing").string()));
  auto found = findHistories(base::Context::Background(), (tmp / "c").string());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (std::vector<std::string>{(tmp / "c").string(), (tmp / "c/x").string()}));
  EXPECT_FALSE(findHistories(base::Context::Background(), (tmp / "missing").string()));
}

TEST(MHLBaseline, ConfirmedHashesMakeTheNextGeneration) {
  testing::TempDir tmp;
  testing::WriteText(tmp / "a.mov", "aaa");
  testing::WriteText(tmp / "b.mov", "bbb");
  // Create makes generation 1, so the check's generation is 2 and the unflushed one later is 3.
  Create(tmp.path(), {"xxh64"});
  mhlKnown k;
  for (const char* name : {"a.mov", "b.mov"}) {
    auto info = platform::Lstat(tmp / name).value();
    Entry e{name, info.size, info.mtime.time_since_epoch().count(),
            Tool({"xxhsum", "-H1", (tmp / name).string()}), "", "ascmhl:xxh64:1"};
    // Each entry carries an ascmhl:xxh64 origin, so formatOf picks xxh64 for it.
    k.rememberKnown(name, e.Size, e.ModTime, e, "xxh64");
  }
  ASSERT_EQ(k.known.size(), 2u);
  CheckSummary s;
  s.ID = "20240501T100000-abcdef";
  EXPECT_TRUE(k.addMHLGeneration(base::Context::Background(), tmp.path().string(), s));
  // Recording a generation empties the remembered hashes.
  EXPECT_TRUE(k.known.empty());
  EXPECT_EQ(s.MHLNote, "ASC MHL generation 2 added (" +
                           fs::path(s.MHLGeneration).filename().string() + ").");
  EXPECT_NE(testing::ReadText(s.MHLGeneration).find("Tallyvane archive check 20240501T100000-abcdef"),
            std::string::npos);

  CheckSummary none;
  mhlKnown empty;
  // A generation that was not written fails nothing: the note says so.
  EXPECT_TRUE(
      empty.addMHLGeneration(base::Context::Background(), (tmp / "missing").string(), none));
  EXPECT_TRUE(none.MHLNote.starts_with("No ASC MHL generation was added: ")) << none.MHLNote;
  EXPECT_TRUE(none.MHLGeneration.empty());

  // One written whose folder could not be flushed is added, and the flush's
  // failure is the answer.
  CheckSummary unflushed;
  unflushed.ID = "20240501T110000-abcdef";
  mhlKnown again;
  // The hook makes flushing any folder fail with EIO, so the generation file is written but its
  // folder is not flushed.
  safeio::Hooks().sync_folder = [](const platform::File& dir) -> base::Status {
    return base::Fail(base::MakePathError("sync", dir.name(), EIO));
  };
  auto st = again.addMHLGeneration(base::Context::Background(), tmp.path().string(), unflushed);
  // Default hooks are restored before any assertion can end the test early and leave the failing
  // hook in place for later tests.
  safeio::Hooks() = safeio::WriteHooks::Defaults();
  ASSERT_FALSE(st);
  EXPECT_TRUE(safeio::IsWrittenNotFlushed(st.error())) << st.error().Message();
  ASSERT_FALSE(unflushed.MHLGeneration.empty());
  EXPECT_EQ(st.error().Message(), unflushed.MHLGeneration +
                                      " was written but the folder could not be flushed: "
                                      "input/output error");
  EXPECT_EQ(unflushed.MHLNote, "ASC MHL generation 3 added (" +
                                   fs::path(unflushed.MHLGeneration).filename().string() + ").");
  // The check's id appears in the generation it wrote, through generationComment.
  EXPECT_NE(testing::ReadText(unflushed.MHLGeneration).find(unflushed.ID), std::string::npos);
}

}  // namespace
}  // namespace tallyvane::archive
