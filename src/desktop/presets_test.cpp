/*
 * Drives the preset calls through the desktop dispatcher as the page would, with each Desk giving
 * a test its own sandboxed data folder. The tests check both the JSON answers and the bytes left
 * in copy-presets.json. They cover the exact stored format and file mode, cleaning of names and
 * algorithms, identity by case-insensitive name, sorting, lenient and size-capped loading, and two
 * saves at once.
 */
#include "desktop/presets.h"

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "desktop/test_support.h"

namespace tallyvane::desktop {
namespace {

using nlohmann::json;
using testing::Desk;
namespace fs = std::filesystem;


// A minimal preset as the page sends it: a name and an algorithm list with no ID, so saving
// assigns or reuses one.
json Preset(const std::string& name, json algorithms = json::array({"xxh64"})) {
  return {{"name", name}, {"algorithms", algorithms}};
}

// The expected text shows the trimmed name and project, the default "label" template, and the
// report folder resolved from ".../r/../reports " to an absolute clean path.
TEST(CopyPresets, SaveWritesTheExactFileAndDeletingTheLastLeavesAnEmptyArray) {
  Desk desk;
  EXPECT_EQ(desk.ok("CopyPresets"), json::array());
  json p = Preset("  Day 1 ");
  p["details"] = {{"project", " Film "}, {"client", "C"}, {"operator", ""}, {"note", ""}};
  p["failOnConflict"] = true;
  p["writeMhl"] = true;
  p["reportFolder"] = desk.sandbox().root().string() + "/r/../reports ";
  json list = desk.ok("SaveCopyPreset", {p});
  ASSERT_EQ(list.size(), 1u);
  std::string id = list[0]["id"];
  EXPECT_TRUE(testing::IsJobID(id));
  std::string folder = (desk.sandbox().root() / "reports").string();
  std::string want = "[\n  {\n    \"id\": \"" + id +
                     "\",\n    \"name\": \"Day 1\",\n    \"details\": {\n      \"project\": "
                     "\"Film\",\n      \"client\": \"C\",\n      \"operator\": \"\",\n      "
                     "\"note\": \"\"\n    },\n    \"namingTemplate\": \"label\",\n    "
                     "\"failOnConflict\": true,\n    \"algorithms\": [\n      \"xxh64\"\n    ],\n"
                     "    \"writeMhl\": true,\n    \"reportFolder\": \"" +
                     folder + "\"\n  }\n]";
  fs::path file = desk.sandbox().data() / "copy-presets.json";
  EXPECT_EQ(tallyvane::testing::ReadText(file), want);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mode bits come from the 0600 that WriteLocked passes.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(desk.ok("CopyPresets"), list);

  // Deleting an unknown id succeeds and answers the unchanged list; a padded id is trimmed before
  // matching.
  EXPECT_EQ(desk.ok("DeleteCopyPreset", {"not-there"}), list);
  EXPECT_EQ(desk.ok("DeleteCopyPreset", {" " + id + " "}), json::array());
  EXPECT_EQ(tallyvane::testing::ReadText(file), "[]");
  EXPECT_EQ(desk.fails("DeleteCopyPreset", {"  "}), "choose a preset to delete");
}

// After the refused "md4" save the file is byte-for-byte unchanged, so strict validation runs
// before any write.
TEST(CopyPresets, AlgorithmsAreCanonicalDistinctAndNeverEmpty) {
  Desk desk;
  json list = desk.ok("SaveCopyPreset", {Preset("A", {" SHA256 ", "sha256", "xxh64"})});
  EXPECT_EQ(list[0]["algorithms"], json::array({"sha256", "xxh64"}));
  list = desk.ok("SaveCopyPreset", {Preset("B", {" ", ""})});
  EXPECT_EQ(list[1]["algorithms"], json::array({"xxh64"}));
  std::string before = tallyvane::testing::ReadText(desk.sandbox().data() / "copy-presets.json");
  EXPECT_EQ(desk.fails("SaveCopyPreset", {Preset("C", {"md4"})}),
            "unsupported hash algorithm \"md4\"");
  EXPECT_EQ(tallyvane::testing::ReadText(desk.sandbox().data() / "copy-presets.json"), before);
}

// "é" takes two bytes in UTF-8, so 80 of them make 160 bytes and are still allowed, while an 81st
// character fails; the ASCII pair checks the same bound at exactly 80 and 81.
TEST(CopyPresets, NamesAreCountedInCharactersNotBytes) {
  Desk desk;
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "é";
  EXPECT_EQ(desk.ok("SaveCopyPreset", {Preset(eighty)})[0]["name"], eighty);
  EXPECT_EQ(desk.fails("SaveCopyPreset", {Preset(eighty + "ж")}),
            "preset names can be at most 80 characters");
  EXPECT_EQ(desk.ok("SaveCopyPreset", {Preset(std::string(80, 'a'))}).size(), 2u);
  EXPECT_EQ(desk.fails("SaveCopyPreset", {Preset(std::string(81, 'a'))}),
            "preset names can be at most 80 characters");
  EXPECT_EQ(desk.fails("SaveCopyPreset", {Preset(" \t ")}), "enter a preset name");
  // These two failures come from DecodeCopyPreset before any cleaning: a value of the wrong type
  // and a misspelled key.
  EXPECT_EQ(desk.fails("SaveCopyPreset", {json{{"name", 3}}}),
            "json: field \"name\" of CopyPreset must be a string");
  EXPECT_EQ(desk.fails("SaveCopyPreset", {json{{"name", "x"}, {"nmae", "y"}}}),
            "json: unknown field \"nmae\"");
}

TEST(CopyPresets, TheSameNameInAnotherCaseKeepsTheOldId) {
  Desk desk;
  // Unicode letters, not only ASCII ones, compare without case.
  std::string id = desk.ok("SaveCopyPreset", {Preset("ÉTÉ Shoot")})[0]["id"];
  // No id is sent, so the case-insensitive name match supplies the old one, and the new name and
  // algorithms replace the stored ones.
  json list = desk.ok("SaveCopyPreset", {Preset("été shoot", {"md5"})});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], id);
  EXPECT_EQ(list[0]["name"], "été shoot");
  EXPECT_EQ(list[0]["algorithms"], json::array({"md5"}));

