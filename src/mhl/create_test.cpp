/*
 * Exercises Create end to end on a real temporary folder and checks what it returns, what it
 * writes under ascmhl, and how the result later parses, validates against the schemas and
 * verifies. Each test starts from the fixture's three files, runs Create once or more with
 * different options, and reads the generation files back through the small lookup helpers defined
 * first. Nested histories are made by running Create on a subfolder before the parent. The one
 * piece of shared global state is safeio::Hooks, which the flush test replaces and must restore
 * after each run.
 */
#include "mhl/create.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "base/testing.h"
#include "hash/algorithm.h"
#include "mhl/dirhash.h"
#include "mhl/history.h"
#include "mhl/parse.h"
#include "mhl/standalone.h"
#include "mhl/test_support.h"
#include "mhl/verify.h"
#include "platform/files.h"
#include "safeio/atomic.h"

namespace tallyvane::mhl {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::WriteText;

// Builds a Format list straight from names, so a test can pass names outside the supported set
// (such as "SHA1") and see Create reject them.
std::vector<Format> F(std::initializer_list<const char*> names) {
  std::vector<Format> out;
  for (auto n : names) out.emplace_back(n);
  return out;
}

// Validates a written file against the published ASC MHL schemas.
void ExpectSchemaValid(const fs::path& file, bool chain = false) {
  // The trace names the file in any schema failure; chain picks the directory schema used for
  // ascmhl_chain.xml instead of the one for generation files.
  SCOPED_TRACE(file.string());
  testing_support::ExpectValidAgainstSchema(ReadText(file),
                                            chain ? "ASCMHLDirectory.xsd" : "ASCMHL.xsd");
}

using testing_support::GenerationFiles;

// On a parse failure this records a non-fatal failure with the parser's message and returns an
// empty list instead of stopping the test.
xmlHashList Parsed(const fs::path& file) {
  auto p = parseHashList(ReadText(file));
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().Message());
  return p ? *p : xmlHashList{};
}

// Returns the first value whose element name equals format and stores its action through the
// optional pointer. When there is no such value it returns "" and leaves *action untouched, so a
// reused action variable keeps its earlier content.
std::string ValueOf(const xmlFileHash& f, const std::string& format, std::string* action = nullptr) {
  for (const auto& v : f.Values) {
    if (v.XMLName == format) {
      if (action) *action = v.Action;
      return v.Value;
    }
  }
  return "";
}

// Linear search by recorded relative path; nullptr means the generation has no file entry for that
// path, which tests use to assert that a file was left out.
const xmlFileHash* FileEntry(const xmlHashList& g, const std::string& path) {
  for (const auto& f : g.Files) {
    if (f.Path.Value == path) return &f;
  }
  return nullptr;
}

// Each test gets a fresh temporary folder holding three files of 5, 5 and 7 bytes, so a
// whole-folder run hashes 17 bytes.
class CreateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteText(dir_ / "a.mov", "alpha");
    WriteText(dir_ / "b.mov", "bravo");
    WriteText(dir_ / "c.wav", "charlie");
  }
  // Default options mean xxh64 alone, the in-place process and the whole folder.
  base::Result<CreateResult> Run(CreateOptions o = {}) {
    return Create(base::Context::Background(), dir_.path(), std::move(o));
  }
  testing::TempDir dir_;
};

