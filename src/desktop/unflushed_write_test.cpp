// Every writer's answer when a file was renamed into place but its folder
// could not be flushed: the same sentence naming the file, the complete file
// left where it belongs, and no temporary file beside it.
#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "appliance/settings.h"
#include "desktop/presets.h"
#include "desktop/test_support.h"
#include "mhl/create.h"
#include "safeio/atomic.h"

namespace tallyvane::desktop {
namespace {

using nlohmann::json;
using testing::Desk;
namespace fs = std::filesystem;

// The failure the folder's flush gives, and what every writer must answer.
constexpr char kUnflushed[] =
    " was written but the folder could not be flushed: input/output error";

// Checks that every writer answers the same way when its file was renamed into place but the
// folder flush failed. FlushFails swaps safeio's folder-sync hook for one failing with EIO, and
// puts the default hooks back when it goes out of scope. The test drives eight writers, most
// through the dispatcher and one by a direct ASC MHL call, each under a FlushFails of its own. For
// each writer it checks the error text, that the file is in place and complete, and that no safeio
// temporary file is left in its folder.
struct FlushFails {
  FlushFails() {
    safeio::Hooks().sync_folder = [](const platform::File& dir) -> base::Status {
      return base::Fail(base::MakePathError("sync", dir.name(), EIO));
    };
  }
  ~FlushFails() { safeio::Hooks() = safeio::WriteHooks::Defaults(); }
};

// Lists the names in dir that safeio takes for its own temporary files; an empty list means
// nothing was left behind.
std::vector<std::string> OwnTemps(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (safeio::IsOwnTempName(e.path().filename().string()))
      out.push_back(e.path().filename().string());
  }
  return out;
}

// The one file in `dir` whose name ends with `ext`.
fs::path OnlyFile(const fs::path& dir, std::string_view ext) {
  // Stays empty when no file matches, and the caller asserts on that.
  fs::path found;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ext) {
      EXPECT_TRUE(found.empty()) << "two files in " << dir;
      found = e.path();
    }
  }
  return found;
}

// Each row pairs a writer with where its file lands and a check that the file is complete.
TEST(UnflushedWrite, EveryWriterSaysTheFileWasWrittenAndLeavesIt) {
  Desk desk;
  const fs::path docs = desk.sandbox().documents();
  tallyvane::testing::WriteText(docs / "card" / "a.mov", "first clip");
  tallyvane::testing::WriteText(docs / "card" / "b.mov", "second clip");
  const std::string clip = (docs / "card" / "a.mov").string();
  fs::create_directories(docs / "reports");

  struct Row {
    const char* writer;
    // Runs the write; its error text.
    std::function<std::string()> run;
    // Where the file is, once written.
    std::function<fs::path()> file;
    // Whether its content is complete.
    std::function<bool(const fs::path&)> complete;
  };
  // A file counts as complete when the whole text parses as JSON.
  auto isJson = [](const fs::path& p) { return json::accept(tallyvane::testing::ReadText(p)); };
  const Row rows[] = {
      {"report to a named file",
       [&] {
         return desk.fails(
             "GenerateReport",
             {{{"path", clip}, {"format", "json"}, {"outputPath", (docs / "r.json").string()}}});
       },
       [&] { return docs / "r.json"; }, isJson},
      {"report into a folder",
       [&] {
         return desk.fails(
             "GenerateReport",
             {{{"path", clip}, {"format", "json"}, {"outputFolder", (docs / "reports").string()}}});
       },
       [&] { return OnlyFile(docs / "reports", ".json"); }, isJson},
      {"preset",
       [&] {
         return desk.fails("SaveCopyPreset", {{{"name", "Day 1"}, {"algorithms", {"xxh64"}}}});
       },
       [] { return copyPresetsPath(); }, isJson},
      {"copy settings",
       [&] {
         return desk.fails("SaveCopySettings", {{{"writeMhl", true}}});
       },
       [] { return appliance::copySettingsPath(); }, isJson},
      {"preferences",
       [&] {
         return desk.fails(
             "SaveAppPreferences",
             {{{"playCompletionSound", false}, {"studioName", "Studio"}, {"studioLogoPath", ""}}});
       },
       [] { return appliance::appConfigPath(); },
       [](const fs::path& p) {
         // The preferences file is checked for the studio name in its own text form, not as JSON.
         return tallyvane::testing::ReadText(p).find("studio_name: Studio") != std::string::npos;
       }},
      {"evidence",
       [&] {
         return desk.fails("ExportEvidence",
                           {{{"outputPath", (docs / "e.zip").string()}, {"targetFiles", {clip}}}});
       },
       [&] { return docs / "e.zip"; },
       [](const fs::path& p) {
         // unzip -tq tests every member of the archive, so a status of 0 means the whole zip is
         // readable.
         return tallyvane::testing::Run({"/usr/bin/unzip", "-tq", p.string()}).status == 0;
       }},
      {"checksum list",
       [&] {
         return desk.fails("GenerateManifest", {{{"basePath", (docs / "card").string()},
                                                 {"outputPath", (docs / "card.txt").string()},
                                                 {"algorithms", {"sha256"}}}});
       },
       [&] { return docs / "card.txt"; },
       [](const fs::path& p) {
         // The list must name b.mov as well as a.mov, the card's other file.
         return tallyvane::testing::ReadText(p).find("b.mov") != std::string::npos;
       }},
      {"ASC MHL generation",
       [&] {
         // Called directly rather than through the dispatcher; success gives an empty text, which
         // fails the expected-sentence check.
         auto made = mhl::Create(base::Context::Background(), docs / "card", {});
         return made ? std::string() : made.error().Message();
       },
       [&] { return OnlyFile(docs / "card" / "ascmhl", ".mhl"); },
       [](const fs::path& p) {
         return tallyvane::testing::ReadText(p).find("b.mov") != std::string::npos;
       }},
  };
  for (const Row& row : rows) {
    std::string error;
    {
      FlushFails fails;
      // The scope ends before the checks, so the hook fails only this row's write and never the
      // next row.
      error = row.run();
    }
    const fs::path file = row.file();
    // Without a file, the checks below would look at an empty path, so the row stops here.
    ASSERT_FALSE(file.empty()) << row.writer;
    // For example, docs/r.json followed by kUnflushed.
    EXPECT_EQ(error, file.string() + kUnflushed) << row.writer;
    ASSERT_TRUE(fs::is_regular_file(file)) << row.writer;
    EXPECT_TRUE(row.complete(file)) << row.writer;
    // Compared with an empty list, so any leftover names are shown in the failure.
    EXPECT_EQ(OwnTemps(file.parent_path()), std::vector<std::string>{}) << row.writer;
  }
}

}  // namespace
}  // namespace tallyvane::desktop
