/*
 * Exercises Verify end to end on temporary folders. A hand-written ASC MHL history imitates
 * another tool's output, with several hash formats, an ignore list and a chain file. The tests
 * check which target paths lead to that history, how stand-alone manifests resolve against their
 * own folder or a base, and that linked folders and unlistable folders are handled. They also
 * cover how MHL 1.1 lists are read, including xxhash byte-order and hex variants and the forms
 * parseXXH32 accepts.
 */
#include "mhl/standalone.h"

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing.h"
#include "hash/algorithm.h"
#include "mhl/create.h"
#include "mhl/legacy.h"
#include "mhl/xxh32.h"
#include "platform/fs.h"

namespace tallyvane::mhl {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::WriteText;

// Runs Verify with a background context and no progress callback; the base defaults to blank,
// meaning the list's own folder.
base::Result<VerifyResult> VerifyTarget(const fs::path& target, const std::string& base = "") {
  return Verify(base::Context::Background(), target.string(), base, nullptr);
}

// A history as another ASC MHL 2.0 tool might write it, made by hand: one
// generation with xxh64, md5 and c4 entries, a folder hash, and a chain.
void HandMadeHistory(const fs::path& card, const std::string& extra_entries = "") {
  // The clip is 10 bytes, matching the size="10" recorded for Clip/A001.mov; odd.bin's text is 20
  // bytes, matching its size="20".
  const std::string clip = "clip bytes";
  WriteText(card / "Clip/A001.mov", clip);
  WriteText(card / "odd.bin", "only sha256 recorded");
  // The clip gets xxh64, md5 and c4 values and odd.bin only sha256; extra_entries are spliced in
  // just before </hashes>.
  std::string gen =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n"
      "  <creatorinfo>\n"
      "    <creationdate>2024-05-01T10:00:00+02:00</creationdate>\n"
      "    <hostname>cart-01</hostname>\n"
      "    <tool version=\"3.1\">some other tool</tool>\n"
      "  </creatorinfo>\n"
      "  <processinfo>\n"
      "    <process>transfer</process>\n"
      "    <ignore><pattern>.DS_Store</pattern><pattern>ascmhl</pattern>"
      "<pattern>ascmhl/</pattern></ignore>\n"
      "  </processinfo>\n"
      "  <hashes>\n"
      "    <hash>\n"
      "      <path size=\"10\" lastmodificationdate=\"2024-05-01T09:00:00+02:00\">Clip/A001.mov</path>\n"
      "      <xxh64 action=\"original\" hashdate=\"2024-05-01T10:00:00+02:00\">" +
      hash::HashString("xxh64", clip) +
      "</xxh64>\n"
      "      <md5 action=\"original\">" +
      hash::HashString("md5", clip) +
      "</md5>\n"
      "      <c4 action=\"original\">" +
      C4OfBytes(clip) +
      "</c4>\n"
      "    </hash>\n"
      "    <hash><path size=\"20\">odd.bin</path><sha256 action=\"original\">" +
      hash::HashString("sha256", "only sha256 recorded") + "</sha256></hash>\n" + extra_entries +
      "  </hashes>\n"
      "</hashlist>\n";
  // Written under ascmhl/ with a sequence-numbered name, so the chain below can refer to it by
  // that file name.
  WriteText(card / "ascmhl/0001_card_2024-05-01_080000Z.mhl", gen);
  // The chain's C4 is computed from the same gen string that was written, so it matches the
  // generation file's exact bytes.
  WriteText(card / "ascmhl/ascmhl_chain.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n"
            "  <hashlist sequencenr=\"1\">\n"
            "    <path>0001_card_2024-05-01_080000Z.mhl</path>\n"
            "    <c4>" + C4OfBytes(gen) + "</c4>\n"
            "  </hashlist>\n"
            "</ascmhldirectory>\n");
}

TEST(VerifyEntry, HandMadeHistoryFromAnotherTool) {
  testing::TempDir card;
  HandMadeHistory(card.path());
  auto r = VerifyTarget(card.path());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // Only the clip verifies; odd.bin, recorded only in sha256, is not counted.
  EXPECT_EQ(r->VerifiedFiles, 1);
  // Formats lists only the formats actually compared for the clip; sha256 never appears because it
  // was never usable.
  EXPECT_EQ(r->Formats, (std::vector<std::string>{"c4", "md5", "xxh64"}));
  // A file recorded only in a format we cannot compute is unverifiable.
  EXPECT_EQ(r->Unverifiable, std::vector<std::string>{"odd.bin"});
  EXPECT_TRUE(r->ChainIssues.empty());
  // One unverifiable file makes the result invalid even though the chain is intact.
  EXPECT_FALSE(r->Valid);
  ASSERT_EQ(r->Generations.size(), 1u);
  EXPECT_EQ(r->Generations[0].Tool, "some other tool");

  // Adding a generation here keeps the foreign one and verifies cleanly.
  fs::remove(card / "odd.bin");
  CreateOptions o;
  o.Formats = {Format("xxh64")};
  auto c = Create(base::Context::Background(), card.path(), o);
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  EXPECT_EQ(c->VerifiedFiles, 1);
}

TEST(VerifyEntry, RecordedFilesTheIgnorePatternsNowExcludeAreCountedInANote) {
  testing::TempDir card;
  // Both extra entries match the generation's .DS_Store ignore pattern; sub/.DS_Store does not
  // exist on disk at all.
  HandMadeHistory(card.path(),
                  "    <hash><path size=\"1\">.DS_Store</path><md5 action=\"original\">" +
                      hash::HashString("md5", "x") +
                      "</md5></hash>\n"
                      "    <hash><path size=\"1\">sub/.DS_Store</path><md5 action=\"original\">" +
                      hash::HashString("md5", "y") + "</md5></hash>\n");
  // The top-level .DS_Store exists with content that would fail its md5, yet it is neither failed
  // nor missing.
  WriteText(card / ".DS_Store", "changed, but not checked");
  auto r = VerifyTarget(card.path());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(r->Missing.empty());
  EXPECT_TRUE(r->Failed.empty());
  // The note counts both ignored entries, whether the file exists or not.
  EXPECT_EQ(r->Notes, std::vector<std::string>{
                          "2 recorded file(s) are now excluded by the ignore patterns and were "
                          "not checked"});
}

TEST(VerifyEntry, ChoosesWhatToVerify) {
  testing::TempDir card;
  HandMadeHistory(card.path());
  fs::path gen = card / "ascmhl/0001_card_2024-05-01_080000Z.mhl";
  // The upper-case copy checks the case-insensitive .mhl test; the dotted path with a trailing
  // slash checks normalisation.
  fs::path upper = card / "ascmhl/0001_card_2024-05-01_080000Z.MHL";
  fs::copy_file(gen, upper);
  // The ascmhl folder, a generation file, the chain file and a dotted path must each resolve to
  // the card as a history root.
  for (const fs::path& target : {card / "ascmhl", upper, card / "ascmhl/ascmhl_chain.xml",
                                 card / "Clip/../ascmhl/"}) {
    auto r = VerifyTarget(target);
    ASSERT_TRUE(r.has_value()) << target << r.error().Message();
    EXPECT_EQ(r->Kind, RecordKind::History) << target;
    EXPECT_EQ(r->Root, card.path().string()) << target;
  }
  // A chain file outside any history verifies the folder above its folder.
  testing::TempDir other;
  // A chain file in a plain folder x sends Verify to other/, which has no ascmhl folder, so the
  // error names that folder.
  WriteText(other / "x/ascmhl_chain.xml", "<ascmhldirectory/>");
  auto r = VerifyTarget(other / "x/ascmhl_chain.xml");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find(other.path().string()), std::string::npos);

