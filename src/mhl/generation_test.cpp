/*
 * Fixes the exact bytes of generation and chain documents. A sample generation is compared with
 * its full expected text, written both whole and in pieces, and validated against the published
 * schemas. Other tests cover leaving out empty parts, escaping markup, controls and bad UTF-8, and
 * the two UTC time forms.
 */
#include "mhl/generation.h"

#include <gtest/gtest.h>

#include <string>

#include "base/testing.h"
#include "mhl/test_support.h"

namespace tallyvane::mhl {
namespace {

using testing_support::At;

// The sample exercises each writing rule: text needing escapes, three hash values out of name
// order, a zero-size file without a modification date, a root whose structure lacks md5, and a
// folder without content that must not appear.
generation Sample() {
  generation g = testing_support::Made("2025-03-14T09:30:15.987654321Z", "edit-bay-2", "1.2.3",
                                       "in-place", {".DS_Store", "ascmhl", "*.tmp"});
  g.Author = "Ana <DIT>";
  g.Comment = "day \"1\"";
  g.Root = dirRecord{".",
                     At("2025-03-14T08:00:00Z"),
                     {{Format("xxh64"), "00000000000000aa"}, {Format("md5"), "aa"}},
                     {{Format("xxh64"), "00000000000000bb"}},
                     At("2025-03-14T09:30:16.000001999Z")};
  fileRecord clip{"A001/clip & take's.mov", 1234, At("2025-03-13T23:59:59.9Z"), {}};
  clip.Hashes = {
      {Format("xxh64"), "0123456789abcdef", "original", At("2025-03-14T09:30:15.5Z")},
      {Format("md5"), "d41d8cd98f00b204e9800998ecf8427e", "verified", At("2025-03-14T09:30:15Z")},
      {Format("c4"), "c4x", "failed", At("2025-03-14T09:30:15.1234567Z")},
  };
  fileRecord empty{"A001/empty\tname",
                   0,
                   std::nullopt,
                   {{Format("xxh64"), "ef46db3751d8e999", "original", At("2025-03-14T09:30:15Z")}}};
  g.Files = {clip, empty};
  g.Dirs = {dirRecord{"A001",
                      At("2025-03-14T07:00:00Z"),
                      {{Format("xxh64"), "11"}},
                      {},
                      At("2025-03-14T09:30:16Z")},
            dirRecord{"B002", At("2025-03-14T07:00:00Z"), {}, {}, At("2025-03-14T09:30:16Z")}};
  g.Refs = {{"sub/ascmhl/0001_sub_2025-03-14_093015Z.mhl", "c4abc"}};
  return g;
}

// Points to check against the sample: values are ordered c4, md5, xxh64; hash dates are cut to
// microseconds (.000001999 is written .000001); the clip's modification date loses its fraction;
// the empty file has no size; and the root structure gets an empty md5 element.
constexpr std::string_view kSampleText = R"(<?xml version="1.0" encoding="UTF-8"?>
<hashlist version="2.0" xmlns="urn:ASC:MHL:v2.0">
  <creatorinfo>
    <creationdate>2025-03-14T09:30:15+00:00</creationdate>
    <hostname>edit-bay-2</hostname>
    <tool version="1.2.3">Tallyvane</tool>
    <author>Ana &lt;DIT&gt;</author>
    <comment>day &#34;1&#34;</comment>
  </creatorinfo>
  <processinfo>
    <process>in-place</process>
    <roothash>
      <content>
        <md5 hashdate="2025-03-14T09:30:16.000001+00:00">aa</md5>
        <xxh64 hashdate="2025-03-14T09:30:16.000001+00:00">00000000000000aa</xxh64>
      </content>
      <structure>
        <md5 hashdate="2025-03-14T09:30:16.000001+00:00"></md5>
        <xxh64 hashdate="2025-03-14T09:30:16.000001+00:00">00000000000000bb</xxh64>
      </structure>
    </roothash>
    <ignore>
      <pattern>.DS_Store</pattern>
      <pattern>ascmhl</pattern>
      <pattern>*.tmp</pattern>
    </ignore>
  </processinfo>
  <hashes>
    <hash>
      <path size="1234" lastmodificationdate="2025-03-13T23:59:59+00:00">A001/clip &amp; take&#39;s.mov</path>
      <c4 action="failed" hashdate="2025-03-14T09:30:15.123456+00:00">c4x</c4>
      <md5 action="verified" hashdate="2025-03-14T09:30:15.000000+00:00">d41d8cd98f00b204e9800998ecf8427e</md5>
      <xxh64 action="original" hashdate="2025-03-14T09:30:15.500000+00:00">0123456789abcdef</xxh64>
    </hash>
    <hash>
      <path>A001/empty&#x9;name</path>
      <xxh64 action="original" hashdate="2025-03-14T09:30:15.000000+00:00">ef46db3751d8e999</xxh64>
    </hash>
    <directoryhash>
      <path lastmodificationdate="2025-03-14T07:00:00+00:00">A001</path>
      <content>
        <xxh64 hashdate="2025-03-14T09:30:16.000000+00:00">11</xxh64>
      </content>
      <structure>
        <xxh64 hashdate="2025-03-14T09:30:16.000000+00:00"></xxh64>
      </structure>
    </directoryhash>
  </hashes>
  <references>
    <hashlistreference>
      <path>sub/ascmhl/0001_sub_2025-03-14_093015Z.mhl</path>
      <c4>c4abc</c4>
    </hashlistreference>
  </references>
</hashlist>
)";

TEST(Marshal, WritesTheGenerationByteForByte) { EXPECT_EQ(marshal(Sample()), kSampleText); }

// Fifty extra files give many entry boundaries. A piece size of 1 spills after every entry, while
// twice the whole size leaves all text to the final emit.
TEST(Marshal, InPiecesGivesTheSameTextAndStopsAtAnError) {
  generation g = Sample();
  for (int i = 0; i < 50; ++i) g.Files.push_back(g.Files.front());
  const std::string whole = marshal(g);
  for (size_t piece : {size_t{1}, size_t{300}, size_t{4096}, whole.size() * 2}) {
    SCOPED_TRACE(piece);
    std::string joined;
    size_t pieces = 0;
    auto st = marshalTo(g, piece, [&](std::string_view text) {
      joined += text;
      ++pieces;
      return base::Status();
    });
    ASSERT_TRUE(st);
    EXPECT_EQ(joined, whole);
    // More than one piece is expected exactly when the piece size is below the text's length.
    EXPECT_EQ(pieces > 1, piece < whole.size());
  }
  size_t calls = 0;
  // The second emit fails. The count staying at 2 shows that no emit runs after the error and that
  // the error is returned as given.
  auto failed = marshalTo(g, 300, [&](std::string_view) {
    return ++calls == 2 ? base::Status(base::Fail("disk full")) : base::Status();
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "disk full");
  EXPECT_EQ(calls, 2u);
}

// A root with structure but no content writes no roothash, and a folder without content plus no
// files leaves out hashes. Empty author, location, comment, ignore list and references are left
// out as well, but the host name is written even when empty.
TEST(Marshal, LeavesOutEmptyParts) {
  generation g;
  g.Created = At("2025-01-02T03:04:05Z");
  g.Tool = "Tallyvane";
  g.Version = "1";
  g.Process = "transfer";
  g.Root = dirRecord{".", At("2025-01-02T03:04:05Z"), {}, {{Format("md5"), "x"}}, {}};
  g.Dirs = {dirRecord{"a", At("2025-01-02T03:04:05Z"), {}, {}, {}}};
  EXPECT_EQ(marshal(g), R"(<?xml version="1.0" encoding="UTF-8"?>
<hashlist version="2.0" xmlns="urn:ASC:MHL:v2.0">
  <creatorinfo>
    <creationdate>2025-01-02T03:04:05+00:00</creationdate>
    <hostname></hostname>
    <tool version="1">Tallyvane</tool>
  </creatorinfo>
  <processinfo>
    <process>transfer</process>
  </processinfo>
</hashlist>
)");
}

// Entries keep the given order, and paths are escaped like any other text.
TEST(Marshal, WritesTheChain) {
  std::vector<chainEntry> entries = {{1, "0001_a_2025-01-01_000000Z.mhl", "c4one"},
                                     {2, "0002_a.mhl", "c4two"},
                                     {3, "0003_a&b.mhl", "c4three"}};
  EXPECT_EQ(marshalChain(entries), R"(<?xml version="1.0" encoding="UTF-8"?>
<ascmhldirectory xmlns="urn:ASC:MHL:DIRECTORY:v2.0">
  <hashlist sequencenr="1">
    <path>0001_a_2025-01-01_000000Z.mhl</path>
    <c4>c4one</c4>
  </hashlist>
  <hashlist sequencenr="2">
    <path>0002_a.mhl</path>
    <c4>c4two</c4>
  </hashlist>
  <hashlist sequencenr="3">
    <path>0003_a&amp;b.mhl</path>
    <c4>c4three</c4>
  </hashlist>
</ascmhldirectory>
)");
}

// The bell control and the stray 0xff byte each become the three UTF-8 bytes of U+FFFD, while
// valid multi-byte text passes unchanged.
TEST(Esc, EscapesMarkupControlsAndInvalidText) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"a&b<c>d'e\"f", "a&amp;b&lt;c&gt;d&#39;e&#34;f"},
      {"tab\there\nlf\rcr", "tab&#x9;here&#xA;lf&#xD;cr"},
      {"bell\x07", "bell\xef\xbf\xbd"},
      {"bad\xff", "bad\xef\xbf\xbd"},
      {"caf\xc3\xa9 \xf0\x9f\x8e\xac", "caf\xc3\xa9 \xf0\x9f\x8e\xac"},
      {"\xef\xbf\xbe", "\xef\xbf\xbd"},  // U+FFFE is outside XML 1.0
  };
  for (const Case& c : cases) EXPECT_EQ(esc(c.in), c.want) << c.in;
}