  // Saving A under B's name leaves A's id with the new content; B is gone.
  std::string b = desk.ok("SaveCopyPreset", {Preset("Beta")})[0]["id"];
  json a = Preset("beta");
  a["id"] = id;
  list = desk.ok("SaveCopyPreset", {a});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], id);
  EXPECT_NE(list[0]["id"], b);
}

// Lowered names compare by bytes, so the non-ASCII "Á" sorts after every ASCII name.
TEST(CopyPresets, ListsAreSortedByNameIgnoringCase) {
  Desk desk;
  for (const char* n : {"b", "C", "a", "Á"}) desk.ok("SaveCopyPreset", {Preset(n)});
  json list = desk.ok("CopyPresets");
  std::vector<std::string> names;
  for (const json& p : list) names.push_back(p["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "C", "Á"}));
}

// " one " is kept as "one". "Again" repeats that ID, "" has no name, "FIRST" repeats a name
// ignoring case, and the blank-ID entry is dropped, leaving First and Fourth. "nope" is skipped
// silently and the blank template becomes "label".
TEST(CopyPresets, TheFileIsReadLeniently) {
  Desk desk;
  fs::path file = desk.sandbox().data() / "copy-presets.json";
  tallyvane::testing::WriteText(
      file, R"([{"id":" one ","name":"First","algorithms":["SHA1","nope"],"namingTemplate":" "},
               {"id":"one","name":"Again"},
               {"id":"two","name":""},
               {"id":"three","name":"FIRST"},
               {"id":"","name":"No id"},
               {"id":"four","name":"Fourth","reportFolder":" rel "}])");
  json list = desk.ok("CopyPresets");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "one");
  EXPECT_EQ(list[0]["algorithms"], json::array({"sha1"}));
  EXPECT_EQ(list[0]["namingTemplate"], "label");
  EXPECT_EQ(list[0]["details"],
            json({{"project", ""}, {"client", ""}, {"operator", ""}, {"note", ""}}));
  // Loaded report folders are trimmed but not made absolute.
  EXPECT_EQ(list[1]["reportFolder"], "rel");
  // Dropped entries leave the file at the next save.
  desk.ok("DeleteCopyPreset", {"none"});
  EXPECT_EQ(json::parse(tallyvane::testing::ReadText(file)).size(), 2u);
}

// The texts are an object, over-deep nesting, an entry with a wrong type, truncated JSON and a
// bare string; each reads as no presets and is left on disk untouched.
TEST(CopyPresets, HostileFilesReadAsNoPresetsAndStayUntilTheUserSaves) {
  Desk desk;
  fs::path file = desk.sandbox().data() / "copy-presets.json";
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  std::string wrongType = R"([{"id":"x","name":"Ok"},{"id":"y","name":5}])";
  for (const std::string& text :
       {std::string(R"({"id":"x","name":"Not an array"})"), deep, wrongType,
        std::string("[{\"id\":\"x\",\"name\":\"A\"}"), std::string("\"text\"")}) {
    tallyvane::testing::WriteText(file, text);
    EXPECT_EQ(desk.ok("CopyPresets"), json::array()) << text.substr(0, 40);
    EXPECT_EQ(tallyvane::testing::ReadText(file), text);
  }
  // 50 MB of a valid array: too large to read at all.
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "[";
    std::string entry = R"({"id":"id","name":"n"},)";
    // About 50 MB, far past the 4 MB cap, so LoadLocked stops reading and answers empty without
    // parsing.
    for (size_t n = 0; n < (50u << 20) / entry.size(); ++n) out << entry;
    out << R"({"id":"last","name":"Last"}])";
  }
  auto size = fs::file_size(file);
  EXPECT_EQ(desk.ok("CopyPresets"), json::array());
  EXPECT_EQ(fs::file_size(file), size);
  // The user's next save replaces it.
  json list = desk.ok("SaveCopyPreset", {Preset("Fresh")});
  EXPECT_EQ(json::parse(tallyvane::testing::ReadText(file)), list);
  EXPECT_EQ(list.size(), 1u);
}

// Both saves use the same name, so whichever writes last replaces the other; the file must equal
// one thread's answer and hold a single preset.
TEST(CopyPresets, TwoSavesAtOnceLeaveAValidFileHoldingOneOfTheLists) {
  Desk desk;
  for (int round = 0; round < 20; ++round) {
    json a = Preset("Same", {"md5"}), b = Preset("Same", {"sha1"});
    std::string ra, rb;
    std::thread ta([&] { ra = *desk.d().Call("SaveCopyPreset", json::array({a}).dump()); });
    std::thread tb([&] { rb = *desk.d().Call("SaveCopyPreset", json::array({b}).dump()); });
    ta.join();
    tb.join();
    json stored = json::parse(tallyvane::testing::ReadText(desk.sandbox().data() / "copy-presets.json"));
    EXPECT_TRUE(stored == json::parse(ra) || stored == json::parse(rb)) << stored.dump();
    ASSERT_EQ(stored.size(), 1u);
  }
}

}  // namespace
}  // namespace tallyvane::desktop
