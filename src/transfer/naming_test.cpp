/*
 * Tests template expansion, the presets, name cleanup and the choice of a free folder name.
 * BuildFolderNameTest cases go through the Build helper, which turns failures into "error: " text
 * so one table can hold both outcomes. ResolveTest builds a source card A002 with two clips and
 * one destination in a temporary folder, and passes the source's walk as the match test, so each
 * case only adds what sits on the destination. The JSON test checks key order and which fields are
 * omitted.
 */
#include "transfer/naming.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "base/testing.h"
#include "transfer/walk.h"

namespace tallyvane::transfer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 21 November 2026, 14:05:09 at UTC+01:00.
ZonedTime ShootDay() {
  auto t = base::ParseRFC3339("2026-11-21T14:05:09+01:00");
  // The offset is given apart from the parsed instant. With +1h, {time} gives 140509 and {date}
  // gives the 21st.
  return {*t, 1h};
}

std::string Build(std::string_view tmpl, std::string_view label = "A002_CARD",
                  std::string_view reel = "R001", std::string_view card = "A002", int counter = 7) {
  auto name = BuildFolderName(tmpl, ShootDay(), label, reel, card, counter);
  // Prefixing errors lets the case tables compare successes and failures as plain strings.
  return name ? *name : "error: " + name.error().Message();
}

