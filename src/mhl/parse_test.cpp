/*
 * Tests the XML readers. parseHashList is checked three ways: against what marshal writes for a
 * generation, against hand-written documents with prefixes, CDATA, character references and
 * unknown children, and against malformed or unsupported inputs whose error messages must begin
 * with a given text. parseChain is read back from marshalChain output and checked for its two
 * kinds of failure. dirValues is checked for its exact-name, first-wins and trimming rules, and
 * parseXMLDocument for a tree nested 400,000 levels deep.
 */
#include "mhl/parse.h"

#include <gtest/gtest.h>

#include <string>

#include "mhl/generation.h"
#include "mhl/test_support.h"

namespace tallyvane::mhl {
namespace {

using testing_support::At;

// The default declaration is UTF-8 XML 1.0; callers pass another one, or an empty one, to probe
// the header checks.
std::string Doc(std::string_view body,
                std::string_view decl = R"(<?xml version="1.0" encoding="UTF-8"?>)") {
  return std::string(decl) + "\n" + std::string(body);
}

TEST(ParseHashList, ReadsWhatMarshalWrites) {
  generation g = testing_support::Made("2025-03-14T09:30:15Z", "host & co", "1.0", "transfer",
                                       {"*.tmp", " lead", "a\tb"});
  g.Root = dirRecord{".",
                     At("2025-03-14T09:30:15Z"),
                     {{Format("md5"), "aa"}},
                     {{Format("md5"), "bb"}},
                     At("2025-03-14T09:30:15Z")};
  g.Files = {fileRecord{"a/<b>.mov",
                        5,
                        At("2025-03-14T09:30:15Z"),
                        {{Format("md5"), "cc", "verified", At("2025-03-14T09:30:15Z")},
                         {Format("xxh64"), "dd", "original", At("2025-03-14T09:30:15Z")}}}};
  g.Dirs = {dirRecord{"a",
                      At("2025-03-14T09:30:15Z"),
                      {{Format("md5"), "ee"}},
                      {{Format("md5"), "ff"}},
                      At("2025-03-14T09:30:15Z")}};
  g.Refs = {{"sub/ascmhl/0001_x.mhl", "c4ref"}};

  // Writes the generation with marshal and reads it back. The expectations show how the written
  // text differs from the inputs: "Z" becomes "+00:00", the hash date gains six fractional digits,
  // and "&" and "<b>" survive escaping.
  auto h = parseHashList(marshal(g));
  ASSERT_TRUE(h) << h.error().Message();
  EXPECT_EQ(h->Version, "2.0");
  EXPECT_EQ(h->Creator.CreationDate, "2025-03-14T09:30:15+00:00");
  EXPECT_EQ(h->Creator.HostName, "host & co");
  EXPECT_EQ(h->Creator.Tool, "Tallyvane");
  EXPECT_EQ(h->Process.Process, "transfer");
  // Patterns with a leading blank or a tab come back unchanged, so no trimming is applied to them.
  EXPECT_EQ(h->Process.IgnorePatterns, g.Ignore);
  ASSERT_TRUE(h->Process.RootHash);
  EXPECT_EQ(dirValues(h->Process.RootHash->Content.Values).at(Format("md5")), "aa");
  EXPECT_EQ(dirValues(h->Process.RootHash->Structure.Values).at(Format("md5")), "bb");
  ASSERT_EQ(h->Files.size(), 1u);
  EXPECT_EQ(h->Files[0].Path.Value, "a/<b>.mov");
  EXPECT_EQ(h->Files[0].Path.Size, "5");
  EXPECT_EQ(h->Files[0].Path.LastMod, "2025-03-14T09:30:15+00:00");
  ASSERT_EQ(h->Files[0].Values.size(), 2u);
  EXPECT_EQ(h->Files[0].Values[0].XMLName, "md5");
  EXPECT_EQ(h->Files[0].Values[0].Action, "verified");
  EXPECT_EQ(h->Files[0].Values[0].HashDate, "2025-03-14T09:30:15.000000+00:00");
  EXPECT_EQ(h->Files[0].Values[0].Value, "cc");
  ASSERT_EQ(h->Dirs.size(), 1u);
  EXPECT_EQ(h->Dirs[0].Path.Value, "a");
  EXPECT_EQ(dirValues(h->Dirs[0].Structure.Values).at(Format("md5")), "ff");
  ASSERT_EQ(h->References.size(), 1u);
  EXPECT_EQ(h->References[0].Path, "sub/ascmhl/0001_x.mhl");
  EXPECT_EQ(h->References[0].C4, "c4ref");
}

TEST(ParseHashList, MapsByLocalNamesAndKeepsOtherChildrenAsValues) {
  // The "m:" prefix does not matter because fields are mapped by local names. Unknown elements,
  // inside a hash or at the top level, do not stop the read.
  auto h = parseHashList(Doc(R"(<m:hashlist xmlns:m="urn:ASC:MHL:v2.0" version=" 2.0 ">
  <m:hashes>
    <m:hash>
      <m:path size="3">x<![CDATA[<y>]]>&#x41;&amp;</m:path>
      <m:previousPath>old</m:previousPath>
      <m:metadata><anything/></m:metadata>
      <m:MD5 action="original">AB</m:MD5>
      <m:unknown>zz</m:unknown>
    </m:hash>
  </m:hashes>
  <extra><deep/></extra>
</m:hashlist>)"));
  ASSERT_TRUE(h) << h.error().Message();
  // The version is kept as written, blanks included, and still passes the 2.x check.
  EXPECT_EQ(h->Version, " 2.0 ");
  ASSERT_EQ(h->Files.size(), 1u);
  const xmlFileHash& f = h->Files[0];
  // Plain text, the CDATA "<y>", "&#x41;" ("A") and "&amp;" ("&") join into "x<y>A&".
  EXPECT_EQ(f.Path.Value, "x<y>A&");
  EXPECT_EQ(f.PreviousPath, "old");
  EXPECT_TRUE(f.HasMetadata);
  // The metadata element only sets HasMetadata. "MD5" and "unknown" are both kept as values under
  // their local names, case as written.
  ASSERT_EQ(f.Values.size(), 2u);
  EXPECT_EQ(f.Values[0].XMLName, "MD5");
  EXPECT_EQ(f.Values[1].XMLName, "unknown");
  // The document has no root hash element, so RootHash stays empty.
  EXPECT_FALSE(h->Process.RootHash);
}

// Each case must fail, and only the start of its message is compared, so the tail of a syntax
// error may vary. The DOCTYPE case declares an external entity: because entities are never
// expanded, "&e;" is reported as an invalid reference and nothing is fetched.
TEST(ParseHashList, RejectsWhatItCannotRead) {
  struct Case {
    std::string doc;
    std::string want;
  } cases[] = {
      {Doc(R"(<hashlist version="2"></hashlist>)"), R"(unsupported ASC MHL version "2")"},
      {Doc(R"(<hashlist version="1.1"></hashlist>)"), R"(unsupported ASC MHL version "1.1")"},
      {Doc(R"(<hashlist></hashlist>)"), R"(unsupported ASC MHL version "")"},
      {Doc(R"(<ascmhldirectory/>)"),
       "not a readable ASC MHL file: expected element type <hashlist> but have <ascmhldirectory>"},
      {Doc(R"(<hashlist version="2.0">)"),
       "not a readable ASC MHL file: XML syntax error on line 2: "},
      {Doc(R"(<hashlist version="2.0"/>)", R"(<?xml version="1.0" encoding="ISO-8859-1"?>)"),
       "not a readable ASC MHL file: xml: encoding \"ISO-8859-1\" declared but only UTF-8 is "
       "supported"},
      {Doc(R"(<hashlist version="2.0"/>)", R"(<?xml version="1.1" encoding="UTF-8"?>)"),
       "not a readable ASC MHL file: xml: unsupported version \"1.1\"; only version 1.0 is "
       "supported"},
      {Doc("<hashlist version=\"2.0\">\n<x>\xff</x></hashlist>"),
       "not a readable ASC MHL file: XML syntax error on line 3: invalid UTF-8"},
      {Doc("<hashlist version=\"2.0\">\x01</hashlist>"),
       "not a readable ASC MHL file: XML syntax error on line 2: illegal character code U+0001"},
      {Doc("<!DOCTYPE hashlist [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>\n"
           "<hashlist version=\"2.0\"><x>&e;</x></hashlist>"),
       "not a readable ASC MHL file: XML syntax error on line 3: invalid character entity &e;"},
      {Doc(R"(<hashlist version="2.0" a="&#0;"/>)"),
       "not a readable ASC MHL file: XML syntax error on line 2: invalid character entity &#0;"},
      {Doc(R"(<hashlist version="2.0"/><hashlist version="2.0"/>)"),
       "not a readable ASC MHL file: XML syntax error on line 2: more than one root element"},
      {"", "not a readable ASC MHL file: XML syntax error on line 1: "},
  };
  for (const Case& c : cases) {
    auto h = parseHashList(c.doc);
    ASSERT_FALSE(h) << c.doc;
    EXPECT_TRUE(h.error().Message().starts_with(c.want)) << h.error().Message();
  }
}

// The encoding name matches in any case, and the encoding attribute or the whole declaration may
// be missing; version "2.1" is accepted.
TEST(ParseHashList, AcceptsUtf8DeclaredInAnyCaseAndVersionTwoPointAnything) {
  for (std::string_view decl :
       {R"(<?xml version="1.0" encoding="utf-8"?>)", R"(<?xml version="1.0"?>)", ""}) {
    EXPECT_TRUE(parseHashList(Doc(R"(<hashlist version="2.1"/>)", decl))) << decl;
  }
  // A document type declaration is skipped, never expanded.
  auto h =
      parseHashList(Doc("<!DOCTYPE hashlist [<!ENTITY e \"boom\">]><hashlist version=\"2.0\">"
                        "<processinfo><process>in-place</process></processinfo></hashlist>"));
  ASSERT_TRUE(h) << h.error().Message();
  EXPECT_EQ(h->Process.Process, "in-place");
}

TEST(ParseChain, ReadsEntriesAndReportsDamage) {
  std::vector<chainEntry> entries = {
      {1, "0001_a.mhl", "c4one"}, {2, "0002_&.mhl", "c4two"}, {3, "0003_a.mhl", "c4three"}};
  // Sequence comes back as decimal text ("1", "2", "3"), and the "&" in a path survives the round
  // trip.
  auto chain = parseChain(marshalChain(entries));
  ASSERT_TRUE(chain) << chain.error().Message();
  ASSERT_EQ(chain->Lists.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(chain->Lists[i].Sequence, std::to_string(i + 1));
    EXPECT_EQ(chain->Lists[i].Path, entries[i].Path);
    EXPECT_EQ(chain->Lists[i].C4, entries[i].C4);
  }
  // Unclosed elements give a syntax error under the chain prefix, while a well-formed document
  // with the wrong root gives the exact message below.
  auto bad = parseChain("<ascmhldirectory><hashlist>");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("cannot read ascmhl_chain.xml: XML syntax error"))
      << bad.error().Message();
  auto wrong = parseChain(R"(<hashlist version="2.0"/>)");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Message(),
            "cannot read ascmhl_chain.xml: expected element type <ascmhldirectory> but have "
            "<hashlist>");
}

TEST(DirValues, TakesExactFormatNamesFirstValueWins) {
  // Only the first "md5" and the "xxh64" remain. "MD5" differs in case and "sha-1" is not taken as
  // an exact format name, the later "md5" loses to the first, and " first " and "\nx\n" are
  // trimmed.
  std::vector<xmlValue> values = {{"md5", "", "", " first "},
                                  {"MD5", "", "", "upper"},
                                  {"md5", "", "", "second"},
                                  {"sha-1", "", "", "alias"},
                                  {"xxh64", "", "", "\nx\n"}};
  auto m = dirValues(values);
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.at(Format("md5")), "first");
  EXPECT_EQ(m.at(Format("xxh64")), "x");
  EXPECT_TRUE(dirValues({}).empty());
}

}  // namespace
}  // namespace tallyvane::mhl