  // A .txt file is still treated as a hash list and fails at the XML parse.
  WriteText(other / "notes.txt", "just text");
  auto text = VerifyTarget(other / "notes.txt");
  ASSERT_FALSE(text.has_value());
  EXPECT_TRUE(text.error().Message().starts_with("notes.txt is not a readable MHL file: "));
}

TEST(VerifyEntry, StandaloneManifestBesideTheMediaOrUnderABase) {
  testing::TempDir card;
  HandMadeHistory(card.path());
  // A copy of the generation placed beside the media acts as a stand-alone manifest rooted at the
  // card.
  fs::path manifest = card / "delivery.mhl";
  fs::copy_file(card / "ascmhl/0001_card_2024-05-01_080000Z.mhl", manifest);
  fs::remove(card / "odd.bin");
  auto r = VerifyTarget(manifest);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Kind, RecordKind::Manifest);
  EXPECT_EQ(r->Source, manifest.string());
  EXPECT_EQ(r->VerifiedFiles, 1);
  // odd.bin was removed, so it is missing and the result is invalid, even though the clip
  // verifies.
  EXPECT_EQ(r->Missing, std::vector<std::string>{"odd.bin"});
  EXPECT_FALSE(r->Valid);

  testing::TempDir elsewhere;
  fs::copy_file(manifest, elsewhere / "m.mhl");
  // The base is given with surrounding spaces to show they are trimmed; Root becomes the card, not
  // the folder holding m.mhl.
  auto based = VerifyTarget(elsewhere / "m.mhl", "  " + card.path().string() + "  ");
  ASSERT_TRUE(based.has_value());
  EXPECT_EQ(based->Root, card.path().string());
  EXPECT_EQ(based->VerifiedFiles, 1);

  // Letter case must match exactly; a missing .DS_Store is not missing.
  fs::rename(card / "Clip/A001.mov", card / "Clip/a001.mov");
  std::string text = ReadText(manifest);
  text.replace(text.find("</hashes>"), 0,
               "<hash><path>.DS_Store</path><md5>00000000000000000000000000000000</md5></hash>\n");
  WriteText(manifest, text);
  auto cased = VerifyTarget(manifest);
  ASSERT_TRUE(cased.has_value());
  // Missing is sorted, so Clip/A001.mov comes before odd.bin.
  EXPECT_EQ(cased->Missing, (std::vector<std::string>{"Clip/A001.mov", "odd.bin"}));
}

