/*
 * Exercises the hash service and the facade's use of it: text and single-file digests checked
 * against fixed values and the system sha256sum program, the exact texts of refused requests, and
 * the batch rules (one file named several ways hashed once, a folder listed or walked, symbolic
 * links turned into error lines). Progress reaches each test through a callback installed with
 * withOperationProgress. A callback that cancels its own context shows that a cancelled batch or
 * hash returns an error and never a partial response. Each test makes its own TempDir, so no files
 * are shared between tests.
 */
#include "appliance/hash_service.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "appliance/facade.h"
#include "base/testing.h"
#include "hash/algorithm.h"

namespace tallyvane::appliance {
namespace {

namespace fs = std::filesystem;
using tallyvane::testing::TempDir;
using tallyvane::testing::WriteText;

// sha256sum prints the 64 hexadecimal digits of the digest first, then the file name, so the first
// 64 characters are the digest alone.
std::string Sha256sum(const fs::path &path) {
  auto run = tallyvane::testing::Run({"/usr/bin/sha256sum", path.string()});
  return run.out.substr(0, 64);
}

TEST(HashService, EmptyRequestHashesTheEmptyText) {
  // An empty path and empty text is the text case, not a refusal: no algorithm names means sha256
  // alone, and the source is "text" with zero bytes.
  auto results = HashService().Hash("", "", {});
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ((*results)[0].Algorithm, "sha256");
  EXPECT_EQ((*results)[0].Value,
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ((*results)[0].Source, "text");
  EXPECT_EQ((*results)[0].Bytes, 0);
}

TEST(HashService, TextWithSeveralAlgorithmsInRequestOrder) {
  // Names are trimmed and case-folded (" MD5 " becomes "md5"), results keep the request's order,
  // and Bytes is the text's length, 3 for "abc".
  auto results = HashService().Hash("", "abc", {"xxh64", " MD5 "});
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 2u);
  EXPECT_EQ((*results)[0].Algorithm, "xxh64");
  EXPECT_EQ((*results)[1].Algorithm, "md5");
  EXPECT_EQ((*results)[1].Value, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ((*results)[1].Bytes, 3);
}

TEST(HashService, RefusalsBeforeAnyWork) {
  struct {
    std::string path, text;
    std::vector<std::string> algorithms;
    std::string want;
  } cases[] = {
      {"/x", "text", {}, "choose text or a file, not both"},
      {"", "a", {"SHA-256", "sha256"}, "duplicate algorithm \"sha256\""},
      {"", "a", {"xxh64", "XXH64"}, "duplicate algorithm \"XXH64\""},
  };
  // The duplicate cases compare parsed algorithms, not spellings: "SHA-256" and "sha256" are one
  // algorithm, and the message quotes the later name as given ("XXH64", not its canonical form).
  for (const auto &c : cases) {
    auto results = HashService().Hash(c.path, c.text, c.algorithms);
    ASSERT_FALSE(results);
    EXPECT_EQ(results.error().Message(), c.want);
  }
  // An unknown name fails with the strict parser's own message, so the test compares against that
  // message instead of a fixed text.
  auto unknown = strictAlgorithms({"sha256", "crc99"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Message(), hash::ParseAlgorithmStrict("crc99").error().Message());
}

TEST(HashService, OneFileAgreesWithSha256sumAndReportsProgress) {
  TempDir dir;
  WriteText(dir / "clip.mov", tallyvane::testing::RandomText(300000, 7));
  std::vector<std::string> sources;
  int64_t last_done = 0;
  base::Context ctx =
      withOperationProgress(base::Context::Background(),
                            [&](const std::string &source, int64_t done, int64_t, bool whole) {
                              // A single-file hash reports only per-file figures, never whole-job
                              // ones.
                              EXPECT_FALSE(whole);
                              sources.push_back(source);
                              last_done = done;
                            });
  std::string path = (dir / "clip.mov").string();
  auto results = HashService().HashContext(ctx, path, "", {});
  ASSERT_TRUE(results) << results.error().Message();
  EXPECT_EQ((*results)[0].Value, Sha256sum(path));
  EXPECT_EQ((*results)[0].Source, path);
  EXPECT_EQ((*results)[0].Bytes, 300000);
  ASSERT_FALSE(sources.empty());
  // The last report names the file and has done equal to its size, 300000, so the final call marks
  // the file finished.
  EXPECT_EQ(sources.back(), path);
  EXPECT_EQ(last_done, 300000);
}

TEST(HashService, FileRefusals) {
  TempDir dir;
  WriteText(dir / "real.mov", "x");
  fs::create_symlink(dir / "real.mov", dir / "link.mov");
  // The single-file path refuses a folder with one text and a link, even to a regular file, with
  // another; a missing path carries the stat error with its path.
  auto folder = HashService().Hash(dir.path().string(), "", {});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Message(), "input must be a regular file");
  auto link = HashService().Hash((dir / "link.mov").string(), "", {});
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().Message(),
            "source must be a regular file, not a directory or symbolic link");
  auto missing = HashService().Hash((dir / "none").string(), "", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "stat " + (dir / "none").string() + ": no such file or directory");
}

TEST(HashService, ContextWithoutCallbackMakesProgressANoOp) {
  // With no callback in the context both report functions just return; the test passes if nothing
  // fails here.
  reportOperationProgress(base::Context::Background(), "x", 1, 2);
  reportOperationTotalProgress(base::Context::Background(), "x", 1, 2);
  bool whole = false;
  base::Context ctx =
      withOperationProgress(base::Context::Background(),
                            [&](const std::string &, int64_t, int64_t, bool w) { whole = w; });
  // The total variant passes whole_job as true to the same callback.
  reportOperationTotalProgress(ctx, "x", 1, 2);
  EXPECT_TRUE(whole);
}

TEST(BatchHash, NamesThatDifferOnlyInCaseAreTwoFiles) {
  TempDir dir;
  WriteText(dir / "A.MOV", "upper");
  WriteText(dir / "a.mov", "lower");
  // The folder is listed and both files are named again, yet each is hashed once, so Files is 2;
  // names that differ only in case stay two files, and A.MOV comes first in the results.
  auto batch = HashService().BatchHash(
      {dir.path().string(), (dir / "a.mov").string(), (dir / "A.MOV").string()}, {}, false);
  ASSERT_TRUE(batch) << batch.error().Message();
  EXPECT_EQ(batch->Files, 2);
  ASSERT_EQ(batch->Results.size(), 2u);
  EXPECT_EQ(batch->Results[0].Source, (dir / "A.MOV").string());
  EXPECT_EQ(batch->Results[0].Value, Sha256sum(dir / "A.MOV"));
  EXPECT_EQ(batch->Results[1].Source, (dir / "a.mov").string());
  EXPECT_EQ(batch->Results[1].Value, Sha256sum(dir / "a.mov"));
  EXPECT_TRUE(batch->Errors.empty());
}

TEST(BatchHash, SameFileTwiceIsHashedOnce) {
  TempDir dir;
  WriteText(dir / "a.mov", "x");
  std::string path = (dir / "a.mov").string();
  // The plain path, the same path padded with spaces, and the path through "." count as one file;
  // two algorithms give it two results.
  auto batch = HashService().BatchHash({path, " " + path + " ", (dir / "." / "a.mov").string()},
                                       {"md5", "sha1"}, false);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->Files, 1);
  EXPECT_EQ(batch->Results.size(), 2u);
}

TEST(BatchHash, FolderWithoutRecursionHashesWhatLiesDirectlyInside) {
  TempDir dir;
  WriteText(dir / "b.mov", "b");
  WriteText(dir / "sub" / "deep.mov", "d");
  fs::create_symlink(dir / "b.mov", dir / "link.mov");
  // Without recursion only b.mov is hashed: the subfolder is passed over with no line, while the
  // link lying directly inside is an error line made of its path and the single-file refusal text.
  auto batch = HashService().BatchHash({dir.path().string()}, {}, false);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->Files, 1);
  ASSERT_EQ(batch->Errors.size(), 1u);
  EXPECT_EQ(batch->Errors[0], (dir / "link.mov").string() +
                                  ": source must be a regular file, not a directory or symbolic "
                                  "link");
}