namespace tallyvane::mhl {
namespace {

// A UTF-8 byte order mark before the declaration is accepted, and a comment inside the path text
// is dropped, joining "a" and "b".
TEST(ParseHashList, AcceptsAByteOrderMarkAndCommentsInsideText) {
  auto h = parseHashList(
      "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist version=\"2.0\">"
      "<hashes><hash><path>a<!-- note -->b</path></hash></hashes></hashlist>\n");
  ASSERT_TRUE(h) << h.error().Message();
  ASSERT_EQ(h->Files.size(), 1u);
  EXPECT_EQ(h->Files[0].Path.Value, "ab");
}

TEST(ParseXMLDocument, SurvivesNestingFarDeeperThanTheStack) {
  constexpr int kDepth = 400'000;
  std::string doc = "<hashlist>";
  for (int i = 0; i < kDepth; ++i) doc += "<a>";
  for (int i = 0; i < kDepth; ++i) doc += "</a>";
  doc += "</hashlist>";
  {
    // The walk down first children must count exactly kDepth levels below the root. The inner
    // block ends here so the tree's non-recursive destructor runs on its own before the next read.
    auto root = parseXMLDocument(doc);
    ASSERT_TRUE(root.has_value()) << root.error().Message();
    const xmlElement* e = &*root;
    int depth = 0;
    while (!e->Children.empty()) {
      e = &e->Children.front();
      ++depth;
    }
    EXPECT_EQ(depth, kDepth);
  }  // the tree is destroyed here
  // The same document read as a hash list fails only on its missing version attribute, not on its
  // depth.
  auto list = parseHashList(doc);
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().Message(), "unsupported ASC MHL version \"\"");
}

}  // namespace
}  // namespace tallyvane::mhl