// Wraps entries in a hashlist with version 1.1, which sends it to the legacy reader rather than
// the ASC MHL parser.
std::string LegacyList(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist version=\"1.1\">\n"
         "<creatorinfo><name>x</name></creatorinfo>\n" +
         entries + "</hashlist>\n";
}

// The same one clip, Clips/A001.mov, listed by an ASC MHL manifest and by an
// MHL 1.1 list.
struct ClipList {
  const char* name;
  std::string text;
};
// Both variants record only the clip's md5, so each one passes or fails on the same file.
std::vector<ClipList> ClipLists(const std::string& clip) {
  const std::string md5 = hash::HashString("md5", clip);
  return {
      {"ASC MHL manifest",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist version=\"2.0\" "
       "xmlns=\"urn:ASC:MHL:v2.0\"><hashes><hash><path size=\"" +
           std::to_string(clip.size()) + "\">Clips/A001.mov</path><md5 action=\"original\">" +
           md5 + "</md5></hash></hashes></hashlist>\n"},
      {"MHL 1.1 list",
       LegacyList("<hash><file>Clips/A001.mov</file><md5>" + md5 + "</md5></hash>\n")},
  };
}

// Gives the xxh64 digest with its bytes reversed, i.e. little-endian order; the legacy reader
// reports which byte order matched.
std::string XXH64LittleEndian(std::string_view data) {
  auto h = hash::NewHasher("xxh64");
  h->Write(data);
  auto d = h->Sum();
  std::reverse(d.begin(), d.end());
  return hash::formatHash(d);
}

// Gives xxh32 as a decimal string; the list test turns it into 0x-prefixed hex to trigger the hex
// note.
std::string XXH32Decimal(std::string_view data) {
  xxh32 h;
  h.Write(data);
  return std::to_string(h.Sum32());
}

