// The archive folder commands run as a user would: adding a folder,
// showing and replacing its exclusions, its history, rebuilding and
// removing it, with the store in a fresh data folder.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/store.h"
#include "cli/archive_test_support.h"

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;

// Each line's leading local time ("2026-03-05 09:00") replaced by "T"; a line
// without one is kept whole.
std::string WithoutTimes(const std::string& text) {
  // Lines are cut one at a time, each keeping its own line end; the last line may lack one and is
  // taken to the end of the text.
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // When no newline is left, `end` is npos and is passed as the length, which takes the rest.
    // For "ab\ncd", the first pass gives "ab\n" with start 3, and the second gives "cd" with start
    // 5.
    std::string line = text.substr(start, end == std::string::npos ? end : end - start + 1);
    start = end == std::string::npos ? text.size() : end + 1;
    // Each 'd' in the form stands for any digit; every other character must match exactly. A line
    // shorter than the form is never treated as timed.
    const std::string form = "dddd-dd-dd dd:dd";
    bool timed = line.size() >= form.size();
    for (size_t i = 0; timed && i < form.size(); ++i) {
      timed = form[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0
                             : line[i] == form[i];
    }
    // Only the 16 characters of the form are replaced, so "2026-03-05 09:00  alice ..." becomes "T
    // alice ...".
    out += timed ? "T" + line.substr(form.size()) : line;
  }
  return out;
}