TEST(Times, AreWrittenInUtcWithTheTwoForms) {
  // 09:30:15.1234567 in a zone two hours ahead of UTC.
  SysTime t = At("2025-03-14T09:30:15.1234567+02:00");
  EXPECT_EQ(isoSeconds(t), "2025-03-14T07:30:15+00:00");
  EXPECT_EQ(isoMicro(t), "2025-03-14T07:30:15.123456+00:00");
  // The zone offset takes this time back across midnight, and the seven 9s are cut to six rather
  // than rounded up.
  EXPECT_EQ(isoMicro(At("2025-03-14T00:30:00.9999999+02:00")), "2025-03-13T22:30:00.999999+00:00");
}

// The bare copy leaves out every optional block but sets Location, so the schema also checks the
// minimal document with that element.
TEST(Marshal, OutputValidatesAgainstThePublishedSchemas) {
  testing_support::ExpectValidAgainstSchema(marshal(Sample()), "ASCMHL.xsd");
  generation bare = Sample();
  bare.Files.clear();
  bare.Dirs.clear();
  bare.Refs.clear();
  bare.Root.reset();
  bare.Ignore.clear();
  bare.Author.clear();
  bare.Location = "Stage 5";
  testing_support::ExpectValidAgainstSchema(marshal(bare), "ASCMHL.xsd");
  testing_support::ExpectValidAgainstSchema(
      marshalChain({{1, "0001_a.mhl", "c4one"}, {12, "0012_a.mhl", "c4x"}}), "ASCMHLDirectory.xsd");
}

}  // namespace
}  // namespace tallyvane::mhl