TEST(VerifyEntry, ManifestsAndListsNeverReachAFileThroughALinkedFolder) {
  testing::TempDir tmp;
  const std::string clip = "clip bytes";
  WriteText(tmp / "elsewhere/A001.mov", clip);
  fs::create_directories(tmp / "delivery");
  // Clips inside delivery is a symbolic link to elsewhere, so the recorded path is reachable only
  // through the link.
  fs::create_symlink(tmp / "elsewhere", tmp / "delivery/Clips");
  for (const ClipList& c : ClipLists(clip)) {
    SCOPED_TRACE(c.name);
    // Each variant overwrites the same list.mhl before it is verified.
    WriteText(tmp / "delivery/list.mhl", c.text);
    auto r = VerifyTarget(tmp / "delivery/list.mhl");
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    // Both readers treat the file behind the link as missing, not as verified.
    EXPECT_EQ(r->Missing, std::vector<std::string>{"Clips/A001.mov"});
    EXPECT_EQ(r->VerifiedFiles, 0);
    EXPECT_FALSE(r->Valid);
    // The same files in a real folder verify.
    fs::create_directories(tmp / "real/Clips");
    // overwrite_existing lets the second variant repeat the copy made by the first.
    fs::copy_file(tmp / "elsewhere/A001.mov", tmp / "real/Clips/A001.mov",
                  fs::copy_options::overwrite_existing);
    // With base real/, the same list resolves against an ordinary folder and verifies.
    auto based = VerifyTarget(tmp / "delivery/list.mhl", (tmp / "real").string());
    ASSERT_TRUE(based.has_value());
    EXPECT_EQ(based->VerifiedFiles, 1);
    EXPECT_TRUE(based->Valid);
  }
}

// A folder on the way that cannot be listed is not a reason to call its
// files missing: the verification fails with the listing's error.
TEST(VerifyEntry, AFolderThatCannotBeListedIsAnErrorNotAMissingFile) {
  testing::TempDir tmp;
  const std::string clip = "clip bytes";
  WriteText(tmp / "delivery/Clips/A001.mov", clip);
  const std::string folder = (tmp / "delivery/Clips").string();
  for (const ClipList& c : ClipLists(clip)) {
    SCOPED_TRACE(c.name);
    WriteText(tmp / "delivery/list.mhl", c.text);
    // The hook makes listing that folder fail with an input/output error; it is cleared right
    // after the call, so the next run lists normally.
    platform::testhooks::FailListingOf(folder);
    auto r = VerifyTarget(tmp / "delivery/list.mhl");
    platform::testhooks::FailListingOf("");
    ASSERT_FALSE(r.has_value());
    // The listing error is returned as the result's error, with the folder path and no
    // missing-file result.
    EXPECT_EQ(r.error().Message(), "readdir " + folder + ": input/output error");
    // With the hook cleared, the same list verifies, so the earlier failure came only from the
    // listing.
    auto again = VerifyTarget(tmp / "delivery/list.mhl");
    ASSERT_TRUE(again.has_value()) << again.error().Message();
    EXPECT_TRUE(again->Valid);
  }
}

TEST(LegacyList, HandWrittenListWithMd5AndXxhash64) {
  testing::TempDir dir;
  WriteText(dir / "A.mov", "aaa");
  WriteText(dir / "sub/B.mov", "bbbb");
  WriteText(dir / "C.mov", "cc");
  // A.mov has md5 and little-endian xxhash64; sub\B.mov uses a backslash, big-endian xxhash64 and
  // a hex xxhash; C.mov records 9 bytes for 2; ../x climbs out of the folder.
  WriteText(dir / "list.mhl",
            LegacyList("<hash><file>A.mov</file><size>3</size><md5>" + hash::HashString("md5", "aaa") +
                       "</md5><xxhash64>" + XXH64LittleEndian("aaa") + "</xxhash64></hash>\n"
                       "<hash><file>sub\\B.mov</file><size>4</size><xxhash64>" +
                       hash::HashString("xxh64", "bbbb") + "</xxhash64><xxhash>0x" +
                       fmt::format("{:x}", std::stoul(XXH32Decimal("bbbb"))) +
                       "</xxhash></hash>\n"
                       "<hash><file>C.mov</file><size>9</size><md5>x</md5></hash>\n"
                       "<hash><file>../x</file><md5>x</md5></hash>\n"));
  auto r = VerifyTarget(dir / "list.mhl");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Kind, RecordKind::Legacy);
  // Three files are recorded; the ../x entry appears as a chain issue instead of being counted.
  EXPECT_EQ(r->RecordedFiles, 3);
  // A.mov and the backslash-separated sub\B.mov verify; C.mov fails on its size.
  EXPECT_EQ(r->VerifiedFiles, 2);
  // The 32-bit xxhash is reported under the format name xxhash32.
  EXPECT_EQ(r->Formats, (std::vector<std::string>{"md5", "xxh64", "xxhash32"}));
  ASSERT_EQ(r->Failed.size(), 1u);
  EXPECT_EQ(r->Failed[0].Problem, "size is 2 bytes but 9 were recorded");
  EXPECT_EQ(r->ChainIssues, std::vector<std::string>{"list.mhl lists an unusable path \"../x\""});
  EXPECT_EQ(r->Notes, (std::vector<std::string>{
                          "xxhash64 values: 1 matched in little-endian byte order (as the MHL 1.1 "
                          "schema defines), 1 matched in big-endian order",
                          "1 xxhash (32-bit) value(s) were written in hexadecimal rather than the "
                          "decimal form the MHL 1.1 schema defines"}));
  // The size failure and the unusable path each make the list invalid.
  EXPECT_FALSE(r->Valid);
}