TEST(BuildFolderNameTest, ReplacesEveryToken) {
  struct Case {
    const char* tmpl;
    const char* want;
  };
  // Traces: in "{{reel}}" the first brace starts no token, "{reel}" expands and the last brace
  // stays text, giving "{R001}". "{counter:}" has no digits, so it stays text, and the cleanup
  // turns its colon into "_" as it does in "A/B:C". "{Label}" has an uppercase letter and stays
  // text. The long zero-padded width reads as 4.
  const Case cases[] = {
      {"{date}", "2026-11-21"},
      {"{yyyymmdd}", "20261121"},
      {"{yymmdd}", "261121"},
      {"{time}", "140509"},
      {"{label}", "A002_CARD"},
      {"{reel}", "R001"},
      {"{card}", "A002"},
      {"{counter}", "07"},
      {"{counter:1}", "7"},
      {"{counter:3}", "007"},
      {"{counter:6}", "000007"},
      {"{counter:03}", "007"},
      {"{counter:0000000000000000000000004}", "0007"},
      {"{date}_{reel}_{card}_{counter:4}", "2026-11-21_R001_A002_0007"},
      {"Day {yymmdd} {time}", "Day 261121 140509"},
      {"{{reel}}", "{R001}"},
      {"{reel", "{reel"},
      {"{Label}_{reel}", "{Label}_R001"},
      {"{counter:}", "{counter_}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Build(c.tmpl), c.want) << c.tmpl;
}

TEST(BuildFolderNameTest, WritesTheDateInItsOwnTimeZone) {
  auto instant = base::ParseRFC3339("2026-11-21T23:30:00Z");
  ZonedTime tokyo{*instant, 9h};
  ZonedTime utc{*instant, 0s};
  // 23:30 UTC plus nine hours is 08:30 on the 22nd; at offset zero the same instant stays on the
  // 21st.
  EXPECT_EQ(*BuildFolderName("{date}_{time}", tokyo, "", "", "", 1), "2026-11-22_083000");
  EXPECT_EQ(*BuildFolderName("{date}_{time}", utc, "", "", "", 1), "2026-11-21_233000");
}

TEST(BuildFolderNameTest, LongCountersAreNotCut) {
  // The width is only a minimum, so 123 at the default width 2 and 1234567 at width 2 are printed
  // in full.
  EXPECT_EQ(Build("{counter}", "", "", "", 123), "123");
  EXPECT_EQ(Build("{counter:2}", "", "", "", 1234567), "1234567");
}

TEST(BuildFolderNameTest, PresetNamesInAnyCase) {
  EXPECT_EQ(Build("Date_Label"), "2026-11-21_A002_CARD");
  // Blanks are trimmed and the case is lowered before the text is compared with preset names.
  EXPECT_EQ(Build(" DATE_REEL_CARD "), "2026-11-21_R001_A002");
  EXPECT_EQ(Build("date_label_counter", "NO NAME"), "2026-11-21_NO NAME_07");
  EXPECT_EQ(Build(""), "A002_CARD");
  EXPECT_EQ(Build("Label"), "A002_CARD");
  EXPECT_EQ(Build("{date}_{label}", "NO NAME"), "2026-11-21_NO NAME");
}

TEST(BuildFolderNameTest, CollapsesAndTrimsSeparators) {
  // The empty reel leaves "2026-11-21__", which collapses to one "_" that is then trimmed off the
  // end.
  EXPECT_EQ(Build("{date}__{reel}", "", ""), "2026-11-21");
  EXPECT_EQ(Build("_{reel}_", "", "R1"), "R1");
  EXPECT_EQ(Build("{reel}...{card}", "", "R1", "C2"), "R1.C2");
  // Different separators side by side are not merged.
  EXPECT_EQ(Build("{reel}-_{card}", "", "R1", "C2"), "R1-_C2");
  EXPECT_EQ(Build("{label}", "A/B:C"), "A_B_C");
  EXPECT_EQ(Build("{label}", "line\nbreak"), "line_break");
  // The label's own blanks and trailing dot are trimmed too.
  EXPECT_EQ(Build("{label}", " card. "), "card");
}

TEST(BuildFolderNameTest, RefusesBadTokens) {
  struct Case {
    const char* tmpl;
    const char* want;
  };
  // "{counter:00}" loses all its zeros, leaving no digit and width 0. "{counter:07}" reads as 7.
  // The twenty nines have more than one significant digit and count as out of range without being
  // parsed.
  const Case cases[] = {
      {"{label:2}", "only {counter} takes a width, not {label:2}"},
      {"{date:10}", "only {counter} takes a width, not {date:10}"},
      {"{counter:0}", "{counter:0}: the counter width must be 1 to 6"},
      {"{counter:7}", "{counter:7}: the counter width must be 1 to 6"},
      {"{counter:00}", "{counter:00}: the counter width must be 1 to 6"},
      {"{counter:07}", "{counter:07}: the counter width must be 1 to 6"},
      {"{counter:99999999999999999999}",
       "{counter:99999999999999999999}: the counter width must be 1 to 6"},
      {"{roll}",
       "unknown token {roll}; use {date}, {yyyymmdd}, {yymmdd}, {time}, {label}, "
       "{reel}, {card} or {counter}"},
      // Every token is tried; the last failure is the one reported.
      {"{roll}_{label:1}_{reel}", "only {counter} takes a width, not {label:1}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Build(c.tmpl), std::string("error: ") + c.want) << c.tmpl;
}

TEST(BuildFolderNameTest, DateTokensNeedADate) {
  for (const char* tmpl : {"{date}", "{yyyymmdd}", "{yymmdd}", "{time}"}) {
    auto name = BuildFolderName(tmpl, std::nullopt, "A002", "", "", 1);
    ASSERT_FALSE(name.has_value());
    EXPECT_EQ(name.error().Message(), std::string(tmpl) + " needs a date");
  }
  // Without a date, only the date and time tokens fail.
  EXPECT_EQ(*BuildFolderName("{label}", std::nullopt, "A002", "", "", 1), "A002");
}

TEST(BuildFolderNameTest, RefusesEmptyAndReservedNames) {
  struct Case {
    const char* tmpl;
    const char* label;
    const char* resolved;
  };
  // "..." collapses to "." and "___" to "_", and each is trimmed to nothing. CON and lpt3.mov are
  // reserved names. The error quotes the resolved template, so the preset "label" shows as
  // "{label}".
  const Case cases[] = {
      {"{label}", "", "{label}"},         {"label", "CON", "{label}"},
      {"{label}", "lpt3.mov", "{label}"}, {"{reel}_{card}", "", "{reel}_{card}"},
      {"{label}", "...", "{label}"},      {"{label}", "___", "{label}"},
  };
  for (const Case& c : cases) {
    auto name = BuildFolderName(c.tmpl, ShootDay(), c.label, "", "", 1);
    ASSERT_FALSE(name.has_value()) << c.tmpl << " " << c.label;
    EXPECT_EQ(name.error().Message(),
              "the template " + base::Quote(c.resolved) +
                  " gives an empty or reserved folder name; fill in the label, reel or card");
  }
}

TEST(BuildFolderNameTest, CutsAt120CharactersWithoutSplittingOne) {
  std::string ascii(130, 'a');
  EXPECT_EQ(Build("{label}", ascii), std::string(120, 'a'));

  std::string wide;
  for (int i = 0; i < 130; ++i) wide += "\xc3\xa9";  // é, two bytes each
  std::string name = Build("{label}", wide);
  // 120 of the 130 two-byte letters are kept, 240 bytes in all, with no letter split.
  EXPECT_EQ(name.size(), 240u);
  EXPECT_TRUE(base::ValidUTF8(name));

  std::string mixed = std::string(119, 'b') + "\xe2\x82\xac" + "tail";  // € at place 120
  name = Build("{label}", mixed);
  // The three-byte € is the 120th code point, so it is kept whole and "tail" is dropped.
  EXPECT_EQ(name, std::string(119, 'b') + "\xe2\x82\xac");

  // The cut can leave a separator at the end; it is trimmed afterwards.
  std::string dotted = std::string(119, 'c') + ".rest";
  EXPECT_EQ(Build("{label}", dotted), std::string(119, 'c'));
}

TEST(PresetTest, FourPresetsInOrder) {
  std::vector<NamingPreset> presets = NamingPresets();
  ASSERT_EQ(presets.size(), 4u);
  EXPECT_EQ(presets[0].Name, "label");
  EXPECT_EQ(presets[0].Template, "{label}");
  EXPECT_EQ(presets[1].Name, "date_label");
  EXPECT_EQ(presets[1].Template, "{date}_{label}");
  EXPECT_EQ(presets[2].Name, "date_reel_card");
  EXPECT_EQ(presets[2].Template, "{date}_{reel}_{card}");
  EXPECT_EQ(presets[3].Name, "date_label_counter");
  EXPECT_EQ(presets[3].Template, "{date}_{label}_{counter}");
  EXPECT_EQ(presets[3].Description,
            "Date, label and a counter, for cards that share a generic label such as NO NAME, "
            "e.g. 2026-11-21_NO NAME_01");
  // Only the returned copy changes; the next call still gives the built-in template.
  presets[0].Template = "changed";
  EXPECT_EQ(NamingPresets()[0].Template, "{label}");
}

TEST(PresetTest, PresetTemplateAndCollapse) {
  EXPECT_EQ(presetTemplate(""), "{label}");
  EXPECT_EQ(presetTemplate("  "), "{label}");
  EXPECT_EQ(presetTemplate("DATE_LABEL"), "{date}_{label}");
  EXPECT_EQ(presetTemplate(" {reel} "), "{reel}");
  // Each run of one separator shrinks to a single character; the blanks in "d  e" are a run too.
  EXPECT_EQ(collapseSeparators("a__b--c..d  e"), "a_b-c.d e");
  EXPECT_EQ(collapseSeparators("-_a_-"), "a");
  // A mixed run such as "-_" is kept as it is.
  EXPECT_EQ(collapseSeparators("a-_b"), "a-_b");
}

// A card with two clips and a destination to name it on.
class ResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clip sizes, 10 and 3 bytes, are what a folder on the destination must match to be
    // continued.
    testing::WriteText(dir_ / "A002" / "CLIP" / "A002C001.MOV", "0123456789");
    testing::WriteText(dir_ / "A002" / "CLIP" / "A002C002.MOV", "abc");
    fs::create_directories(dest_);
    // The walk is kept as listing_; its matches serves as the folder test in Resolve.
    auto listing = walkSource(base::Context::Background(), dir_ / "A002");
    ASSERT_TRUE(listing.has_value());
    listing_ = std::move(*listing);
  }

  base::Result<FolderName> Resolve(std::string_view tmpl, std::string_view rule,
                                   const std::set<std::string>& taken = {}) {
    // Uses label "A002", only dest_, empty reel and card, the fixed shoot day, and counter 0,
    // which starts at 1.
    return resolveFolderName(
        "A002", {dest_}, taken, [&](const fs::path& p) { return listing_.matches(p); }, tmpl, "",
        "", ShootDay(), 0, rule);
  }

  testing::TempDir dir_;
  fs::path dest_ = dir_ / "dest";
  sourceListing listing_;
};

TEST_F(ResolveTest, FreeNameIsTakenAsIs) {
  auto folder = Resolve("label", "");
  ASSERT_TRUE(folder.has_value()) << folder.error().Message();
  EXPECT_EQ(folder->Name, "A002");
  EXPECT_EQ(folder->Counter, 0);
  EXPECT_TRUE(folder->Continued.empty());
}

TEST_F(ResolveTest, NameTakenByOtherMaterialMovesToTheNextCounter) {
  // other.mov is not part of the source, so the existing A002 holds other material.
  testing::WriteText(dest_ / "A002" / "other.mov", "other card");
  auto folder = Resolve("label", "next-counter");
  ASSERT_TRUE(folder.has_value()) << folder.error().Message();
  // The template has no counter token, so the second try appends "_02" and Counter is 2.
  EXPECT_EQ(folder->Name, "A002_02");
  EXPECT_EQ(folder->Counter, 2);

  testing::WriteText(dest_ / "A002_02" / "x", "");
  // With A002_02 taken as well, the empty rule acts as next-counter and the third try gives
  // A002_03.
  folder = Resolve("label", "");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->Name, "A002_03");
  EXPECT_EQ(folder->Counter, 3);
}

TEST_F(ResolveTest, TemplateCounterCountsUp) {
  testing::WriteText(dest_ / "2026-11-21_A002_01" / "other.mov", "x");
  // Counter 0 starts at 1, "_01" is taken, so the second try uses 2.
  auto folder = Resolve("date_label_counter", "");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->Name, "2026-11-21_A002_02");
  EXPECT_EQ(folder->Counter, 2);
}

