/*
 * Checks that each enumeration's text (and, for classes, the label and acceptability) reads back
 * through its parser, and that records written with CompactJson keep exact keys and order and
 * decode to equal values. It also checks that near-miss or unknown texts fail, with the decoders'
 * exact error sentences. The case tables restate the source tables row by row, so a changed text
 * or a reordered row shows up here.
 */
#include "archive/records.h"

#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyvane::archive {
namespace {

using nlohmann::json;

TEST(RecordTexts, EveryClassHasOneTextThatReadsBack) {
  struct Case {
    Class c;
    const char* text;
    const char* label;
    bool acceptable;
  } cases[] = {
      {Class::None, "", "", false},
      {Class::Unchanged, "unchanged", "unchanged", false},
      {Class::Changed, "changed", "changed", true},
      {Class::PossiblyCorrupted, "possibly_corrupted", "possibly corrupted", true},
      {Class::Missing, "missing", "missing", true},
      {Class::New, "new", "new", true},
      {Class::Moved, "moved", "moved or renamed", true},
      {Class::Unreadable, "unreadable", "could not be read", false},
      {Class::OnlineOnly, "online_only", "online only, not checked", false},
      {Class::Link, "link", "link, not followed", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(c.c), c.text);
    EXPECT_EQ(ParseClass(c.text), c.c) << c.text;
    EXPECT_EQ(Label(c.c), c.label) << c.text;
    EXPECT_EQ(Acceptable(c.c), c.acceptable) << c.text;
    // None is left out of the JSON round trip; its text, label and acceptability are still checked
    // above.
    if (c.c == Class::None) continue;
    Finding f;
    f.Class = c.c;
    f.Path = "a.mov";
    const std::string line = CompactJson(f);
    // The expected line holds only class, path and the always-present empty detail, so every zero
    // or empty optional field must be omitted.
    EXPECT_EQ(line, fmt::format(R"({{"class":"{}","path":"a.mov","detail":""}})", c.text));
    EXPECT_EQ(DecodeFinding(json::parse(line)).value(), f) << line;
  }
  // Each near miss differs by case, a leading space, a hyphen, the shown label or a plural, so any
  // loosening of the exact comparison fails here.
  for (const char* other : {"Changed", " changed", "possibly-corrupted", "possibly corrupted",
                            "links", "online only", "unknown"}) {
    EXPECT_EQ(ParseClass(other), std::nullopt) << other;
  }
}

TEST(RecordTexts, EveryVerdictHasOneTextThatReadsBack) {
  const std::pair<Verdict, const char*> cases[] = {
      {Verdict::None, ""},
      {Verdict::Clean, "clean"},
      {Verdict::Findings, "findings"},
      {Verdict::Incomplete, "incomplete"},
      {Verdict::NotAvailable, "not_available"},
  };
  for (const auto& [verdict, text] : cases) {
    EXPECT_EQ(Text(verdict), text);
    EXPECT_EQ(ParseVerdict(text), verdict) << text;
    CheckSummary s;
    s.ID = "20260305T090000-abcdef";
    s.Verdict = verdict;
    const std::string line = CompactJson(s);
    // Searching for verdict directly followed by complete checks that the two keys are adjacent
    // and in writer order, without spelling out the whole summary.
    EXPECT_NE(line.find(fmt::format(R"("verdict":"{}","complete")", text)), std::string::npos)
        << line;
    EXPECT_EQ(DecodeCheckSummary(json::parse(line)).value(), s) << line;
  }
  for (const char* other : {"Clean", "not available", "not-available", "finding", "ok"}) {
    EXPECT_EQ(ParseVerdict(other), std::nullopt) << other;
  }
}

TEST(RecordTexts, EveryRecordKindHasOneTextThatReadsBack) {
  const std::tuple<RecordKind, const char*, bool> cases[] = {
      {RecordKind::None, "", false},
      {RecordKind::CheckStarted, "check_started", false},
      {RecordKind::CheckFinished, "check_finished", false},
      {RecordKind::MHLGeneration, "mhl_generation", false},
      {RecordKind::BaselineCreated, "baseline_created", false},
      {RecordKind::Accept, "accept", true},
      {RecordKind::AcceptFolder, "accept_folder", true},
      {RecordKind::AcceptMove, "accept_move", true},
      {RecordKind::Unwatch, "unwatch", true},
      {RecordKind::Exclude, "exclude", false},
      {RecordKind::Schedule, "schedule", false},
  };
  for (const auto& [kind, text, decision] : cases) {
    EXPECT_EQ(Text(kind), text);
    EXPECT_EQ(ParseRecordKind(text), kind) << text;
    EXPECT_EQ(IsDecision(kind), decision) << text;
    Record r;
    r.Seq = 4;
    r.Kind = kind;
    const std::string line = CompactJson(r);
    // A default record writes only seq, the zero time and kind, whatever the kind, while
    // IsDecision is checked against the third column.
    EXPECT_EQ(line, fmt::format(R"({{"seq":4,"time":"1970-01-01T00:00:00Z","kind":"{}"}})", text));
    EXPECT_EQ(DecodeRecord(json::parse(line)).value(), r) << line;
  }
  // A run that adds an ASC MHL generation says so as it starts.
  Record started;
  started.Seq = 4;
  started.Kind = RecordKind::CheckStarted;
  started.CheckID = "20260305T090000-abcdef";
  started.AddsMHLGeneration = true;
  // The flag lands after checkId and is written only because it is true; a false flag leaves no
  // key, as the lines above show.
  const std::string line = CompactJson(started);
  EXPECT_EQ(line, R"({"seq":4,"time":"1970-01-01T00:00:00Z","kind":"check_started",)"
                  R"("checkId":"20260305T090000-abcdef","addsMhlGeneration":true})");
  EXPECT_EQ(DecodeRecord(json::parse(line)).value(), started) << line;
  for (const char* other :
       {"Accept", "accept ", "accept-folder", "check started", "checked", "baseline", "unknown"}) {
    EXPECT_EQ(ParseRecordKind(other), std::nullopt) << other;
  }
}

TEST(RecordTexts, EveryBaselineSourceHasOneTextThatReadsBack) {
  const std::pair<BaselineSource, const char*> cases[] = {
      {BaselineSource::None, ""},
      {BaselineSource::Disk, "disk"},
      {BaselineSource::ASCMHL, "ascmhl"},
  };
  for (const auto& [source, text] : cases) {
    EXPECT_EQ(Text(source), text);
    EXPECT_EQ(ParseBaselineSource(text), source) << text;
  }
  // Upper-case forms and spellings with a hyphen or another word are refused, since the comparison
  // is exact.
  for (const char* other : {"Disk", "ASCMHL", "asc-mhl", "mhl", "files"}) {
    EXPECT_EQ(ParseBaselineSource(other), std::nullopt) << other;
  }
}

// A stored record naming a class or verdict no version knows is damaged: its
// reader fails it, as it fails a value of the wrong type, rather than read
// it as some other one.
TEST(RecordTexts, AnUnknownTextFailsTheStoredRecord) {
  // The error quotes the stored text, so the message shows which value was unknown.
  auto finding = DecodeFinding(json::parse(R"({"class":"bent","path":"a.mov"})"));
  ASSERT_FALSE(finding);
  EXPECT_EQ(finding.error().Message(),
            R"(json: field "class" of Finding is not a known class: "bent")");
  EXPECT_EQ(DecodeFinding(json::parse(R"({"path":"a.mov"})")).value().Class, Class::None)
      << "a missing class is the empty one, which the findings reader passes over";

  auto summary = DecodeCheckSummary(json::parse(R"({"id":"x","verdict":"Clean"})"));
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().Message(),
            R"(json: field "verdict" of CheckSummary is not a known verdict: "Clean")");
  auto record = DecodeRecord(json::parse(
      R"({"seq":3,"kind":"check_finished","check":{"id":"x","verdict":"mostly_fine"}})"));
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().Message(),
            R"(json: field "verdict" of CheckSummary is not a known verdict: "mostly_fine")");
  // A verdict of the wrong JSON type fails too, not only an unknown text.
  EXPECT_FALSE(DecodeCheckSummary(json::parse(R"({"verdict":7})")));

  auto kind = DecodeRecord(json::parse(R"({"seq":3,"kind":"accept_all"})"));
  ASSERT_FALSE(kind);
  EXPECT_EQ(kind.error().Message(),
            R"(json: field "kind" of Record is not a known kind of record: "accept_all")");
}