TEST(LegacyList, MismatchesNullsAndUnreadableValues) {
  testing::TempDir dir;
  WriteText(dir / "a", "a");
  WriteText(dir / "b", "b");
  WriteText(dir / "n", "n");
  // a is listed twice, the second time with the md5 of "z"; b's xxhash is 2^32, one past the
  // 32-bit range; n carries only <null/>; gone names no file.
  WriteText(dir / "list.xml",
            LegacyList("<hash><file>a</file><md5>" + hash::HashString("md5", "a") +
                       "</md5></hash><hash><file>a</file><md5>" + hash::HashString("md5", "z") +
                       "</md5></hash>\n"
                       "<hash><file>b</file><xxhash>4294967296</xxhash></hash>\n"
                       "<hash><file>n</file><null/></hash>\n"
                       "<hash><file>gone</file><md5>00</md5></hash>\n"));
  auto r = VerifyTarget(dir / "list.xml");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // One failure comes from the wrong md5 for a and one from b's unreadable xxhash.
  ASSERT_EQ(r->Failed.size(), 2u);
  EXPECT_EQ(r->Failed[0].Problem, "content does not match the recorded md5 hash");
  // An xxhash value that cannot be parsed is a content failure, not an unverifiable entry.
  EXPECT_EQ(r->Failed[1].Problem, "content does not match the recorded xxhash (unreadable value) hash");
  EXPECT_EQ(r->Unverifiable, std::vector<std::string>{"n"});
  EXPECT_EQ(r->Missing, std::vector<std::string>{"gone"});

  // A list whose only entry is an unusable path counts as listing no files and returns an error.
  WriteText(dir / "empty.mhl", LegacyList("<hash><file>../x</file></hash>"));
  auto empty = VerifyTarget(dir / "empty.mhl");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().Message(), "empty.mhl lists no files");
}

TEST(LegacyList, ParseXXH32) {
  // Each case is input, expected decimal and whether it was read as hex. "AbC" has no 0x prefix
  // but is read as hex because of its letters: 0xABC is 2748. " 0xff " shows that spaces are
  // trimmed.
  const std::tuple<const char*, const char*, bool> ok[] = {
      {"123", "123", false}, {" 0xff ", "255", true}, {"AbC", "2748", true}, {"4294967295", "4294967295", false}};
  for (auto [in, want, hex] : ok) {
    auto r = parseXXH32(in);
    ASSERT_TRUE(r.has_value()) << in;
    EXPECT_EQ(r->decimal, want);
    EXPECT_EQ(r->hex, hex);
  }
  // Rejects empty text, 2^32, a non-hex letter, a minus sign and a bare 0x prefix.
  for (const char* bad : {"", "4294967296", "12g", "-1", "0x"}) {
    auto r = parseXXH32(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().Message(), "not a 32-bit number");
  }
}

}  // namespace
}  // namespace tallyvane::mhl