TEST_F(ResolveTest, FailRuleRefusesWithNameConflictError) {
  testing::WriteText(dest_ / "A002" / "other.mov", "other card");
  auto folder = Resolve("label", "fail");
  ASSERT_FALSE(folder.has_value());
  const NameConflictError* conflict = folder.error().As<NameConflictError>();
  ASSERT_NE(conflict, nullptr);
  EXPECT_EQ(conflict->Name, "A002");
  // Destinations lists each root where the name conflicts.
  EXPECT_EQ(conflict->Destinations, std::vector<std::string>{dest_.string()});
  EXPECT_EQ(folder.error().Message(),
            "a folder named \"A002\" already exists in " + dest_.string() +
                " and holds files from a different source; Tallyvane will not merge into it. "
                "Change the reel or card name, or the naming template");
}

TEST_F(ResolveTest, AFileOrLinkOfThatNameIsAConflict) {
  // A plain file of that name conflicts, because only a folder can be continued.
  testing::WriteText(dest_ / "A002", "a file");
  auto folder = Resolve("label", "fail");
  ASSERT_FALSE(folder.has_value());
  EXPECT_NE(folder.error().As<NameConflictError>(), nullptr);

  fs::remove(dest_ / "A002");
  // Even a link to the source folder itself conflicts, since it is not followed.
  fs::create_directory_symlink(dir_ / "A002", dest_ / "A002");
  folder = Resolve("label", "fail");
  ASSERT_FALSE(folder.has_value());
  EXPECT_NE(folder.error().As<NameConflictError>(), nullptr);
}