TEST(BatchHash, RecursiveWalkReportsLinksAndGoesOn) {
  TempDir dir;
  WriteText(dir / "b.mov", "b");
  WriteText(dir / "sub" / "deep.mov", "d");
  fs::create_symlink(dir / "b.mov", dir / "sub" / "link.mov");
  fs::create_symlink(dir / "sub", dir / "folder-link");
  // The walk descends into sub but follows neither the link to a file nor the link to a folder;
  // each link becomes a "not followed" line, the walk goes on, and results and error lines come
  // back in path order.
  auto batch = HashService().BatchHash({dir.path().string()}, {}, true);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->Files, 2);
  EXPECT_EQ(batch->Results[0].Source, (dir / "b.mov").string());
  EXPECT_EQ(batch->Results[1].Source, (dir / "sub" / "deep.mov").string());
  std::vector<std::string> want = {
      (dir / "folder-link").string() + ": symbolic links are not followed",
      (dir / "sub" / "link.mov").string() + ": symbolic links are not followed"};
  EXPECT_EQ(batch->Errors, want);
}

TEST(BatchHash, BadInputsAreLinesNotFailures) {
  TempDir dir;
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  std::string missing = (dir / "missing.mov").string();
  // The missing file's line carries an lstat error, the blank input is dropped with no line at
  // all, and the dangling link is "not a regular file"; none of the three fails the call, so Files
  // is 0.
  auto batch = HashService().BatchHash({missing, "  ", (dir / "dangling").string()}, {}, false);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->Files, 0);
  EXPECT_TRUE(batch->Results.empty());
  std::vector<std::string> want = {missing + ": lstat " + missing + ": no such file or directory",
                                   (dir / "dangling").string() + ": input is not a regular file"};
  EXPECT_EQ(batch->Errors, want);
}