TEST_F(ArchiveCliTest, AddPrintsTheMessageAndTheNewId) {
  auto r = Archive({"add", "--name", "Masters", "--root", Path("masters")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The plain output is the build message on its own line, then "Folder id: " and the id.
  const std::string head =
      "Baseline of 3 files (14 bytes) hashed from the files on disk.\nFolder id: ";
  ASSERT_EQ(r.out.substr(0, head.size()), head) << r.out;
  std::string id = r.out.substr(head.size());
  // 17 is 16 characters of id plus the line end, which is dropped before the id is checked for
  // lowercase hex digits.
  ASSERT_EQ(id.size(), 17u) << r.out;
  ASSERT_EQ(id.back(), '\n');
  id.pop_back();
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  // The progress goes to standard error, ending with the "done" line.
  EXPECT_NE(r.err.find("done: 3 of 3 files\n"), std::string::npos) << r.err;
  // The new folder's settings are stored under its id, not its name.
  EXPECT_TRUE(fs::exists(DataDir() / "archive" / "folders" / id / "folder.json"));
}

// With --json the progress on standard error is left out, so stderr must be empty.
TEST_F(ArchiveCliTest, AddWithJsonPrintsTheBuildResultAndNoProgress) {
  auto r = Archive({"add", "--name", "Masters", "--root", Path("masters"), "--algorithm",
                    "sha256", "--exclude", "*.tmp,notes", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["folder"]["name"], "Masters");
  EXPECT_EQ(j["folder"]["algorithm"], "sha256");
  // One --exclude value holding a comma gives two patterns, in the order written.
  EXPECT_EQ(j["folder"]["exclude"], nlohmann::json({"*.tmp", "notes"}));
  EXPECT_EQ(j["files"], 3);
  EXPECT_EQ(j["bytes"], 14);
  // Two-space indentation and a line end after the value.
  EXPECT_EQ(r.out.substr(0, 14), "{\n  \"folder\": ");
  EXPECT_EQ(r.out.back(), '\n');
}

// A missing required flag is a usage error: status 1, the message on standard output, and no
// archive folder made in the data folder.
TEST_F(ArchiveCliTest, MissingRequiredFlagIsRefusedBeforeTheStoreOpens) {
  auto r = Archive({"add", "--name", "Masters"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Incorrect Usage: Required flag \"root\" not set"), std::string::npos);
  EXPECT_FALSE(fs::exists(DataDir() / "archive"));
}

// The data folder is a plain file here, so the store cannot open. rfind at position 0 checks that
// stderr starts with "Error: ".
TEST_F(ArchiveCliTest, AStoreThatCannotOpenEndsWithItsError) {
  Write("not-a-folder", "x");
  auto r = Cli({"archive", "history", "--folder", "Masters"}, {},
               {"TALLYVANE_APPLIANCE_DATA_DIR=" + Path("not-a-folder")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
}

TEST_F(ArchiveCliTest, UnknownFolderEndsWithTheStoresError) {
  // Every subcommand that looks up --folder fails the same way: nothing on stdout and the store's
  // error on stderr.
  for (const char* sub : {"history", "exclude", "rebuild", "remove"}) {
    auto r = Archive({sub, "--folder", "Nowhere"});
    EXPECT_EQ(r.status, 1) << sub;
    EXPECT_EQ(r.out, "") << sub;
    EXPECT_EQ(r.err, "Error: no watched folder by that name: \"Nowhere\"\n") << sub;
  }
}

TEST_F(ArchiveCliTest, ExcludeShowsReplacesAndRestores) {
  AddMasters();
  // Looked up here as "masters" and below as "Masters"; both find the folder AddMasters made. A
  // new folder starts with the default exclusions.
  auto shown = Archive({"exclude", "--folder", "masters"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  std::string defaults;
  for (const std::string& p : archive::DefaultExclusions()) defaults += p + "\n";
  EXPECT_EQ(shown.out, defaults);

  // Repeated --set flags and comma lists merge in order into "*.tmp", "cache", "proxy".
  auto set = Archive({"exclude", "--folder", "Masters", "--set", "*.tmp", "--set", "cache,proxy"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "*.tmp\ncache\nproxy\n");

  auto json = Archive({"exclude", "--folder", "Masters", "--json"});
  // The JSON form is the bare array with two-space indentation.
  EXPECT_EQ(json.out, "[\n  \"*.tmp\",\n  \"cache\",\n  \"proxy\"\n]\n");

  // --defaults wins over --set.
  auto back = Archive({"exclude", "--folder", "Masters", "--defaults", "--set", "x"});
  EXPECT_EQ(back.out, defaults);

  // An empty --set value leaves no patterns at all, which plain output words as a sentence and
  // JSON as [].
  auto none = Archive({"exclude", "--folder", "Masters", "--set", ""});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "Nothing is excluded.\n");
  EXPECT_EQ(Archive({"exclude", "--folder", "Masters", "--json"}).out, "[]\n");
}

TEST_F(ArchiveCliTest, HistoryListsRecordsOldestFirstWithWhoAndWhat) {
  AddMasters();
  ASSERT_EQ(Archive({"exclude", "--folder", "Masters", "--set", "*.tmp"}).status, 0);
  auto r = Archive({"history", "--folder", "Masters"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Each record's who is the user, then the channel in brackets, with two spaces on each side.
  std::string who = "  " + User() + " (command line)  ";
  EXPECT_EQ(WithoutTimes(r.out),
            "T" + who +
                "baseline created: Baseline of 3 files (14 bytes) hashed from the files on "
                "disk.\n"
                "T" + who + "exclude: Exclusions set to 1 pattern(s).\n");

  // A limit of 1 keeps only the newest record.
  auto last = Archive({"history", "--folder", "Masters", "--limit", "1"});
  EXPECT_EQ(last.out.find("baseline created"), std::string::npos) << last.out;
  EXPECT_NE(last.out.find("exclude: "), std::string::npos) << last.out;
  // A limit of 0 shows every record.
  EXPECT_EQ(Archive({"history", "--folder", "Masters", "--limit", "0"}).out, r.out);
}

TEST_F(ArchiveCliTest, HistoryJsonHasNotesAndRecordsInThatOrder) {
  AddMasters();
  auto r = Archive({"history", "--folder", "Masters", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The 33 characters cover "notes" written as null when there are no notes, followed by the
  // "records" key, so the key order is fixed.
  EXPECT_EQ(r.out.substr(0, 33), "{\n  \"notes\": null,\n  \"records\": [") << r.out;
  auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["records"].size(), 1u);
  EXPECT_EQ(j["records"][0]["kind"], "baseline_created");
  // The via of each record is the channel name the command opens the store with.
  EXPECT_EQ(j["records"][0]["via"], "command line");
}

TEST_F(ArchiveCliTest, RebuildPrintsTheNewBaselinesMessage) {
  AddMasters();
  // The new 4-byte file takes the counts from 3 files and 14 bytes to 4 files and 18 bytes.
  Write("masters/extra.mov", "more");
  auto r = Archive({"rebuild", "--folder", "Masters"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Baseline of 4 files (18 bytes) hashed from the files on disk.\n");
  auto json = Archive({"rebuild", "--folder", "Masters", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(nlohmann::json::parse(json.out)["files"], 4);
}

TEST_F(ArchiveCliTest, RemoveForgetsTheFolderAndKeepsItsFiles) {
  std::string id = AddMasters();
  // Removed by id; the message still names the folder by its name.
  auto r = Archive({"remove", "--folder", id});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Masters is no longer watched. Its files were not touched.\n");
  // Only the store's record goes: the watched files stay, and a later lookup by name fails with
  // status 1.
  EXPECT_TRUE(fs::exists(Path("masters/A001.mov")));
  EXPECT_FALSE(fs::exists(DataDir() / "archive" / "folders" / id));
  EXPECT_EQ(Archive({"history", "--folder", "Masters"}).status, 1);
}

TEST_F(ArchiveCliTest, NamesWithControlCharactersCannotForgeALine) {
  // The name holds a newline and a text that imitates the add output.
  auto add = Archive({"add", "--name", "Evil\nFolder id: 0000", "--root", Path("masters")});
  ASSERT_EQ(add.status, 0) << add.err;
  auto r = Archive({"remove", "--folder", "Evil\nFolder id: 0000"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The name is printed quoted with its newline escaped, so the output stays one line.
  EXPECT_EQ(r.out, "\"Evil\\nFolder id: 0000\" is no longer watched. Its files were not touched.\n");
}

TEST_F(ArchiveCliTest, HelpShowsTheDescriptionAndTheSubcommandsInOrder) {
  auto r = Cli({"archive", "--help"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("DESCRIPTION:\n   Each watched folder has a record of every file's size, "
                       "time and hash. A check\n   reads every file again"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("   5 incomplete (files not read, drive not connected, or a check already "
                       "running),\n   1 error.\n"),
            std::string::npos);
  // Each search starts after the previous match, so the subcommands must appear in this order in
  // the help.
  size_t at = 0;
  for (const char* sub : {"add ", "list, status ", "check ", "run-due ", "findings ", "accept ",
                          "unwatch ", "exclude ", "schedule ", "history ", "rebuild ",
                          "remove "}) {
    // Each subcommand in the list starts a new line indented by three spaces.
    size_t found = r.out.find(std::string("\n   ") + sub, at);
    ASSERT_NE(found, std::string::npos) << sub;
    at = found + 1;
  }
}

}  // namespace
}  // namespace tallyvane::cli