TEST_F(CreateTest, FreshFolderRecordsOriginalValuesAndARootHash) {
  auto r = Run();
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Generation, 1);
  EXPECT_EQ(r->NewFiles, 3);
  EXPECT_EQ(r->VerifiedFiles, 0);
  EXPECT_EQ(r->Files, 3);
  EXPECT_EQ(r->Bytes, 5 + 5 + 7);
  EXPECT_TRUE(r->Valid);
  EXPECT_EQ(r->Formats, std::vector<std::string>{"xxh64"});

  // The tests take the last entry of this list as the newest generation and index earlier ones by
  // position.
  auto gens = GenerationFiles(dir_.path());
  ASSERT_EQ(gens.size(), 1u);
  EXPECT_EQ(r->GenerationFile, gens[0].string());
  ExpectSchemaValid(gens[0]);
  ExpectSchemaValid(dir_ / "ascmhl/ascmhl_chain.xml", true);

  auto g = Parsed(gens[0]);
  ASSERT_EQ(g.Files.size(), 3u);
  EXPECT_TRUE(g.Dirs.empty());
  // A history created by this run records the default ignore patterns of a new history.
  EXPECT_EQ(g.Process.IgnorePatterns, NewHistoryIgnorePatterns());
  std::string action;
  EXPECT_EQ(ValueOf(*FileEntry(g, "a.mov"), "xxh64", &action), hash::HashString("xxh64", "alpha"));
  EXPECT_EQ(action, "original");
  ASSERT_TRUE(g.Process.RootHash.has_value());

  // The root content hash is XXH64 over the sorted decoded file values;
  // check it with an independent tool.
  std::vector<std::string> values;
  // The value list is sorted before its bytes are joined, so the root hash does not depend on the
  // order the files are listed in.
  for (const auto& f : g.Files) values.push_back(ValueOf(f, "xxh64"));
  std::sort(values.begin(), values.end());
  std::string joined;
  for (const auto& v : values) {
    auto bytes = DecodeHex(v);
    ASSERT_TRUE(bytes.has_value());
    joined.append(bytes->begin(), bytes->end());
  }
  testing::TempDir scratch;
  WriteText(scratch / "list", joined);
  // xxhsum -H1 computes XXH64 and prints the digest before the file name, so only the first 16 hex
  // characters of its output are compared.
  auto x = testing::Run({"/usr/bin/xxhsum", "-H1", (scratch / "list").string()});
  ASSERT_EQ(x.status, 0) << x.err;
  std::string content;
  for (const auto& v : g.Process.RootHash->Content.Values) {
    if (v.XMLName == "xxh64") content = v.Value;
  }
  EXPECT_EQ(x.out.substr(0, 16), content);
}

// The second run re-hashes the three recorded files, marks them verified, and adds md5 next to
// xxh64. Formats are reported sorted, md5 before xxh64, as normaliseFormats orders them.
TEST_F(CreateTest, SecondGenerationVerifiesAndAddsNewFormats) {
  ASSERT_TRUE(Run().has_value());
  CreateOptions o;
  o.Formats = F({"xxh64", "md5"});
  auto r = Run(o);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Generation, 2);
  EXPECT_EQ(r->VerifiedFiles, 3);
  EXPECT_EQ(r->NewFiles, 0);
  EXPECT_EQ(r->Formats, (std::vector<std::string>{"md5", "xxh64"}));
  auto gens = GenerationFiles(dir_.path());
  ASSERT_EQ(gens.size(), 2u);
  ExpectSchemaValid(gens[1]);
  auto g = Parsed(gens[1]);
  std::string a1, a2;
  EXPECT_EQ(ValueOf(*FileEntry(g, "b.mov"), "md5", &a1), hash::HashString("md5", "bravo"));
  ValueOf(*FileEntry(g, "b.mov"), "xxh64", &a2);
  EXPECT_EQ(a1, "verified");
  EXPECT_EQ(a2, "verified");
  auto h = LoadHistory(dir_.path());
  ASSERT_TRUE(h.has_value());
  // The streamed message is only evaluated when the expectation fails, so front() is only reached
  // on a non-empty list.
  EXPECT_TRUE((*h)->ChainIssues.empty()) << (*h)->ChainIssues.front();
  EXPECT_EQ((*h)->Generations.size(), 2u);
}