TEST_F(ResolveTest, ContinuesIntoAFolderWithPartOfTheSameSource) {
  // Same relative path in other letter case and the same size, plus the
  // folder's ASC MHL history and a leftover partial file.
  testing::WriteText(dest_ / "A002" / "clip" / "a002c001.mov", "0123456789");
  testing::WriteText(dest_ / "A002" / "ascmhl" / "0001_A002.mhl", "<hashlist/>");
  testing::WriteText(dest_ / "A002" / "CLIP" / "A002C002.MOV.tallyvane-partial", "ab");
  auto folder = Resolve("label", "fail");
  ASSERT_TRUE(folder.has_value()) << folder.error().Message();
  EXPECT_EQ(folder->Name, "A002");
  EXPECT_EQ(folder->Counter, 0);
  EXPECT_EQ(folder->Continued, std::vector<std::string>{dest_.string()});
}

TEST_F(ResolveTest, EmptyFolderOfThatNameIsContinued) {
  // An empty folder holds nothing from another source, so it is continued.
  fs::create_directories(dest_ / "A002");
  auto folder = Resolve("label", "fail");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->Continued, std::vector<std::string>{dest_.string()});
}

TEST_F(ResolveTest, SameNameWithAnotherSizeIsNotContinued) {
  // 9 bytes against the source's 10 is not the same file, so the name moves on.
  testing::WriteText(dest_ / "A002" / "CLIP" / "A002C001.MOV", "012345678");
  auto folder = Resolve("label", "");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->Name, "A002_02");
  EXPECT_TRUE(folder->Continued.empty());
}

