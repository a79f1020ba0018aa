/*
 * Unit tests for the hash formats of ASC MHL records: parsing format names, mapping formats to and
 * from hash algorithms, ordering, comparing and converting recorded values, and the C4 identifier
 * built on a 64-byte digest. Most tests build a Format from a canonical lowercase name and compare
 * its output with exact expected text, so they fix the recorded forms byte for byte. The C4 tests
 * round-trip digests through encodeC4 and decodeC4 and check the exact messages for damaged
 * identifiers. The last group covers hashing raw bytes and hashing a list of recorded values.
 */
#include "mhl/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyvane::mhl {
namespace {

// Helper for literals known to be valid hex; it takes the decoded bytes straight out of the
// result.
std::vector<uint8_t> Bytes(std::string_view hex) { return DecodeHex(hex).value(); }

// The tests below tie this digest to kC4Abc in both directions: Format("c4").Encode of these bytes
// and C4OfBytes of "abc" must give the same identifier.
constexpr std::string_view kSha512Abc =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
    "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";
// Computed independently: base 58 of the digest's big-endian number, padded
// with "1" to 88 digits.
constexpr std::string_view kC4Abc =
    "c45S4rnaTNWonxss1u8LzsaJdEph1AJhWUF4sh2waXKMsutyfAxg4ybUeuXVWS9HdNcEypmeXn8FZGonD4w1rj9DZp";

// Parsing trims surrounding blanks, ignores case and maps the hyphenated and long aliases to the
// canonical name that str() returns. For example, "XXH3-128" gives "xxh128" and "xxh3-64" gives
// "xxh3".
TEST(ParseFormat, AcceptsNamesAndAliasesInAnyCaseWithBlanks) {
  struct Case {
    std::string_view text, want;
  } cases[] = {
      {"c4", "c4"},           {"MD5", "md5"},       {"  SHA-1 ", "sha1"},  {"sha1", "sha1"},
      {"XXH3-128", "xxh128"}, {"xxh3-64", "xxh3"},  {"xxhash64", "xxh64"}, {"\txxh64\n", "xxh64"},
      {"Xxh3", "xxh3"},       {"xxh128", "xxh128"},
  };
  for (const Case& c : cases) {
    auto f = ParseFormat(c.text);
    ASSERT_TRUE(f) << c.text;
    EXPECT_EQ(f->str(), c.want) << c.text;
    EXPECT_TRUE(f->valid());
  }
}

// The message quotes the input untrimmed, leading blank included. sha512 is refused as a format
// name even though c4 is computed with it.
TEST(ParseFormat, RejectsOtherNamesQuotingTheTextAsPassed) {
  auto f = ParseFormat(" sha256");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message(),
            "\" sha256\" is not an ASC MHL hash format (use xxh64, xxh3, xxh128, md5, sha1 or c4)");
  EXPECT_FALSE(ParseFormat("sha512"));
  EXPECT_FALSE(ParseFormat(""));
}

// The constructor takes only the canonical lowercase name, so "MD5" gives an invalid Format with
// no algorithm. c4 maps to sha512 but not back, so FormatForAlgorithm refuses both names and
// returns an empty Format with false.
TEST(Format, MapsToAlgorithmsAndBack) {
  EXPECT_EQ(Format("c4").Algorithm(), "sha512");
  for (std::string name : {"md5", "sha1", "xxh3", "xxh64", "xxh128"}) {
    EXPECT_EQ(Format(name).Algorithm(), name);
    auto [f, ok] = FormatForAlgorithm(name);
    EXPECT_TRUE(ok);
    EXPECT_EQ(f.str(), name);
  }
  EXPECT_EQ(Format("MD5").Algorithm(), "");
  EXPECT_FALSE(Format("MD5").valid());
  EXPECT_FALSE(Format("").valid());
  for (std::string name : {"sha512", "sha256", "blake3", "c4", ""}) {
    auto [f, ok] = FormatForAlgorithm(name);
    EXPECT_FALSE(ok) << name;
    EXPECT_TRUE(f.empty());
  }
}

