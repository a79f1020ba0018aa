/*
 * Checks the inventory codec in both directions: the exact bytes EncodeInventory writes for a full
 * and for an empty inventory, that DecodeInventory reads those bytes back, how missing and null
 * values decode, and the message each strict reading failure begins with.
 */
#include "evidence/inventory.h"

#include <gtest/gtest.h>

namespace tallyvane::evidence {
namespace {

using namespace std::chrono;

Inventory Sample() {
  // The time carries 250 ms, so the written time needs a fraction; it appears as .25 with the
  // trailing zero dropped.
  Inventory inv{
      std::string(kInventoryFormat),
      std::string(kProductVersion),
      sys_days(year(2026) / 3 / 14) + hours(9) + minutes(26) + seconds(53) + milliseconds(250),
      std::string(kAssurance),
      {}};
  // The empty Source is what makes the written README.txt entry leave out the source key.
  inv.Files.push_back({"README.txt", "metadata", "", 12, std::string(64, 'a')});
  inv.Files.push_back(
      {"targets/000001/a&b.mov", "target", "/cards/<A>/a&b.mov", 3, std::string(64, 'b')});
  return inv;
}

TEST(Inventory, IsWrittenIndentedInFixedKeyOrderWithMarkupEscaped) {
  std::string want = R"({
  "format": "tallyvane-evidence-v2",
  "productVersion": "v1.0.0",
  "generatedAt": "2026-03-14T09:26:53.25Z",
  "assurance": "content_integrity_only",
  "files": [
    {
      "path": "README.txt",
      "role": "metadata",
      "size": 12,
      "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    },
    {
      "path": "targets/000001/a\u0026b.mov",
      "role": "target",
      "source": "/cards/\u003cA\u003e/a\u0026b.mov",
      "size": 3,
      "sha256": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
    }
  ]
})";
  EXPECT_EQ(EncodeInventory(Sample()), want);
}

// A default Inventory has no time and no files, so it shows the zero time and files as null rather
// than as an empty array.
TEST(Inventory, AnEmptyOneShowsTheZeroTimeAndNoFiles) {
  EXPECT_EQ(EncodeInventory(Inventory{}), R"({
  "format": "",
  "productVersion": "",
  "generatedAt": "0001-01-01T00:00:00Z",
  "assurance": "",
  "files": null
})");
}

TEST(Inventory, ReadsBackWhatWasWritten) {
  Inventory inv = Sample();
  // Blanks, tabs and line ends after the value must be accepted.
  auto back = DecodeInventory(EncodeInventory(inv) + " \n\t\r\n");
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->Format, inv.Format);
  EXPECT_EQ(back->ProductVersion, inv.ProductVersion);
  EXPECT_EQ(back->GeneratedAt, inv.GeneratedAt);
  EXPECT_EQ(back->Assurance, inv.Assurance);
  ASSERT_EQ(back->Files.size(), 2u);
  EXPECT_EQ(back->Files[1].Path, "targets/000001/a&b.mov");
  EXPECT_EQ(back->Files[1].Source, "/cards/<A>/a&b.mov");
  EXPECT_EQ(back->Files[1].Size, 3);
  EXPECT_EQ(back->Files[0].SHA256, std::string(64, 'a'));
}

TEST(Inventory, MissingAndNullValuesStayZero) {
  // A null format and an absent key both leave the field empty. The written zero time reads back
  // as no time at all, and a file entry without a size keeps size 0.
  auto inv = DecodeInventory(R"({"format": null, "generatedAt": "0001-01-01T00:00:00Z",
                                 "files": [{"path": "a"}]})");
  ASSERT_TRUE(inv) << inv.error().Message();
  EXPECT_EQ(inv->Format, "");
  EXPECT_FALSE(inv->GeneratedAt.has_value());
  ASSERT_EQ(inv->Files.size(), 1u);
  EXPECT_EQ(inv->Files[0].Size, 0);
}

TEST(Inventory, ReadingIsStrict) {
  // Only the start of each message is compared, because the reason after "json: " or after the
  // trailing-data prefix comes from the JSON reader. 9223372036854775808 is one more than the
  // largest int64, and "Format" with a capital F shows that keys are matched case-sensitively.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"format": "x", "signature": "y"})", R"(json: unknown field "signature")"},
      {R"({"files": [{"path": "a", "mode": 420}]})", R"(json: unknown field "mode")"},
      {R"({"Format": "x"})", R"(json: unknown field "Format")"},
      {R"({"format": 2})",
       "json: cannot unmarshal number into field Inventory.format of type string"},
      {R"({"files": [{"size": "12"}]})",
       "json: cannot unmarshal string into field InventoryFile.size of type int64"},
      {R"({"files": [{"size": 1.5}]})",
       "json: cannot unmarshal number into field InventoryFile.size of type int64"},
      {R"({"files": [{"size": 9223372036854775808}]})",
       "json: cannot unmarshal number into field InventoryFile.size of type int64"},
      {R"({"files": {}})",
       "json: cannot unmarshal object into field Inventory.files of type []InventoryFile"},
      {R"([])", "json: cannot unmarshal array into field Inventory of type Inventory"},
      {R"({"generatedAt": "yesterday"})", R"(parsing time "yesterday": not an RFC 3339 time)"},
      {R"({"format": "x"} junk)", "invalid trailing inventory data: json: "},
      {R"({"format": "x"} {})",
       "invalid trailing inventory data: a second JSON value follows the inventory"},
      {R"({"format": )", "json: "},
      {"", "json: "},
  };
  for (const auto& [text, want] : cases) {
    auto inv = DecodeInventory(text);
    ASSERT_FALSE(inv) << text;
    EXPECT_TRUE(inv.error().Message().starts_with(want)) << text << "\n" << inv.error().Message();
  }
}

}  // namespace
}  // namespace tallyvane::evidence