TEST_F(ResolveTest, AnAscmhlFolderDeeperDownIsCompared) {
  // Unlike the ascmhl folder at the top of A002 in the test above, one inside CLIP does not match
  // the source, so the name moves on.
  testing::WriteText(dest_ / "A002" / "CLIP" / "ascmhl" / "x.mhl", "x");
  auto folder = Resolve("label", "");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->Name, "A002_02");
}

TEST_F(ResolveTest, NameTakenInThisJob) {
  // A name already given in this job moves to the next counter even though the destination is
  // free.
  auto folder = Resolve("label", "", {"A002"});
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->Name, "A002_02");

  folder = Resolve("label", "fail", {"A002"});
  ASSERT_FALSE(folder.has_value());
  const NameConflictError* conflict = folder.error().As<NameConflictError>();
  ASSERT_NE(conflict, nullptr);
  // The conflict is reported against the job rather than a destination root.
  EXPECT_EQ(conflict->Destinations,
            std::vector<std::string>{"this job (another source has the same name)"});
}

TEST_F(ResolveTest, NamesDifferingOnlyInCaseAreNotTheSame) {
  // "a002" does not block "A002", because taken names are compared exactly.
  auto folder = Resolve("label", "fail", {"a002"});
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->Name, "A002");
}

TEST_F(ResolveTest, GivesUpAfter999Tries) {
  std::set<std::string> taken = {"A002"};
  // Together with "A002", these are 999 names, one for every try: A002, then A002_02 to A002_999.
  for (int i = 2; i <= 999; ++i) taken.insert(fmt::format("A002_{:02d}", i));
  auto folder = Resolve("label", "", taken);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().Message(), "no free folder name was found after 999 counter values");
  // Freeing the last name lets the 999th try succeed.
  taken.erase("A002_999");
  folder = Resolve("label", "", taken);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->Name, "A002_999");
}

TEST_F(ResolveTest, UnknownRuleAndBuildErrors) {
  auto folder = Resolve("label", "skip");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().Message(), "unknown naming conflict rule \"skip\"");
  // Rule names must match exactly in case.
  folder = Resolve("label", "Fail");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().Message(), "unknown naming conflict rule \"Fail\"");
  folder = Resolve("{bogus}", "");
  ASSERT_FALSE(folder.has_value());
  // A template error from BuildFolderName ends resolution at once.
  EXPECT_TRUE(folder.error().Message().starts_with("unknown token {bogus}"));
}

TEST_F(ResolveTest, CounterStartsWhereAsked) {
  // Counter 41 at width 3 gives "A002_041". The reel " R " is unused by this template, and a null
  // `matches` is allowed.
  auto folder = resolveFolderName("A002", {dest_}, {}, nullptr, "{label}_{counter:3}", " R ", "",
                                  ShootDay(), 41, "");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->Name, "A002_041");
  EXPECT_EQ(folder->Counter, 41);
  folder = resolveFolderName("A002", {dest_}, {}, nullptr, "{label}_{counter}", "", "", ShootDay(),
                             -5, "");
  ASSERT_TRUE(folder.has_value());
  // A counter of -5 starts at 1.
  EXPECT_EQ(folder->Counter, 1);
}