// Ordering compares name bytes, so "xxh128" sorts before "xxh3" because '1' precedes '3'.
TEST(Format, OrdersByNameBytes) {
  std::vector<Format> formats = {Format("xxh64"),  Format("xxh3"), Format("c4"),
                                 Format("xxh128"), Format("sha1"), Format("md5")};
  std::sort(formats.begin(), formats.end());
  std::vector<std::string> names;
  for (const Format& f : formats) names.push_back(f.str());
  EXPECT_EQ(names, (std::vector<std::string>{"c4", "md5", "sha1", "xxh128", "xxh3", "xxh64"}));
}

// Hexadecimal formats compare after trimming and ignore case; values of different lengths differ.
// c4 trims the trailing newline but keeps case.
TEST(Format, EqualIgnoresCaseOnlyForHexadecimalFormats) {
  EXPECT_TRUE(
      Format("md5").equal("D41D8CD98F00B204E9800998ECF8427E ", "d48509c92754ec1be9800998ecf8427e"));
  EXPECT_FALSE(Format("md5").equal("d48509c92754ec1be9800998ecf8427e", "d48509c92754ec1b"));
  EXPECT_TRUE(Format("c4").equal(std::string(kC4Abc) + "\n", kC4Abc));
  std::string swapped(kC4Abc);
  // This guards that the swap below really changes a character, so a false result comes from case
  // alone.
  ASSERT_EQ(kC4Abc[3], 'S');
  swapped[3] = 's';
  EXPECT_FALSE(Format("c4").equal(swapped, kC4Abc));
}

// Hex formats encode in lowercase. Decoding trims and accepts either case; an odd digit count or a
// non-hex digit fails.
TEST(Format, EncodesAndDecodesRecordedText) {
  std::vector<uint8_t> digest = Bytes("00ff10ab");
  EXPECT_EQ(Format("xxh64").Encode(digest), "00ff10ab");
  EXPECT_EQ(Format("md5").Decode(" 00FF10AB ").value(), digest);
  EXPECT_EQ(Format("c4").Encode(Bytes(kSha512Abc)), kC4Abc);
  EXPECT_EQ(Format("c4").Decode(kC4Abc).value(), Bytes(kSha512Abc));
  // The decoded length is not checked against the digest size.
  EXPECT_EQ(Format("sha1").Decode("ab").value(), std::vector<uint8_t>{0xab});
  EXPECT_FALSE(Format("md5").Decode("abc"));
  EXPECT_FALSE(Format("md5").Decode("zz"));
}

// Hex formats lowercase the algorithm's hex digest; c4 turns the sha512 hex into its identifier
// and fails on text that is not hex.
TEST(Format, FromAlgorithmDigest) {
  EXPECT_EQ(Format("xxh64").FromAlgorithmDigest("ABCDEF0123456789").value(), "abcdef0123456789");
  // Other formats pass the text through without checking it.
  EXPECT_EQ(Format("md5").FromAlgorithmDigest("NOT-HEX").value(), "not-hex");
  EXPECT_EQ(Format("c4").FromAlgorithmDigest(kSha512Abc).value(), kC4Abc);
  EXPECT_FALSE(Format("c4").FromAlgorithmDigest("xyz"));
}

// A zero digest is all padding digits, and decoding restores all 64 zero bytes.
TEST(C4, AllZeroDigestIsAllOnes) {
  EXPECT_EQ(encodeC4(std::vector<uint8_t>(64, 0)), "c4" + std::string(88, '1'));
  EXPECT_EQ(decodeC4("c4" + std::string(88, '1')).value(), std::vector<uint8_t>(64, 0));
}

// Leading zero bytes, the all-0xff maximum and a small value must each give a 90-character
// identifier that decodes to the same 64 bytes.
TEST(C4, RoundTripsDigestsWithLeadingZeroBytes) {
  std::vector<std::vector<uint8_t>> digests = {Bytes(kSha512Abc), std::vector<uint8_t>(64, 0xff)};
  std::vector<uint8_t> leading(64, 0);
  leading[2] = 1;
  digests.push_back(leading);
  std::vector<uint8_t> low(64, 0);
  low[63] = 57;
  digests.push_back(low);
  for (const auto& d : digests) {
    std::string id = encodeC4(d);
    EXPECT_EQ(id.size(), 90u);
    auto back = decodeC4(id);
    ASSERT_TRUE(back) << id;
    EXPECT_EQ(*back, d);
  }
  EXPECT_EQ(
      encodeC4(leading),
      "c411114TEhHzmj65uDnMcYbVxx1dBsRon11B41gpJ3Z7xL8eiSwrtZmHtrMjtZJuoBfdhXr8WkLKDxmikqkQYRi8Vd");
  EXPECT_EQ(
      encodeC4(std::vector<uint8_t>(64, 0xff)),
      "c467rpwLCuS5DGA8KGZXKsVQ7dnPb9goRLoKfgGbLfQg9WoLUgNY77E2jT11fem3coV9nAkguBACzrU1iyZM4B8roQ");
}

