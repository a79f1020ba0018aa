// The commands' answer when a file was renamed into place but its folder
// could not be flushed: the command fails with the sentence naming the file,
// and the complete file stays where it belongs.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "base/testing.h"
#include "cli/archive_inprocess_test_support.h"
#include "safeio/atomic.h"

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;

// The text expected right after the file's path in the error output when the folder sync fails
// with EIO.
constexpr char kUnflushed[] =
    " was written but the folder could not be flushed: input/output error";

// The one file in `dir` whose name ends with `ext`.
fs::path OnlyFile(const fs::path& dir, std::string_view ext) {
  // Returns the last matching entry seen, or an empty path when none matches, which the test's
  // ASSERT then catches.
  fs::path found;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ext) found = e.path();
  }
  return found;
}

TEST(UnflushedWrite, TheCommandFailsAndNamesTheFileItWrote) {
  testing::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  // HOME, APPDATA and the data folder point into the temporary tree, so any folders the commands
  // create land there.
  testing::ScopedEnv home("HOME", (root / "home").c_str());
  testing::ScopedEnv appdata("APPDATA", (root / "appdata").c_str());
  testing::ScopedEnv data("TALLYVANE_APPLIANCE_DATA_DIR", (root / "data").c_str());
  testing::WriteText(root / "card/a.mov", "first clip");
  testing::WriteText(root / "card/b.mov", "second clip");
  fs::create_directories(root / "reports");
  fs::create_directories(root / "lists");
  InProcessArchive cli(root / "data/archive");

  struct Row {
    std::vector<std::string> args;
    std::function<fs::path()> file;
  };
  const std::string card = (root / "card").string();
  // Each row is a command line and a way to find the file it writes; a file with a generated name
  // is found by its extension after the run.
  const Row rows[] = {
      {{"report", "--input", card, "-f", "json", "-o", (root / "r.json").string()},
       [&] { return root / "r.json"; }},
      {{"report", "--input", card, "-f", "json", "--report-dir", (root / "reports").string()},
       [&] { return OnlyFile(root / "reports", ".json"); }},
      {{"-r", "--manifest", (root / "lists/card").string(), "--algorithm", "sha256", card},
       [&] { return root / "lists/card.txt"; }},
      {{"mhl", "create", card}, [&] { return OnlyFile(root / "card/ascmhl", ".mhl"); }},
  };
  for (const Row& row : rows) {
    // Every folder sync fails with EIO for this run only, so the file has already been renamed
    // into place when the error comes.
    safeio::Hooks().sync_folder = [](const platform::File& dir) -> base::Status {
      return base::Fail(base::MakePathError("sync", dir.name(), EIO));
    };
    testing::RunResult r = cli.Run(row.args);
    // Restored before any assertion, so a failed ASSERT cannot leave the failing hook in place for
    // later rows or tests.
    safeio::Hooks() = safeio::WriteHooks::Defaults();
    const fs::path file = row.file();
    ASSERT_FALSE(file.empty()) << row.args[0] << "\n" << r.out << r.err;
    EXPECT_EQ(r.status, 1) << row.args[0] << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(file.string() + kUnflushed + "\n"), std::string::npos)
        << row.args[0] << "\n" << r.err;
    // Despite the failure, the complete file must sit where it belongs: it may not be empty.
    EXPECT_GT(fs::file_size(file), 0u) << row.args[0];
  }
}

}  // namespace
}  // namespace tallyvane::cli