// The changed file keeps its 5-byte size, so the mismatch can only come from the hash. It still
// counts in Files (3) but not in VerifiedFiles (2), and its entry gets the action "failed".
TEST_F(CreateTest, ChangedFileIsRecordedAsFailed) {
  ASSERT_TRUE(Run().has_value());
  WriteText(dir_ / "a.mov", "alphA");
  auto r = Run();
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->Valid);
  ASSERT_EQ(r->Failed.size(), 1u);
  EXPECT_EQ(r->Failed[0].Path, "a.mov");
  EXPECT_EQ(r->Failed[0].Problem, "content no longer matches the recorded xxh64 hash");
  EXPECT_EQ(r->Failed[0].Kind, "file");
  EXPECT_EQ(r->Files, 3);
  EXPECT_EQ(r->VerifiedFiles, 2);
  auto g = Parsed(GenerationFiles(dir_.path())[1]);
  std::string action;
  ValueOf(*FileEntry(g, "a.mov"), "xxh64", &action);
  EXPECT_EQ(action, "failed");
}

// The first generation holds md5 alone and the second requests xxh64. An unchanged file is checked
// against md5 and then gets xxh64 added, with both values marked verified. The changed c.wav fails
// its md5 check and gets no xxh64, so a new format is never added for content that failed an
// earlier one.
TEST_F(CreateTest, EarlierFormatIsCheckedBeforeANewOneIsAdded) {
  CreateOptions md5;
  md5.Formats = F({"md5"});
  ASSERT_TRUE(Run(md5).has_value());
  WriteText(dir_ / "c.wav", "charliE");
  auto r = Run();  // xxh64 requested
  ASSERT_TRUE(r.has_value());
  auto g = Parsed(GenerationFiles(dir_.path())[1]);
  std::string action;
  EXPECT_FALSE(ValueOf(*FileEntry(g, "a.mov"), "md5", &action).empty());
  EXPECT_EQ(action, "verified");
  ValueOf(*FileEntry(g, "a.mov"), "xxh64", &action);
  EXPECT_EQ(action, "verified");
  const auto* c = FileEntry(g, "c.wav");
  ValueOf(*c, "md5", &action);
  EXPECT_EQ(action, "failed");
  EXPECT_EQ(ValueOf(*c, "xxh64"), "");
  ASSERT_EQ(r->Failed.size(), 1u);
  EXPECT_EQ(r->Failed[0].Problem, "content no longer matches the recorded md5 hash");
}

// The deleted file and the file renamed with the partial suffix are both reported missing, in
// sorted order. The generation lists only a.mov, so the renamed file is not recorded under its new
// name.
TEST_F(CreateTest, MissingAndNewlyIgnoredFiles) {
  ASSERT_TRUE(Run().has_value());
  fs::remove(dir_ / "b.mov");
  fs::rename(dir_ / "c.wav", dir_ / "c.wav.tallyvane-partial");
  auto r = Run();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Missing, (std::vector<std::string>{"b.mov", "c.wav"}));
  EXPECT_FALSE(r->Valid);
  auto g = Parsed(GenerationFiles(dir_.path())[1]);
  EXPECT_EQ(g.Files.size(), 1u);
}

