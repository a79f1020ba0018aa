/*
 * Tests ClassifyDroppedPaths and FileDropEventJson against a temporary folder holding one
 * subfolder and two files whose names differ only in case. The tests cover cleaning,
 * de-duplication, the folder mark, blank input, and the JSON text with a position.
 */
#include "desktop/file_drop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tallyvane::desktop {
namespace {

namespace fs = std::filesystem;

class FileDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps concurrent test processes apart, and remove_all
    // clears anything a crashed earlier run left behind.
    root_ = fs::temp_directory_path() / ("tallyvane-drop-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "Card");
    std::ofstream(root_ / "A.MOV") << "a";
    std::ofstream(root_ / "a.mov") << "b";
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string at(const std::string& name) { return (root_ / name).string(); }
  fs::path root_;
};

TEST_F(FileDrop, PathsAreCleanedAndMarked) {
  // Four inputs give three paths: the spaced, slash-ended Card and ./Card// both clean to Card,
  // Card/../A.MOV cleans to A.MOV, and gone.mov is kept though it does not exist.
  auto event = ClassifyDroppedPaths({"  " + at("Card") + "/ ", at("./Card//"), at("Card/../A.MOV"), at("gone.mov")});
  EXPECT_EQ(event.Paths, (std::vector<std::string>{at("Card"), at("A.MOV"), at("gone.mov")}));
  ASSERT_EQ(event.Items.size(), 3u);
  EXPECT_TRUE(event.Items[0].IsDir);
  EXPECT_FALSE(event.Items[1].IsDir);
  EXPECT_FALSE(event.Items[2].IsDir);  // a missing path counts as a file
}

TEST_F(FileDrop, NamesThatDifferOnlyInCaseStayTwo) {
  auto event = ClassifyDroppedPaths({at("A.MOV"), at("a.mov"), at("A.MOV")});
  EXPECT_EQ(event.Paths, (std::vector<std::string>{at("A.MOV"), at("a.mov")}));
}

TEST_F(FileDrop, BlankEntriesGiveNothing) {
  auto event = ClassifyDroppedPaths({"  ", "", "\t\n"});
  EXPECT_TRUE(event.Paths.empty());
  EXPECT_TRUE(event.Items.empty());
  EXPECT_EQ(FileDropEventJson(event), R"({"x":0,"y":0,"paths":[],"items":[]})");
}

TEST_F(FileDrop, TheEventCarriesThePosition) {
  auto event = ClassifyDroppedPaths({"/m/clip <b>.mov"});
  event.X = 12;
  event.Y = 340;
  EXPECT_EQ(FileDropEventJson(event),
            R"({"x":12,"y":340,"paths":["/m/clip \u003cb\u003e.mov"],"items":[{"path":"/m/clip \u003cb\u003e.mov","isDir":false}]})");
}

}  // namespace
}  // namespace tallyvane::desktop