// A wrong length, or a prefix other than lowercase "c4", reports the whole identifier. A character
// outside the alphabet is quoted alone, with a multi-byte UTF-8 character quoted as all its bytes.
// Eighty-eight 'z' digits decode to a number out of range.
TEST(C4, RejectsDamagedIdentifiers) {
  std::string good(kC4Abc);
  struct Case {
    std::string text, want;
  } cases[] = {
      {good.substr(0, 89), "invalid C4 ID \"" + good.substr(0, 89) + "\""},
      {good + "1", "invalid C4 ID \"" + good + "1\""},
      {"C4" + good.substr(2), "invalid C4 ID \"C4" + good.substr(2) + "\""},
      {"c40" + good.substr(3), "invalid C4 character '0'"},
      {"c4O" + good.substr(3), "invalid C4 character 'O'"},
      {"c4I" + good.substr(3), "invalid C4 character 'I'"},
      {"c4l" + good.substr(3), "invalid C4 character 'l'"},
      {"c4\xc3\xa9" + good.substr(4), "invalid C4 character '\xc3\xa9'"},
      {"c4" + std::string(88, 'z'), "C4 ID is out of range"},
  };
  for (const Case& c : cases) {
    auto r = decodeC4(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().Message(), c.want);
  }
  // Blanks around an identifier are trimmed first.
  EXPECT_TRUE(decodeC4("  " + good + "\n"));
}

}  // namespace
}  // namespace tallyvane::mhl

namespace tallyvane::mhl {
namespace {

// C4 of empty input is still a full 90-character identifier. hashBytes for c4 agrees with
// C4OfBytes, and for md5 it gives lowercase hex.
TEST(C4OfBytes, KnownAnswers) {
  std::string empty = C4OfBytes(std::string_view());
  EXPECT_EQ(
      empty,
      "c459dsjfscH38cYeXXYogktxf4Cd9ibshE3BHUo6a58hBXmRQdZrAkZzsWcbWtDg5oQstpDuni4Hirj75GEmTc1sFT");
  EXPECT_EQ(empty.size(), 90u);
  EXPECT_EQ(C4OfBytes(std::string_view("abc")), kC4Abc);
  EXPECT_EQ(Format("c4").hashBytes(std::string_view("abc")), kC4Abc);
  EXPECT_EQ(Format("md5").hashBytes(std::string_view("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

// The list is sorted by text before hashing, so order does not matter, but a repeated value is
// hashed twice and changes the result. A single value that does not decode fails the whole list.
TEST(HashOfHashList, IgnoresOrderButNotRepeats) {
  std::vector<std::string> values = {"00ff", "abcd", "0001"};
  std::vector<std::string> reordered = {"abcd", "0001", "00ff"};
  std::vector<std::string> repeated = {"abcd", "0001", "00ff", "0001"};
  Format md5("md5");
  auto a = md5.hashOfHashList(values);
  ASSERT_TRUE(a);
  EXPECT_EQ(md5.hashOfHashList(reordered).value(), *a);
  EXPECT_NE(md5.hashOfHashList(repeated).value(), *a);
  // Sorted by text, then each value's bytes hashed: 0001 00ff abcd.
  EXPECT_EQ(*a, md5.hashBytes(DecodeHex("000100ffabcd").value()));
  EXPECT_EQ(md5.hashOfHashList({}).value(), "d48509c92754ec1be9800998ecf8427e");
  std::vector<std::string> damaged = {"00ff", "xyz"};
  EXPECT_FALSE(md5.hashOfHashList(damaged));
  // c4 values decode to their 64 digest bytes.
  std::vector<std::string> c4s = {std::string(kC4Abc)};
  EXPECT_EQ(Format("c4").hashOfHashList(c4s).value(),
            Format("c4").hashBytes(DecodeHex(kSha512Abc).value()));
}

}  // namespace
}  // namespace tallyvane::mhl