TEST_F(CreateTest, RefusesBadOptions) {
  // Each format must be one of the exact supported names; a wrong case or an unsupported algorithm
  // fails with the quoted name.
  const std::pair<std::vector<Format>, std::string> formats[] = {
      {F({"SHA1"}), "unsupported ASC MHL format \"SHA1\""},
      {F({"sha256"}), "unsupported ASC MHL format \"sha256\""},
  };
  for (const auto& [f, want] : formats) {
    CreateOptions o;
    o.Formats = f;
    auto r = Run(o);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), want);
  }
  // Duplicates are dropped and the result is sorted: xxh64, md5, xxh64 gives md5, xxh64.
  auto n = normaliseFormats(F({"xxh64", "md5", "xxh64"}));
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, F({"md5", "xxh64"}));

  CreateOptions p;
  p.Process = "copy";
  EXPECT_EQ(Run(p).error().Message(), "unsupported ASC MHL process \"copy\"");

  // Listed files must be relative and stay inside the folder; both a parent escape and an absolute
  // path are refused with the same message.
  for (const char* bad : {"../x", "/etc/passwd"}) {
    CreateOptions o;
    o.Files = {bad};
    auto r = Run(o);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), base::Quote(bad) + " is not a path inside " + dir_.path().string());
  }
  // A file inside the history folder is covered by the ignore patterns, so listing it explicitly
  // is refused.
  WriteText(dir_ / "ascmhl/x.mov", "inside the history folder");
  CreateOptions ignored;
  ignored.Files = {"ascmhl/x.mov"};
  auto r = Run(ignored);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "cannot record ascmhl/x.mov: not a regular file in " +
                                     dir_.path().string() +
                                     ", or excluded by its ignore patterns");
  // Create needs a folder; given a regular file it fails. The check below shows that none of these
  // refusals wrote a chain.
  WriteText(dir_ / "plain.txt", "x");
  EXPECT_EQ(Create(base::Context::Background(), dir_ / "plain.txt", {}).error().Message(),
            "choose a folder to record in ASC MHL");
  EXPECT_FALSE(fs::exists(dir_ / "ascmhl/ascmhl_chain.xml"));
}

TEST_F(CreateTest, NestedHistoryIsWrittenFirstAndReferenced) {
  WriteText(dir_ / "sub/d.mov", "delta");
  fs::path sub = dir_ / "sub";
  ASSERT_TRUE(Create(base::Context::Background(), sub, {}).has_value());
  auto r = Run();
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ASSERT_EQ(r->NestedGenerations.size(), 1u);
  auto nested = GenerationFiles(sub);
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_EQ(r->NestedGenerations[0], nested[1].string());
  ExpectSchemaValid(nested[1]);
  auto top = Parsed(r->GenerationFile);
  ASSERT_EQ(top.References.size(), 1u);
  EXPECT_EQ(top.References[0].Path, "sub/ascmhl/" + nested[1].filename().string());
  EXPECT_EQ(top.References[0].C4, C4OfBytes(ReadText(nested[1])));
  EXPECT_EQ(FileEntry(top, "sub/d.mov"), nullptr);
  EXPECT_EQ(r->VerifiedFiles, 1);  // d.mov, verified in its own history
  EXPECT_EQ(r->NewFiles, 3);
  // The nested folder's hashes are recorded in the parent as a folder entry.
  ASSERT_EQ(top.Dirs.size(), 1u);
  EXPECT_EQ(top.Dirs[0].Path.Value, "sub");
  ExpectSchemaValid(r->GenerationFile);
}

