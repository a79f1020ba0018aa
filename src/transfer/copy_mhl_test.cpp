/*
 * Tests the ASC MHL step against real copies: the copied fixture runs each source through the copy
 * pipeline and read-back into its destinations and fills the ledgers as a copy run does, then
 * writeMHL is called on the job and ledgers directly. Cases change a ledger, a destination or a
 * hook between those two steps to cover failures, unverified files, the root generation for single
 * files, unflushed folders and cancellation. Generations that should stand are checked against the
 * ASC MHL schema and by verifying the history.
 */
#include "transfer/copy_mhl.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <utility>

#include <gtest/gtest.h>

#include "mhl/test_support.h"
#include "mhl/verify.h"
#include "safeio/atomic.h"
#include "transfer/copy_testing.h"

namespace tallyvane::transfer {
namespace {

namespace fs = std::filesystem;
using namespace transfer::testing;
using base::Context;

// Copies sources (folders or files) below `tmp`/src to every root through
// the pipeline and the read-back, recording the verified hashes per folder
// key as a copy run does.
struct copied {
  TempDir tmp;
  std::vector<fs::path> roots;
  // The pipeline hashes with both algorithms while the job records only xxh128, so sha256 values
  // reach the ledger but never a generation.
  std::vector<hash::Algorithm> algs{"xxh128", "sha256"};
  mhlJob job;
  std::vector<destinationLedger> ledgers;

  // Roots are dest1, dest2 and so on below tmp, created empty.
  explicit copied(size_t dests) {
    for (size_t d = 0; d < dests; ++d) {
      roots.push_back(tmp / ("dest" + std::to_string(d + 1)));
      fs::create_directories(roots.back());
    }
    job.dests = roots;
    job.formats = {mhl::Format("xxh128")};
    job.toolVersion = "1.2.3";
    ledgers.resize(dests);
  }

  // Only records the path and its top name; the files must exist below tmp/src before run, which
  // decides folder or file from what is on disk.
  void source(const std::string& name) {
    fs::path src = tmp / "src" / name;
    job.sources.push_back(src);
    job.topNames[src] = name;
  }

