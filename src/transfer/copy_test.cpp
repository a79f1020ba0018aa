#include "transfer/copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "mhl/test_support.h"
#include "mhl/verify.h"
#include "transfer/copy_testing.h"
#include "transfer/partial.h"
#include "transfer/readback.h"

namespace tallyvane::transfer {
namespace {

namespace fs = std::filesystem;
using namespace transfer::testing;
using base::Context;

// A source card and two empty destinations.
struct card {
  TempDir tmp;
  fs::path src = tmp / "A001";
  std::vector<fs::path> roots{tmp / "backup1", tmp / "backup2"};

  card() {
    WriteText(src / "CLIPS/A001C001.mov", patternBytes(300000, 1));
    WriteText(src / "CLIPS/A001C002.mov", patternBytes(5 << 20, 2));
    WriteText(src / "A001.xml", "<clip/>");
    for (const auto& r : roots) fs::create_directories(r);
  }

  Request request(bool mhl = false) const {
    Request r;
    r.Sources = {src.string()};
    for (const auto& d : roots) r.Destinations.push_back(d.string());
    r.Algorithms = {"xxh128", "md5"};
    r.WriteMHL = mhl;
    r.ToolVersion = "0.1.0";
    return r;
  }
};

// Every partial file below `root`, links included.
std::vector<fs::path> partialsBelow(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (IsPartialName(e.path().filename().string())) out.push_back(e.path());
  }
  return out;
}

// Wraps the default partial writer so a test can act on a chosen file's
// first write.
class hookedWriter : public forwardingWriter {
 public:
  hookedWriter(std::unique_ptr<partialWriter> inner, std::function<base::Status()> onWrite)
      : forwardingWriter(std::move(inner)), onWrite_(std::move(onWrite)) {}
  base::Result<size_t> Write(std::span<const uint8_t> data) override {
    if (onWrite_) {
      if (auto st = onWrite_(); !st) return base::Fail(st.error());
    }
    return forwardingWriter::Write(data);
  }