// A generation whose folder cannot be flushed is in place all the same: the
// history above still gets its own generation referring to it, and the run
// fails with the first such folder, carrying what it wrote.
TEST_F(CreateTest, GenerationsWhoseFolderCannotBeFlushedStandAndAreAnswered) {
  WriteText(dir_ / "sub/d.mov", "delta");
  fs::path sub = dir_ / "sub";
  ASSERT_TRUE(Create(base::Context::Background(), sub, {}).has_value());
  // The flush fails once for the nested history folder and once for the top one, so both positions
  // of the failing folder are covered.
  for (const fs::path& failing : {sub / "ascmhl", dir_ / "ascmhl"}) {
    SCOPED_TRACE(failing.string());
    // The hook fails with EIO only for the chosen folder; every other folder flushes normally.
    safeio::Hooks().sync_folder = [&](const platform::File& dir) -> base::Status {
      if (fs::path(dir.name()) != failing) return {};
      return base::Fail(base::MakePathError("sync", dir.name(), EIO));
    };
    auto r = Run();
    // The defaults are restored right after the run and before any assertion, so a failed
    // assertion cannot leave the failing hook in place for later tests.
    safeio::Hooks() = safeio::WriteHooks::Defaults();
    ASSERT_FALSE(r.has_value());
    const CreateResult* written = UnflushedResult(r.error());
    ASSERT_NE(written, nullptr) << r.error().Message();
    ASSERT_EQ(written->NestedGenerations.size(), 1u);
    const fs::path nested = written->NestedGenerations[0];
    const fs::path top = written->GenerationFile;
    EXPECT_EQ(GenerationFiles(sub).back(), nested);
    EXPECT_EQ(GenerationFiles(dir_.path()).back(), top);
    // The message names the generation written into the failing folder: the nested one when its
    // parent is that folder, otherwise the top one.
    EXPECT_EQ(r.error().Message(), (nested.parent_path() == failing ? nested : top).string() +
                                       " was written but the folder could not be flushed: "
                                       "input/output error");
    auto refs = Parsed(top).References;
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].Path, "sub/ascmhl/" + nested.filename().string());
    // Although the run failed, both generations are in place and linked, so the whole history
    // verifies as valid.
    auto v = verifyHistory(base::Context::Background(), dir_.path(), nullptr);
    ASSERT_TRUE(v) << v.error().Message();
    EXPECT_TRUE(v->Valid) << ToJSON(*v, 2);
  }
  // Any other failure carries nothing.
  EXPECT_EQ(UnflushedResult(Create(base::Context::Background(), dir_ / "missing", {}).error()),
            nullptr);
}

TEST_F(CreateTest, RequireVerifiedRefusesUnknownFilesBeforeHashing) {
  // With the fixture's three files that makes seven unknown files.
  for (int i = 0; i < 4; ++i) WriteText(dir_ / ("x" + std::to_string(i)), "x");
  CreateOptions o;
  o.RequireVerified = true;
  auto r = Run(o);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(ErrFilesNotVerified()));
  ASSERT_NE(r.error().As<UnverifiedFilesError>(), nullptr);
  EXPECT_EQ(r.error().As<UnverifiedFilesError>()->Paths.size(), 7u);
  // The message lists the first five sorted paths and counts the remaining two; nothing under
  // ascmhl exists because the refusal comes before any hashing.
  EXPECT_EQ(r.error().Message(),
            "7 file(s) in the folder were not verified by this copy (a.mov, b.mov, c.wav, x0, x1 "
            "and 2 more)");
  EXPECT_FALSE(fs::exists(dir_ / "ascmhl"));
}

TEST_F(CreateTest, KnownValuesAreUsedOnlyForTheSameInstant) {
  fs::remove(dir_ / "b.mov");
  fs::remove(dir_ / "c.wav");
  // The known time is built from stat's seconds and nanoseconds so that it matches the file's
  // modification instant exactly.
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "a.mov").c_str(), &st), 0);
  base::SysTime mtime(std::chrono::seconds(st.st_mtim.tv_sec) +
                      std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  CreateOptions o;
  // A deliberately wrong value shows that the known value is recorded as is.
  o.Known["a.mov"] = KnownHash{5, mtime, {{Format("xxh64"), "0123456789abcdef"}}};
  auto r = Run(o);
  ASSERT_TRUE(r.has_value());
  auto g = Parsed(r->GenerationFile);
  EXPECT_EQ(ValueOf(*FileEntry(g, "a.mov"), "xxh64"), "0123456789abcdef");

  testing::TempDir other;
  WriteText(other / "a.mov", "alpha");
  CreateOptions late;
  // One second earlier is a different instant, so the known value is ignored; with RequireVerified
  // set, the file then counts as unverified and the run is refused.
  late.Known["a.mov"] = KnownHash{5, mtime - std::chrono::seconds(1), {{Format("xxh64"), "0123456789abcdef"}}};
  late.RequireVerified = true;
  auto refused = Create(base::Context::Background(), other.path(), late);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Is(ErrFilesNotVerified()));
}