TEST(RecordTexts, AQueryNamesOnlyKnownClasses) {
  auto q = DecodeFindingQuery(json::parse(R"({"classes":["moved","possibly_corrupted"]})"));
  ASSERT_TRUE(q);
  EXPECT_EQ(q->Classes, (std::vector<Class>{Class::Moved, Class::PossiblyCorrupted}));
  EXPECT_EQ(CompactJson(*q), R"({"classes":["moved","possibly_corrupted"]})");
  // A default query omits every key.
  EXPECT_EQ(CompactJson(FindingQuery{}), "{}");
  // Both an unknown class and the empty text, which ParseClass maps to None, must be refused by
  // the query decoder.
  for (const char* classes : {R"(["moved","bent"])", R"([""])"}) {
    auto bad = DecodeFindingQuery(json::parse(std::string(R"({"classes":)") + classes + "}"));
    ASSERT_FALSE(bad) << classes;
    EXPECT_TRUE(
        bad.error().Message().starts_with(R"(json: field "classes" of FindingQuery holds )"))
        << bad.error().Message();
  }
  EXPECT_EQ(
      DecodeFindingQuery(json::parse(R"({"classes":["bent"]})")).error().Message(),
      R"(json: field "classes" of FindingQuery holds "bent", which is not a kind of finding)");
}

}  // namespace
}  // namespace tallyvane::archive