 private:
  std::function<base::Status()> onWrite_;
};

// Makes openPartialFile call `onWrite` (from the writer's task) on every
// write into a partial file whose final name is `name` below `root`.
void hookWrites(const fs::path& root, const std::string& name,
                std::function<base::Status()> onWrite) {
  auto real = openPartialFile;
  openPartialFile = [=](const fs::path& p) -> base::Result<std::unique_ptr<partialWriter>> {
    auto f = real(p);
    const bool hit =
        p.filename() == name + ".tallyvane-partial" && p.string().starts_with(root.string() + "/");
    if (!f || !hit) return f;
    return std::unique_ptr<partialWriter>(std::make_unique<hookedWriter>(std::move(*f), onWrite));
  };
}

TEST(Copy, EveryFileVerifiedOnTwoDestinationsMakesAValidCopy) {
  card c;
  WriteText(c.tmp / "sound.wav", "wave");
  auto req = c.request();
  req.Sources.push_back((c.tmp / "sound.wav").string());
  std::mutex mu;
  Progress last;
  req.OnProgress = [&](const Progress& p) {
    std::lock_guard lock(mu);
    last = p;
  };
  auto out = Copy(Context::Background(), req);
  ASSERT_FALSE(out.Err) << out.Err->Message();
  ASSERT_TRUE(out.Result);
  const Result& r = *out.Result;
  EXPECT_TRUE(r.Valid);
  EXPECT_FALSE(r.Cancelled);
  EXPECT_EQ(r.Files, 4);
  EXPECT_EQ(r.PlannedFiles, 4);
  EXPECT_EQ(r.Bytes, 300000 + (5 << 20) + 7 + 4);
  EXPECT_TRUE(r.Issues.empty());
  EXPECT_EQ(r.Algorithms, (std::vector<std::string>{"xxh128", "md5"}));
  ASSERT_EQ(r.Records.size(), 4u);
  EXPECT_EQ(r.Records[0].Path, "A001/A001.xml");
  EXPECT_EQ(r.Records[1].Path, "A001/CLIPS/A001C001.mov");
  EXPECT_EQ(r.Records[3].Path, "sound.wav");
  EXPECT_EQ(r.Records[1].Hashes.at("md5"), hash::HashString("md5", patternBytes(300000, 1)));
  ASSERT_EQ(r.Destinations.size(), 2u);
  for (size_t d = 0; d < 2; ++d) {
    const auto& dr = r.Destinations[d];
    EXPECT_EQ(dr.Root, c.roots[d].string());
    EXPECT_EQ(dr.Copied, 4);
    EXPECT_EQ(dr.Verified, 4);
    EXPECT_EQ(dr.Failed, 0);
    EXPECT_EQ(dr.AlreadyThere, 0);
    EXPECT_EQ(ReadText(c.roots[d] / "A001/CLIPS/A001C002.mov"), patternBytes(5 << 20, 2));
    EXPECT_EQ(ReadText(c.roots[d] / "sound.wav"), "wave");
    EXPECT_TRUE(partialsBelow(c.roots[d]).empty());
    // Folders get the source folders' times once everything inside is written.
    EXPECT_EQ(platform::Lstat(c.roots[d] / "A001/CLIPS")->mtime,
              platform::Lstat(c.src / "CLIPS")->mtime);
    EXPECT_EQ(platform::Lstat(c.roots[d] / "A001")->mtime, platform::Lstat(c.src)->mtime);
  }
  EXPECT_GE(r.CompletedAt, r.StartedAt);
  EXPECT_EQ(last.Phase, "done");
  EXPECT_EQ(last.WorkDone, last.WorkTotal);
  EXPECT_EQ(last.Percent, 100);
}

TEST(Copy, ADestinationWhoseWritesFailLeavesNoPartialWhileTheOtherVerifies) {
  card c;
  restoreOnExit guard(openPartialFile);
  hookWrites(c.roots[0], "A001C002.mov",
             [] { return base::Status(base::Fail(base::SystemError(ENOSPC))); });
  auto out = Copy(Context::Background(), c.request());
  ASSERT_FALSE(out.Err);
  const Result& r = *out.Result;
  EXPECT_FALSE(r.Valid);
  ASSERT_EQ(r.Issues.size(), 1u);
  EXPECT_EQ(r.Issues[0], (Issue{"A001/CLIPS/A001C002.mov", c.roots[0].string(),
                                "write failed: no space left on device"}));
  EXPECT_EQ(r.Destinations[0].Failed, 1);
  EXPECT_EQ(r.Destinations[0].Verified, 2);
  EXPECT_EQ(r.Destinations[1].Verified, 3);
  EXPECT_EQ(r.Files, 3);  // read completely, whatever the destinations say
  EXPECT_EQ(r.Records.size(), 3u);
  EXPECT_FALSE(fs::exists(c.roots[0] / "A001/CLIPS/A001C002.mov"));
  EXPECT_TRUE(partialsBelow(c.roots[0]).empty());
  EXPECT_EQ(ReadText(c.roots[1] / "A001/CLIPS/A001C002.mov"), patternBytes(5 << 20, 2));
}

TEST(Copy, FilesAlreadyThereAreVerifiedAndDifferentOnesNeverOverwritten) {
  card c;
  WriteText(c.roots[0] / "A001/A001.xml", "<clip/>");
  WriteText(c.roots[1] / "A001/A001.xml", "<other clip/>");
  auto same_before = platform::Lstat(c.roots[0] / "A001/A001.xml").value();
  auto out = Copy(Context::Background(), c.request());
  ASSERT_FALSE(out.Err);
  const Result& r = *out.Result;
  EXPECT_EQ(r.Destinations[0].AlreadyThere, 1);
  EXPECT_EQ(r.Destinations[0].Copied, 2);
  EXPECT_EQ(r.Destinations[0].Verified, 3);
  EXPECT_TRUE(
      platform::SameVersion(same_before, platform::Lstat(c.roots[0] / "A001/A001.xml").value()));
  EXPECT_EQ(r.Destinations[1].Failed, 1);
  EXPECT_EQ(ReadText(c.roots[1] / "A001/A001.xml"), "<other clip/>");
  ASSERT_EQ(r.Issues.size(), 1u);
  EXPECT_EQ(r.Issues[0].Problem,
            "a different file with this name already exists; Tallyvane did not overwrite it");
  EXPECT_EQ(r.Issues[0].Destination, c.roots[1].string());
  EXPECT_FALSE(r.Valid);
}

TEST(Copy, ASourceFileChangedDuringTheCopyFailsOnEveryDestination) {
  card c;
  restoreOnExit guard(openPartialFile);
  hookWrites(c.roots[1], "A001C002.mov", [&] {
    std::ofstream(c.src / "CLIPS/A001C002.mov", std::ios::app) << "x";
    return base::Status();
  });
  auto out = Copy(Context::Background(), c.request());
  ASSERT_FALSE(out.Err);
  const Result& r = *out.Result;
  ASSERT_EQ(r.Issues.size(), 1u);
  EXPECT_EQ(r.Issues[0], (Issue{"A001/CLIPS/A001C002.mov", "",
                                "source changed while it was being copied; copy it again"}));
  for (size_t d = 0; d < 2; ++d) {
    EXPECT_EQ(r.Destinations[d].Failed, 1);
    EXPECT_EQ(r.Destinations[d].Verified, 2);
    EXPECT_TRUE(partialsBelow(c.roots[d]).empty());
    EXPECT_FALSE(fs::exists(c.roots[d] / "A001/CLIPS/A001C002.mov"));
  }
  EXPECT_EQ(r.Files, 2);
  EXPECT_EQ(r.Records.size(), 2u);
}

TEST(Copy, CancellingDuringTheThirdOfFiveFilesKeepsTheFirstTwoAndNothingElse) {
  TempDir tmp;
  for (int i = 1; i <= 5; ++i) {
    WriteText(tmp / "card" / ("clip" + std::to_string(i) + ".mov"), patternBytes(100000, i));
  }
  fs::create_directories(tmp / "d1");
  fs::create_directories(tmp / "d2");
  auto [ctx, cancel] = Context::Background().WithCancel();
  restoreOnExit guard(openPartialFile);
  hookWrites(tmp / "d1", "clip3.mov", [cancel] {
    cancel();
    return base::Status();
  });
  Request req;
  req.Sources = {(tmp / "card").string()};
  req.Destinations = {(tmp / "d1").string(), (tmp / "d2").string()};
  req.WriteMHL = true;
  auto out = Copy(ctx, req);
  ASSERT_TRUE(out.Err);
  EXPECT_EQ(out.Err->Message(), "context canceled");
  ASSERT_TRUE(out.Result);
  const Result& r = *out.Result;
  EXPECT_TRUE(r.Cancelled);
  EXPECT_FALSE(r.Valid);
  EXPECT_EQ(r.Records.size(), 2u);
  EXPECT_NE(r.CompletedAt, base::SysTime{});
  for (const char* d : {"d1", "d2"}) {
    EXPECT_EQ(ReadText(tmp / d / "card/clip1.mov"), patternBytes(100000, 1));
    EXPECT_EQ(ReadText(tmp / d / "card/clip2.mov"), patternBytes(100000, 2));
    EXPECT_FALSE(fs::exists(tmp / d / "card/clip3.mov"));
    EXPECT_TRUE(partialsBelow(tmp / d).empty());
    EXPECT_FALSE(fs::exists(tmp / d / "card/ascmhl"));
  }
}

// Five small files of one card: the copy flushes, reads back and moves them
// into place as one batch.
struct fiveClips {
  TempDir tmp;
  std::vector<fs::path> roots{tmp / "d1", tmp / "d2"};
  fiveClips() {
    for (int i = 1; i <= 5; ++i) {
      WriteText(tmp / "card" / ("clip" + std::to_string(i) + ".mov"), patternBytes(100000, i));
    }
    for (const auto& r : roots) fs::create_directories(r);
  }
  Request request() const {
    Request req;
    req.Sources = {(tmp / "card").string()};
    for (const auto& r : roots) req.Destinations.push_back(r.string());
    return req;
  }
};

class failingSync : public forwardingWriter {
 public:
  using forwardingWriter::forwardingWriter;
  base::Status Sync() override { return base::Fail(base::SystemError(EIO)); }
};

TEST(Copy, AFlushFailingForOneFileOfABatchFailsOnlyThatFileThere) {
  fiveClips c;
  restoreOnExit guard(openPartialFile);
  auto real = openPartialFile;
  openPartialFile = [&](const fs::path& p) -> base::Result<std::unique_ptr<partialWriter>> {
    auto f = real(p);
    if (!f || p != c.roots[0] / "card/clip2.mov.tallyvane-partial") return f;
    return std::unique_ptr<partialWriter>(std::make_unique<failingSync>(std::move(*f)));
  };
  auto out = Copy(Context::Background(), c.request());
  ASSERT_FALSE(out.Err);
  const Result& r = *out.Result;
  EXPECT_FALSE(r.Valid);
  ASSERT_EQ(r.Issues.size(), 1u);
  EXPECT_EQ(r.Issues[0], (Issue{"card/clip2.mov", c.roots[0].string(),
                                "flush failed: input/output error"}));
  EXPECT_EQ(r.Destinations[0].Verified, 4);
  EXPECT_EQ(r.Destinations[0].Failed, 1);
  EXPECT_EQ(r.Destinations[1].Verified, 5);
  EXPECT_EQ(r.Records.size(), 5u);
  EXPECT_FALSE(fs::exists(c.roots[0] / "card/clip2.mov"));
  for (const auto& root : c.roots) EXPECT_TRUE(partialsBelow(root).empty());
  EXPECT_EQ(ReadText(c.roots[1] / "card/clip2.mov"), patternBytes(100000, 2));
}

// Cancelling while a batch is read back keeps the files read back before it
// and leaves no partial file of the others.
TEST(Copy, CancellingDuringTheReadBackOfABatchKeepsTheFilesReadBackBefore) {
  fiveClips c;
  auto [ctx, cancel] = Context::Background().WithCancel();
  restoreOnExit guard(openReadBack);
  auto real = openReadBack;
  openReadBack = [&, cancel = cancel](const fs::path& p) {
    if (p.filename() == "clip3.mov.tallyvane-partial") cancel();
    return real(p);
  };
  auto out = Copy(ctx, c.request());
  ASSERT_TRUE(out.Err);
  EXPECT_EQ(out.Err->Message(), "context canceled");
  const Result& r = *out.Result;
  EXPECT_TRUE(r.Cancelled);
  EXPECT_EQ(r.Records.size(), 2u);
  for (const auto& root : c.roots) {
    EXPECT_EQ(ReadText(root / "card/clip1.mov"), patternBytes(100000, 1));
    EXPECT_EQ(ReadText(root / "card/clip2.mov"), patternBytes(100000, 2));
    for (const char* gone : {"clip3.mov", "clip4.mov", "clip5.mov"}) {
      EXPECT_FALSE(fs::exists(root / "card" / gone)) << gone;
    }
    EXPECT_TRUE(partialsBelow(root).empty());
  }
}

TEST(Copy, MoreFilesThanOneBatchAreAllVerified) {
  TempDir tmp;
  for (int i = 0; i < 150; ++i) {
    WriteText(tmp / "card" / ("sub" + std::to_string(i % 3)) / ("f" + std::to_string(i)),
              patternBytes(1000 + i, i));
  }
  fs::create_directories(tmp / "d1");
  Request req;
  req.Sources = {(tmp / "card").string()};
  req.Destinations = {(tmp / "d1").string()};
  auto out = Copy(Context::Background(), req);
  ASSERT_FALSE(out.Err);
  EXPECT_TRUE(out.Result->Valid);
  EXPECT_EQ(out.Result->Records.size(), 150u);
  EXPECT_EQ(out.Result->Destinations[0].Copied, 150);
  EXPECT_EQ(ReadText(tmp / "d1/card/sub2/f149"), patternBytes(1149, 149));
  EXPECT_TRUE(partialsBelow(tmp / "d1").empty());
}

TEST(Copy, StalePartialFilesAreRemovedAndAPlantedLinkIsNeverWrittenThrough) {
  card c;
  WriteText(c.roots[0] / "A001/CLIPS/old.mov.tallyvane-partial", "left by a crash");
  WriteText(c.tmp / "precious.txt", "untouched");
  fs::create_directories(c.roots[1] / "A001");
  const fs::path planted = c.roots[1] / "A001/A001.xml.tallyvane-partial";
  fs::create_symlink(c.tmp / "precious.txt", planted);
  auto out = Copy(Context::Background(), c.request());
  ASSERT_FALSE(out.Err);
  const Result& r = *out.Result;
  EXPECT_EQ(r.Destinations[0].RemovedPartials, 1);
  EXPECT_FALSE(fs::exists(c.roots[0] / "A001/CLIPS/old.mov.tallyvane-partial"));
  EXPECT_TRUE(r.Destinations[0].Failed == 0);
  ASSERT_EQ(r.Issues.size(), 1u);
  EXPECT_EQ(r.Issues[0], (Issue{"A001/A001.xml", c.roots[1].string(),
                                "open " + planted.string() + ": file exists"}));
  EXPECT_TRUE(fs::is_symlink(planted));
  EXPECT_EQ(fs::read_symlink(planted), c.tmp / "precious.txt");
  EXPECT_EQ(ReadText(c.tmp / "precious.txt"), "untouched");
  EXPECT_FALSE(fs::exists(c.roots[1] / "A001/A001.xml"));
}

TEST(Copy, AscMhlIsRecordedInEveryDestinationFromTheVerifiedHashes) {
  card c;
  WriteText(c.tmp / "single/sound.wav", "wave");
  auto req = c.request(true);
  req.Sources.push_back((c.tmp / "single/sound.wav").string());
  auto out = Copy(Context::Background(), req);
  ASSERT_FALSE(out.Err);
  const Result& r = *out.Result;
  EXPECT_TRUE(r.Valid) << (r.Issues.empty() ? "" : r.Issues[0].Problem);
  for (size_t d = 0; d < 2; ++d) {
    const auto& gens = r.Destinations[d].MHLGeneration;
    ASSERT_EQ(gens.size(), 2u);
    EXPECT_EQ(fs::path(gens[0]).parent_path(), c.roots[d] / "A001/ascmhl");
    EXPECT_EQ(fs::path(gens[1]).parent_path(), c.roots[d] / "ascmhl");
    for (const auto& g : gens) {
      const std::string text = ReadText(g);
      mhl::testing_support::ExpectValidAgainstSchema(text, "ASCMHL.xsd");
      EXPECT_NE(text.find("<xxh128 action=\"original\""), std::string::npos) << text;
      EXPECT_NE(text.find("<md5 action=\"original\""), std::string::npos);
    }
    EXPECT_NE(ReadText(gens[0]).find(hash::HashString("xxh128", patternBytes(5 << 20, 2))),
              std::string::npos);
    auto v = mhl::verifyHistory(Context::Background(), c.roots[d] / "A001", nullptr);
    ASSERT_TRUE(v) << v.error().Message();
    EXPECT_TRUE(v->Valid) << mhl::ToJSON(*v, 2);
    EXPECT_EQ(v->VerifiedFiles, 3);
  }
}

TEST(Copy, AFolderThatCannotBeCreatedKeepsOnlyItsOwnGenerationFromBeingWritten) {
  card c;
  WriteText(c.tmp / "single/sound.wav", "wave");
  WriteText(c.roots[1] / "A001/CLIPS", "a file where the folder belongs");
  auto req = c.request(true);
  req.Sources.push_back((c.tmp / "single/sound.wav").string());
  auto out = Copy(Context::Background(), req);
  ASSERT_FALSE(out.Err);
  const Result& r = *out.Result;
  EXPECT_FALSE(r.Valid);
  const auto& dr = r.Destinations[1];
  EXPECT_EQ(dr.Failed, 3);  // the folder and both files inside it
  EXPECT_EQ(dr.MHLGeneration.size(), 1u);
  EXPECT_EQ(fs::path(dr.MHLGeneration[0]).parent_path(), c.roots[1] / "ascmhl");
  ASSERT_EQ(dr.MHLNotWritten.size(), 1u);
  EXPECT_EQ(dr.MHLNotWritten[0],
            "A001: ASC MHL was not written because 3 file(s) in this folder failed, could not be "
            "read, or were not overwritten");
  EXPECT_EQ(r.Destinations[0].MHLGeneration.size(), 2u);
  // Issues come out sorted by path.
  for (size_t i = 1; i < r.Issues.size(); ++i) EXPECT_LE(r.Issues[i - 1].Path, r.Issues[i].Path);
  EXPECT_EQ(r.Issues.front().Path, "A001");
}

TEST(Copy, AFolderOfEmptyFoldersCopiesTheFoldersButIsNotValid) {
  TempDir tmp;
  fs::create_directories(tmp / "card/a/b");
  fs::create_directories(tmp / "d1");
  Request req;
  req.Sources = {(tmp / "card").string()};
  req.Destinations = {(tmp / "d1").string()};
  auto out = Copy(Context::Background(), req);
  ASSERT_FALSE(out.Err);
  EXPECT_EQ(out.Result->Files, 0);
  EXPECT_TRUE(out.Result->Issues.empty());
  EXPECT_FALSE(out.Result->Valid);
  EXPECT_TRUE(fs::is_directory(tmp / "d1/card/a/b"));
  EXPECT_EQ(out.Result->Algorithms, std::vector<std::string>{"xxh64"});
}

TEST(Copy, ARefusedRequestGivesNoResult) {
  Request req;
  auto out = Copy(Context::Background(), req);
  EXPECT_FALSE(out.Result);
  ASSERT_TRUE(out.Err);
  EXPECT_EQ(out.Err->Message(), "choose at least one source file or folder");
  EXPECT_TRUE(out.Err->As<RequestError>());
}

}  // namespace
}  // namespace tallyvane::transfer