// Without progress or known values the walk does not look files up; each
// file's size and date then come from the file opened for hashing, and the
// generation is the one a walk that looks them up writes.
TEST_F(CreateTest, SizesAndDatesAreTheSameWhetherTheWalkLooksFilesUpOrNot) {
  // Both trees get the same times, so the two generations can be compared entry by entry. Setting
  // Progress in the second run makes the walk look files up, while the first run, with no progress
  // or known values, does not.
  const base::FileTime when{1'700'000'000, 0};
  // An empty file in a subfolder covers the zero-size case in both walks.
  WriteText(dir_ / "sub/empty.mov", "");
  for (const char* name : {"a.mov", "b.mov", "c.wav", "sub/empty.mov"}) {
    ASSERT_TRUE(platform::SetTimes(dir_ / name, when, when));
  }
  testing::TempDir copy;
  fs::copy(dir_.path(), copy.path(), fs::copy_options::recursive);
  for (const char* name : {"a.mov", "b.mov", "c.wav", "sub/empty.mov"}) {
    ASSERT_TRUE(platform::SetTimes(copy / name, when, when));
  }
  auto plain = Run();
  ASSERT_TRUE(plain.has_value()) << plain.error().Message();
  CreateOptions looked_up;
  looked_up.Progress = [](const std::string&, const std::string&, int64_t, int64_t) {};
  auto counted = Create(base::Context::Background(), copy.path(), std::move(looked_up));
  ASSERT_TRUE(counted.has_value()) << counted.error().Message();
  // Both walks count 17 bytes; the empty file adds nothing.
  EXPECT_EQ(plain->Bytes, counted->Bytes);
  EXPECT_EQ(plain->Bytes, 5 + 5 + 7);
  const xmlHashList g = Parsed(plain->GenerationFile), h = Parsed(counted->GenerationFile);
  ASSERT_EQ(g.Files.size(), 4u);
  ASSERT_EQ(g.Files.size(), h.Files.size());
  for (size_t i = 0; i < g.Files.size(); ++i) {
    SCOPED_TRACE(g.Files[i].Path.Value);
    EXPECT_EQ(g.Files[i].Path.Value, h.Files[i].Path.Value);
    EXPECT_EQ(g.Files[i].Path.Size, h.Files[i].Path.Size);
    EXPECT_EQ(g.Files[i].Path.LastMod, "2023-11-14T22:13:20+00:00");
    EXPECT_EQ(h.Files[i].Path.LastMod, "2023-11-14T22:13:20+00:00");
  }
  EXPECT_EQ(FileEntry(g, "c.wav")->Path.Size, "7");
  const auto& root = g.Process.RootHash;
  const auto& other_root = h.Process.RootHash;
  ASSERT_TRUE(root && other_root);
  // Matching content and structure hashes show that both walks fed the same sizes, names and
  // values into the root hash.
  EXPECT_EQ(root->Content.Values.at(0).Value, other_root->Content.Values.at(0).Value);
  EXPECT_EQ(root->Structure.Values.at(0).Value, other_root->Structure.Values.at(0).Value);
}

// A nanosecond count ends in 2262: a file dated later keeps its date in the
// generation, and a known value is matched to it to the nanosecond.
TEST_F(CreateTest, FilesDatedPast2262AreRecordedWithTheirOwnDate) {
  // The first time carries nanoseconds, so the known value for a.mov must match it to the
  // nanosecond.
  const base::FileTime y2300{10'413'792'000, 123'456'789};
  const base::FileTime y1901{-2'147'472'000, 0};
  ASSERT_TRUE(platform::SetTimes(dir_ / "a.mov", y2300, y2300));
  ASSERT_TRUE(platform::SetTimes(dir_ / "b.mov", y1901, y1901));
  CreateOptions o;
  o.Known["a.mov"] = KnownHash{5, y2300, {{Format("xxh64"), "0123456789abcdef"}}};
  // This known time differs from the file's by one nanosecond, so the known value is ignored and
  // b.mov is hashed, as the check on its xxh64 below shows.
  o.Known["b.mov"] = KnownHash{5, base::FileTime{y1901.sec, 1}, {{Format("xxh64"), "0"}}};
  auto r = Run(o);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  const std::string text = ReadText(r->GenerationFile);
  // The recorded date is written whole seconds, without the nanoseconds.
  EXPECT_NE(text.find("<path size=\"5\" lastmodificationdate=\"2300-01-01T00:00:00+00:00\">"
                      "a.mov</path>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("lastmodificationdate=\"1901-12-14T00:00:00+00:00\">b.mov</path>"),
            std::string::npos)
      << text;
  auto g = Parsed(r->GenerationFile);
  EXPECT_EQ(ValueOf(*FileEntry(g, "a.mov"), "xxh64"), "0123456789abcdef");
  EXPECT_EQ(ValueOf(*FileEntry(g, "b.mov"), "xxh64"), hash::HashString("xxh64", "bravo"));
}

TEST_F(CreateTest, DamagedHistoryIsRefused) {
  ASSERT_TRUE(Run().has_value());
  auto gen = GenerationFiles(dir_.path())[0];
  // The appended newline changes the bytes the chain recorded, and the copy is a generation file
  // the chain does not list; both problems are reported together.
  WriteText(gen, ReadText(gen) + "\n");  // no longer the bytes the chain records
  fs::copy_file(gen, dir_ / "ascmhl/0005_extra.mhl");
  auto r = Run();
  ASSERT_FALSE(r.has_value());
  const std::string& text = r.error().Message();
  EXPECT_TRUE(text.starts_with(
      "the existing ASC MHL history is damaged, so no generation was added: generation file "
      "0005_extra.mhl is not listed in ascmhl_chain.xml; generation 1 ("))
      << text;
  EXPECT_NE(text.find("was changed after it was recorded in the chain"), std::string::npos);
  EXPECT_TRUE(r.error().Message().ends_with(
      ". Verify it and restore the history from a good copy first"));
  // Only the original and the stray copy exist, so the refused run added no generation.
  EXPECT_EQ(GenerationFiles(dir_.path()).size(), 2u);
}

TEST_F(CreateTest, CancelledWhileHashingWritesNothing) {
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  CreateOptions o;
  // The callback cancels on its first call, during hashing, so the run stops before anything is
  // written; the history folder is never created.
  o.Progress = [c = cancel](const std::string&, const std::string&, int64_t, int64_t) { c(); };
  auto r = Create(ctx, dir_.path(), o);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(base::ErrCanceled()));
  EXPECT_FALSE(fs::exists(dir_ / "ascmhl"));
}

TEST_F(CreateTest, ProgressGrowsToTheTotal) {
  std::vector<int64_t> done;
  int64_t total = 0;
  CreateOptions o;
  // Every progress report uses the "hashing" phase; the done counts never fall and end at the
  // 17-byte total.
  o.Progress = [&](const std::string& phase, const std::string&, int64_t d, int64_t t) {
    EXPECT_EQ(phase, "hashing");
    done.push_back(d);
    total = t;
  };
  ASSERT_TRUE(Run(o).has_value());
  ASSERT_FALSE(done.empty());
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  EXPECT_EQ(done.back(), 17);
  EXPECT_EQ(total, 17);
}

// When the only listed file lies in a nested history, the top generation holds no files, no folder
// entries and no root hash; it holds just the reference to the nested generation that records the
// file.
TEST_F(CreateTest, ListedFileInNestedHistory) {
  WriteText(dir_ / "sub/d.mov", "delta");
  ASSERT_TRUE(Create(base::Context::Background(), dir_ / "sub", {}).has_value());
  CreateOptions o;
  o.Files = {"sub/d.mov"};
  auto r = Run(o);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Files, 1);
  EXPECT_EQ(r->NestedGenerations.size(), 1u);
  auto top = Parsed(r->GenerationFile);
  EXPECT_TRUE(top.Files.empty());
  EXPECT_TRUE(top.Dirs.empty());
  EXPECT_FALSE(top.Process.RootHash.has_value());
  EXPECT_EQ(top.References.size(), 1u);
  ExpectSchemaValid(r->GenerationFile);
}

// Markup characters and non-ASCII letters must survive XML escaping. The empty .keep file sits
// inside an otherwise empty folder. The second run has to find every recorded name again and
// verify each file.
TEST_F(CreateTest, NamesWithMarkupAndNonAsciiLetters) {
  WriteText(dir_ / "R&D <take> 'one'.mov", "x");
  WriteText(dir_ / "Ölfass çà/é.wav", "y");
  WriteText(dir_ / "space folder/empty/.keep", "");
  auto r = Run();
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ExpectSchemaValid(r->GenerationFile);
  auto g = Parsed(r->GenerationFile);
  EXPECT_NE(FileEntry(g, "R&D <take> 'one'.mov"), nullptr);
  EXPECT_NE(FileEntry(g, "Ölfass çà/é.wav"), nullptr);
  auto again = Run();
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->Valid);
  EXPECT_EQ(again->VerifiedFiles, again->Files);
}