TEST(BatchHash, RequestRefusals) {
  // Both refusals come before any input is looked at: "/x" would otherwise become an error line,
  // not a failure.
  auto none = HashService().BatchHash({}, {}, false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "no files or folders selected");
  auto dup = HashService().BatchHash({"/x"}, {"sha1", "SHA1"}, false);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Message(), "duplicate algorithm \"SHA1\"");
}

TEST(BatchHash, CancelledWhileHashingReturnsNoResponse) {
  TempDir dir;
  WriteText(dir / "a.mov", tallyvane::testing::RandomText(100000, 1));
  WriteText(dir / "b.mov", tallyvane::testing::RandomText(100000, 2));
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  base::Context with = withOperationProgress(
      ctx, [cancel = cancel](const std::string &, int64_t, int64_t, bool) { cancel(); });
  // The callback cancels on the first progress report; the batch then fails with "context
  // canceled" and hands back no partial response.
  auto batch = HashService().BatchHashContext(with, {dir.path().string()}, {}, false);
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().Message(), "context canceled");
}

TEST(Facade, CapabilitiesInTheirOrder) {
  CapabilityStatus caps = NewServiceFacade()->Capabilities();
  std::vector<std::string> algorithms = {
      "md5",     "sha1",       "sha256",     "sha512",         "blake3", "sha3-256", "sha3-512",
      "blake2b", "keccak-256", "ripemd-160", "kangarootwelve", "xxh64",  "xxh3",     "xxh128"};
  // The facade lists the algorithms and report formats in a fixed order, and its JSON names the
  // two lists hashAlgorithms and reportFormats.
  EXPECT_EQ(caps.HashAlgorithms, algorithms);
  EXPECT_EQ(caps.ReportFormats, (std::vector<std::string>{"pdf", "txt", "json", "csv"}));
  base::JsonWriter w;
  WriteJson(w, CapabilityStatus{{"md5"}, {"pdf"}});
  EXPECT_EQ(w.str(), "{\"hashAlgorithms\":[\"md5\"],\"reportFormats\":[\"pdf\"]}");
}

TEST(Facade, HashAndBatchUseTheHashService) {
  TempDir dir;
  WriteText(dir / "a.mov", "abc");
  auto facade = OpenUserFacade();
  auto text = facade->Hash({"", "abc", {"md5"}});
  ASSERT_TRUE(text);
  EXPECT_EQ((*text)[0].Value, "900150983cd24fb0d6963f7d28e17f72");
  auto batch = facade->BatchHash({{dir.path().string()}, {"md5"}, false});
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->Results[0].Value, "900150983cd24fb0d6963f7d28e17f72");
  base::JsonWriter w;
  WriteJson(w, BatchHashResponse{});
  // An empty response leaves out the errors key, and a zero GeneratedAt is written as the epoch.
  EXPECT_EQ(w.str(), "{\"results\":[],\"files\":0,\"generatedAt\":\"1970-01-01T00:00:00Z\"}");
}

TEST(Facade, HashAndBatchStopWithTheCallersContext) {
  TempDir dir;
  WriteText(dir / "a.mov", tallyvane::testing::RandomText(100000, 1));
  WriteText(dir / "b.mov", tallyvane::testing::RandomText(100000, 2));
  ServiceFacade facade;
  // Cancelled once the first file of the batch is read: the second is never
  // started and no partial response comes back.
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  int files = 0;
  base::Context with = withOperationProgress(
      ctx, [&files, cancel = cancel](const std::string &, int64_t done, int64_t total, bool) {
        // done == total marks a file read to its end; at most one may finish before the
        // cancellation stops the batch.
        if (done == total) ++files;
        cancel();
      });
  auto batch = facade.BatchHash(with, {{dir.path().string()}, {}, false});
  ASSERT_FALSE(batch);
  EXPECT_TRUE(batch.error().Is(base::ErrCanceled())) << batch.error().Message();
  EXPECT_LE(files, 1);
  // A cancelled context stops a single hash before any work.
  auto one = facade.Hash(ctx, {(dir / "a.mov").string(), "", {}});
  ASSERT_FALSE(one);
  EXPECT_TRUE(one.error().Is(base::ErrCanceled())) << one.error().Message();
  EXPECT_FALSE(facade.Hash(ctx, {"", "abc", {}}));
  // The forms without a context are never cancelled.
  EXPECT_TRUE(facade.Hash({"", "abc", {}}));
}

}  // namespace
}  // namespace tallyvane::appliance