  void run() {
    copyPipeline pipeline(roots.size(), algs, std::make_shared<bufferPool>());
    for (const auto& src : job.sources) {
      const std::string top = job.topNames[src];
      std::vector<std::pair<std::string, fs::path>> files;  // path in key, source file
      if (fs::is_regular_file(src)) {
        files.emplace_back(top, src);
      } else {
        for (const auto& e : fs::recursive_directory_iterator(src)) {
          if (e.is_regular_file()) {
            files.emplace_back(fs::relative(e.path(), src).string(), e.path());
          }
        }
      }
      // Example: folder A001 holding CLIPS/x.mov gives key "A001", rel "CLIPS/x.mov" and
      // destination path "A001/CLIPS/x.mov"; file a.wav gives key "" and both rel and path
      // "a.wav".
      const std::string key = fs::is_regular_file(src) ? "" : top;
      for (const auto& [rel, file] : files) {
        const std::string dest = key.empty() ? rel : top + "/" + rel;
        auto j = jobFor(file, roots, dest);
        recordingProgress progress(roots.size());
        auto c = pipeline.copyFile(Context::Background(), j, progress);
        ASSERT_TRUE(c) << c.error().Message();
        auto v = verifyDestinations(Context::Background(), pipeline, j, *c, progress);
        ASSERT_TRUE(v);
        for (size_t d = 0; d < roots.size(); ++d) {
          ASSERT_TRUE((*v)[d].matched) << (*v)[d].problem;
          // Each destination's ledger gets the values as read back there, under the key writeMHL
          // looks up.
          ledgers[d].known[key][rel] = knownHash((*v)[d], algs);
        }
      }
    }
  }
};

void ExpectValidHistory(const fs::path& folder) {
  SCOPED_TRACE(folder.string());
  // Every .mhl in the ascmhl folder is checked against the schema before the whole history is
  // verified against the files.
  for (const auto& e : fs::directory_iterator(folder / "ascmhl")) {
    if (e.path().extension() == ".mhl") {
      mhl::testing_support::ExpectValidAgainstSchema(ReadText(e.path()), "ASCMHL.xsd");
    }
  }
  auto v = mhl::verifyHistory(Context::Background(), folder, nullptr);
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_TRUE(v->Valid) << mhl::ToJSON(*v, 2);
  EXPECT_TRUE(v->Failed.empty());
  EXPECT_TRUE(v->Missing.empty());
}

TEST(KnownHash, KeepsOnlyTheAlgorithmsAscMhlRecords) {
  verdict v;
  v.info.size = 42;
  v.info.mtime = platform::FileTime(std::chrono::seconds(7));
  v.values = {{"sha256", "aa"}, {"xxh3", "bb"}, {"md5", "cc"}};
  // sha256 has no ASC MHL format and md5 was not asked for, so only xxh3 remains; with sha256
  // alone nothing remains.
  auto k = knownHash(v, {"sha256", "xxh3"});
  EXPECT_EQ(k.Size, 42);
  EXPECT_EQ(k.ModTime, v.info.mtime);
  EXPECT_EQ(k.Values, (std::map<mhl::Format, std::string>{{mhl::Format("xxh3"), "bb"}}));
  EXPECT_TRUE(knownHash(v, {"sha256"}).Values.empty());
}

TEST(WriteMHL, EveryFolderSourceGetsOneValidGenerationOnEveryDestination) {
  copied t(2);
  WriteText(t.tmp / "src/A001/CLIPS/A001C001.mov", patternBytes(70000, 1));
  WriteText(t.tmp / "src/A001/CLIPS/A001C002.mov", patternBytes(5000, 2));
  WriteText(t.tmp / "src/Sound/S001.wav", patternBytes(3000, 3));
  t.source("A001");
  t.source("Sound");
  t.run();
  auto out = writeMHL(Context::Background(), t.job, t.ledgers);
  EXPECT_FALSE(out.error);
  EXPECT_TRUE(out.issues.empty());
  for (size_t d = 0; d < 2; ++d) {
    // Generations follow source order: A001 first, then Sound.
    ASSERT_EQ(out.generations[d].size(), 2u);
    EXPECT_EQ(fs::path(out.generations[d][0]).parent_path(), t.roots[d] / "A001/ascmhl");
    EXPECT_EQ(fs::path(out.generations[d][1]).parent_path(), t.roots[d] / "Sound/ascmhl");
    EXPECT_TRUE(out.notWritten[d].empty());
    const std::string text = ReadText(out.generations[d][0]);
    EXPECT_NE(text.find("<process>transfer</process>"), std::string::npos) << text;
    EXPECT_NE(text.find("Verified copy from " + (t.tmp / "src/A001").string()), std::string::npos);
    EXPECT_NE(text.find(hash::HashString("xxh128", patternBytes(70000, 1))), std::string::npos);
    // The pipeline computed sha256 too, but the job's formats hold only xxh128.
    EXPECT_EQ(text.find("sha256"), std::string::npos);
    ExpectValidHistory(t.roots[d] / "A001");
    ExpectValidHistory(t.roots[d] / "Sound");
  }
}

TEST(WriteMHL, AFolderWithAFailureGetsNoGenerationAndSaysHowMany) {
  copied t(2);
  WriteText(t.tmp / "src/A001/a.mov", "a");
  t.source("A001");
  t.run();
  // A failure on the second destination only; the first still gets its generation.
  t.ledgers[1].failures["A001"] = 1;
  auto out = writeMHL(Context::Background(), t.job, t.ledgers);
  EXPECT_EQ(out.generations[0].size(), 1u);
  EXPECT_TRUE(out.generations[1].empty());
  const std::string problem =
      "ASC MHL was not written because 1 file(s) in this folder failed, could not be read, or "
      "were not overwritten";
  EXPECT_EQ(out.notWritten[1], std::vector<std::string>{"A001: " + problem});
  ASSERT_EQ(out.issues.size(), 1u);
  EXPECT_EQ(out.issues[0].path, "A001");
  EXPECT_EQ(out.issues[0].destination, t.roots[1].string());
  EXPECT_EQ(out.issues[0].problem, problem);
  // Create is never called for a skipped folder, so not even its ascmhl folder appears.
  EXPECT_FALSE(fs::exists(t.roots[1] / "A001/ascmhl"));
}

TEST(WriteMHL, AFileTheCopyDidNotVerifyKeepsTheGenerationFromBeingWritten) {
  copied t(1);
  WriteText(t.tmp / "src/A001/a.mov", "a");
  t.source("A001");
  t.run();
  // Written after the copy, so the ledger has no hash for it and Create refuses the generation
  // with the message the note carries.
  WriteText(t.roots[0] / "A001/stray.txt", "not from the source");
  auto out = writeMHL(Context::Background(), t.job, t.ledgers);
  EXPECT_TRUE(out.generations[0].empty());
  ASSERT_EQ(out.notWritten[0].size(), 1u);
  EXPECT_EQ(out.notWritten[0][0],
            "A001: ASC MHL was not written: 1 file(s) in the folder were not verified by this copy "
            "(stray.txt)");
}

TEST(WriteMHL, SingleFilesShareOneGenerationInTheDestinationRoot) {
  copied t(2);
  for (const char* n : {"a.wav", "b.wav", "c.wav"}) WriteText(t.tmp / "src" / n, n);
  for (const char* n : {"a.wav", "b.wav", "c.wav"}) t.source(n);
  t.run();
  // A root file no source copied must stay out of the root generation.
  WriteText(t.roots[0] / "unrelated.txt", "left out of the generation");
  // Two failures under the file-source key block the root generation on the second destination;
  // each of the three files' notes carries the count 2.
  t.ledgers[1].failures[""] = 2;
  auto out = writeMHL(Context::Background(), t.job, t.ledgers);
  ASSERT_EQ(out.generations[0].size(), 1u);
  EXPECT_EQ(fs::path(out.generations[0][0]).parent_path(), t.roots[0] / "ascmhl");
  const std::string text = ReadText(out.generations[0][0]);
  const fs::path src = t.tmp / "src";
  EXPECT_NE(text.find("Verified copy from " + (src / "a.wav").string() + ", " +
                      (src / "b.wav").string() + ", " + (src / "c.wav").string()),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("unrelated.txt"), std::string::npos);
  mhl::testing_support::ExpectValidAgainstSchema(text, "ASCMHL.xsd");

  const std::string problem =
      "ASC MHL was not written because 2 of the single files copied into this folder failed or "
      "were not overwritten";
  EXPECT_TRUE(out.generations[1].empty());
  EXPECT_EQ(out.notWritten[1], (std::vector<std::string>{"a.wav: " + problem, "b.wav: " + problem,
                                                         "c.wav: " + problem}));
  // One issue per single file, each with the same problem.
  EXPECT_EQ(out.issues.size(), 3u);
}

TEST(WriteMHL, AGenerationWhoseFolderCannotBeFlushedIsWrittenAndAProblem) {
  copied t(1);
  WriteText(t.tmp / "src/A001/a.mov", "a");
  for (const char* n : {"b.wav", "c.wav"}) WriteText(t.tmp / "src" / n, n);
  for (const char* n : {"A001", "b.wav", "c.wav"}) t.source(n);
  t.run();
  // Every folder flush fails, so each generation is written but reported unflushed.
  safeio::Hooks().sync_folder = [](const platform::File& dir) -> base::Status {
    return base::Fail(base::MakePathError("sync", dir.name(), EIO));
  };
  auto out = writeMHL(Context::Background(), t.job, t.ledgers);
  // Reset before any assertion, so a failing ASSERT cannot return early with the hook still
  // failing flushes for later tests.
  safeio::Hooks() = safeio::WriteHooks::Defaults();
  EXPECT_FALSE(out.error);
  EXPECT_TRUE(out.notWritten[0].empty());
  // The root generation is still the last entry, after the folder's.
  ASSERT_EQ(out.generations[0].size(), 2u);
  EXPECT_EQ(fs::path(out.generations[0][0]).parent_path(), t.roots[0] / "A001/ascmhl");
  EXPECT_EQ(fs::path(out.generations[0][1]).parent_path(), t.roots[0] / "ascmhl");
  // The folder's one problem, and the root generation's for each file it
  // records, as when it is not written.
  const std::pair<std::string, size_t> expected[] = {{"A001", 0}, {"b.wav", 1}, {"c.wav", 1}};
  ASSERT_EQ(out.issues.size(), std::size(expected));
  for (size_t i = 0; i < out.issues.size(); ++i) {
    EXPECT_EQ(out.issues[i].path, expected[i].first);
    EXPECT_EQ(out.issues[i].destination, t.roots[0].string());
    EXPECT_EQ(out.issues[i].problem, "ASC MHL: " + out.generations[0][expected[i].second] +
                                         " was written but the folder could not be flushed: "
                                         "input/output error");
  }
  // Being unflushed does not make either history invalid.
  ExpectValidHistory(t.roots[0] / "A001");
  ExpectValidHistory(t.roots[0]);
}

TEST(WriteMHL, CancellationDuringAGenerationEndsTheStep) {
  copied t(2);
  WriteText(t.tmp / "src/A001/a.mov", "a");
  t.source("A001");
  t.run();
  // The replacement cancels the context before failing, so the recorder takes the failure for
  // cancellation.
  auto [ctx, cancel] = Context::Background().WithCancel();
  restoreOnExit guard(createGeneration);
  int calls = 0;
  createGeneration = [&](const Context&, const fs::path&,
                         mhl::CreateOptions) -> base::Result<mhl::CreateResult> {
    ++calls;
    cancel();
    return base::Fail(base::ErrCanceled());
  };
  auto out = writeMHL(ctx, t.job, t.ledgers);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->Message(), "context canceled");
  // With two destinations, one call shows the step stopped at the first; cancellation adds no
  // not-written note.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(out.notWritten[0].empty());
}

}  // namespace
}  // namespace tallyvane::transfer