TEST_F(CreateTest, NamesAscMhlCannotHoldAreReportedAndNeverRecordedUnderAnotherName) {
  struct Case {
    std::string rel;
    std::string problem;
  };
  // Expected failures in the order Create reports them. The folder whose name holds a newline is
  // reported once as itself, not through inside.mov.
  const Case cases[] = {
      {"bad\xff.mov", "cannot be recorded in ASC MHL: file name is not valid UTF-8"},
      {"ctl\x01.mov", "cannot be recorded in ASC MHL: file name holds a control character"},
      {"dir\nwith newline", "cannot be recorded in ASC MHL: file name holds a control character"},
      {"not-xml\xef\xbf\xbe.mov",
       "cannot be recorded in ASC MHL: file name holds a character XML cannot carry"},
  };
  WriteText(dir_ / "bad\xff.mov", "1");
  WriteText(dir_ / "ctl\x01.mov", "2");
  WriteText(dir_ / "dir\nwith newline/inside.mov", "3");
  WriteText(dir_ / "not-xml\xef\xbf\xbe.mov", "4");
  // The second run shows that these names are reported again and still never recorded; only the
  // three fixture files count.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    auto r = Run();
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_FALSE(r->Valid);
    EXPECT_EQ(r->Files, 3);  // a.mov, b.mov and c.wav
    ASSERT_EQ(r->Failed.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(r->Failed[i].Path, cases[i].rel);
      EXPECT_EQ(r->Failed[i].Problem, cases[i].problem);
    }
    const std::string gen = ReadText(r->GenerationFile);
    // The generation must hold no substituted form of any name.
    EXPECT_EQ(gen.find("\xef\xbf\xbd"), std::string::npos) << "no substituted name";
    // Verify skips each unrecordable name rather than reporting it as new or missing, so the
    // history stays valid.
    auto v = Verify(base::Context::Background(), dir_.path().string(), "", nullptr);
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(v->Valid);
    EXPECT_TRUE(v->NewFiles.empty());
    EXPECT_TRUE(v->Missing.empty());
    EXPECT_EQ(v->Skipped.size(), std::size(cases));
  }

  // With RequireVerified the run is refused. The message quotes the first name with its raw byte
  // escaped and counts the other three as "3 more".
  CreateOptions copy;
  copy.RequireVerified = true;
  auto refused = Run(copy);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(),
            "cannot record \"bad\\xff.mov\" in ASC MHL: file name is not valid UTF-8 and 3 more");
}

}  // namespace
}  // namespace tallyvane::mhl