TEST_F(ResolveTest, ReelAndCardAreTrimmed) {
  auto folder = resolveFolderName("A002", {dest_}, {}, nullptr, "date_reel_card", "  R001 ",
                                  "\tA002\n", ShootDay(), 0, "");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->Name, "2026-11-21_R001_A002");
}

TEST_F(ResolveTest, NoDateMeansToday) {
  ZonedTime before = LocalNow();
  auto folder =
      resolveFolderName("A002", {}, {}, nullptr, "{yyyymmdd}", "", "", std::nullopt, 0, "");
  ZonedTime after = LocalNow();
  ASSERT_TRUE(folder.has_value());
  // Midnight may pass between the two readings, so the name may carry either date.
  EXPECT_TRUE(folder->Name == *BuildFolderName("{yyyymmdd}", before, "", "", "", 0) ||
              folder->Name == *BuildFolderName("{yyyymmdd}", after, "", "", "", 0));
}

TEST_F(ResolveTest, ResolveFolderNamePreviewsWithAndWithoutDestinations) {
  testing::WriteText(dest_ / "A002" / "other.mov", "other card");
  Naming naming{.Template = "label", .Date = ShootDay(), .OnConflict = "fail"};
  auto wanted =
      ResolveFolderName(base::Context::Background(), (dir_ / "A002").string(), {}, naming);
  ASSERT_TRUE(wanted.has_value()) << wanted.error().Message();
  EXPECT_EQ(wanted->Source, (dir_ / "A002").string());
  // With no destinations, the wanted name comes back even though dest_ already holds an A002 of
  // other material.
  EXPECT_EQ(wanted->Name, "A002");

  // The source with a leading blank and dest_ with a trailing slash still reach the conflicting
  // folder.
  auto onDest = ResolveFolderName(base::Context::Background(), " " + (dir_ / "A002").string(),
                                  {dest_.string() + "/"}, naming);
  ASSERT_FALSE(onDest.has_value());
  EXPECT_NE(onDest.error().As<NameConflictError>(), nullptr);
}

TEST_F(ResolveTest, FileSourceKeepsItsName) {
  // This template would fail for a folder source; a file source never gets to naming.
  Naming naming{.Template = "{bogus}"};
  auto folder = ResolveFolderName(base::Context::Background(),
                                  (dir_ / "A002" / "CLIP" / "A002C001.MOV").string(),
                                  {dest_.string()}, naming);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->Name, "A002C001.MOV");
  EXPECT_EQ(folder->Counter, 0);
}

TEST_F(ResolveTest, MissingSourceFails) {
  auto folder =
      ResolveFolderName(base::Context::Background(), (dir_ / "nope").string(), {}, Naming{});
  ASSERT_FALSE(folder.has_value());
  // The error is the one met while walking the missing source.
  EXPECT_EQ(folder.error().Message(),
            "lstat " + (dir_ / "nope").string() + ": no such file or directory");
}

TEST(NamingJsonTest, WritesTheKeysInOrder) {
  base::JsonWriter w;
  WriteJson(w, Naming{.Template = "label"});
  // Only the template and the date are written, and the missing date appears as the zero time.
  EXPECT_EQ(w.str(), R"({"template":"label","date":"0001-01-01T00:00:00Z"})");

  base::JsonWriter full;
  WriteJson(full, Naming{"{reel}", "R1", "C1", ShootDay(), 3, "fail"});
  EXPECT_EQ(full.str(),
            R"({"template":"{reel}","reel":"R1","card":"C1","date":"2026-11-21T14:05:09+01:00",)"
            R"("counter":3,"onConflict":"fail"})");

  base::JsonWriter folder;
  // A nonzero counter and a non-empty continued list are both written.
  WriteJson(folder, FolderName{"/src/A002", "A002_02", 2, {"/d1"}});
  EXPECT_EQ(folder.str(),
            R"({"source":"/src/A002","name":"A002_02","counter":2,"continued":["/d1"]})");
}

}  // namespace
}  // namespace tallyvane::transfer
