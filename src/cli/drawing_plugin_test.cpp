// The drawing plugin as the program meets it: looked for beside the
// program, opened only when a report draws a PDF, and a report whose PDF
// cannot be drawn still saves its other formats.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing.h"
#include "cli/cli_test_support.h"

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;

class DrawingPluginTest : public CliTest {
 protected:
  DrawingPluginTest() {
    Write("card/A001/a.mov", "first clip");
    fs::create_directories(Path("d1"));
    fs::create_directories(Path("reports"));
  }

  // The built program placed in a folder of its own, as an installation
  // that lacks the plugin beside it would be.
  void RunACopyOfTheProgram() {
    const fs::path built = testing::BuiltProgram("tallyvane-cli");
    const fs::path copy = bin_ / "tallyvane-cli";
    std::error_code linked;
    fs::create_hard_link(built, copy, linked);
    if (linked) fs::copy_file(built, copy);
    program_ = copy.string();
  }

  std::vector<std::string> ReportFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path("reports")))
      names.push_back(entry.path().extension().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir bin_;
};

// The file names of the libraries the loader's trace (LD_DEBUG=files) shows
// loaded.
std::vector<std::string> LoadedLibraries(const std::string& trace) {
  std::vector<std::string> names;
  for (size_t at = 0; (at = trace.find("file=", at)) != std::string::npos;) {
    at += 5;
    size_t end = trace.find_first_of(" \n", at);
    names.push_back(fs::path(trace.substr(at, end - at)).filename().string());
  }
  return names;
}

TEST_F(DrawingPluginTest, AHashLoadsNoDrawingLibrary) {
  Write("empty", "");
  auto r = Cli({"-a", "sha256", "--progress=false", Path("empty")}, {}, {"LD_DEBUG=files"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> loaded = LoadedLibraries(r.err);
  ASSERT_NE(std::find(loaded.begin(), loaded.end(), "libc.so.6"), loaded.end())
      << "no loader trace:\n"
      << r.err;
  for (const std::string& name : loaded) {
    for (const char* library : {"libtallyvane-pdf", "cairo", "freetype", "png"})
      EXPECT_EQ(name.find(library), std::string::npos) << name;
  }
}

TEST_F(DrawingPluginTest, APDFReportOpensThePluginBesideTheProgram) {
  auto r = Cli({"copy", "--to", Path("d1"), "--report-dir", Path("reports"), "--report-format",
                "pdf", Path("card/A001")},
               {}, {"LD_DEBUG=files"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string plugin = (fs::path(program_).parent_path() / "libtallyvane-pdf.so").string();
  EXPECT_NE(r.err.find("file=" + plugin + " "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("file=libcairo.so.2 "), std::string::npos) << r.err;
  EXPECT_EQ(ReportFiles(), std::vector<std::string>{".pdf"});
}

TEST_F(DrawingPluginTest, WithoutAUsablePluginTheOtherFormatsAreStillSaved) {
  RunACopyOfTheProgram();
  const std::string beside = (bin_ / "libtallyvane-pdf.so").string();
  const std::string missing =
      beside + ": cannot open shared object file: No such file or directory";
  const std::string stale = beside + " has drawing table version ";
  for (const std::string& reason : {missing, stale}) {
    SCOPED_TRACE(reason);
    if (reason == stale) fs::copy_file(testing::BuiltProgram("libtallyvane-pdf-stale.so"), beside);
    fs::remove_all(Path("reports"));
    fs::remove_all(Path("d1"));
    fs::create_directories(Path("d1"));
    auto r = Cli({"copy", "--to", Path("d1"), "--report-dir", Path("reports"), "--report-format",
                  "pdf,json,txt", Path("card/A001")});
    // The copy itself succeeded; the report says what is missing and why.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("REPORT NOT SAVED: the report could not be saved in " + Path("reports") +
                         ": PDF writer: cannot load the drawing libraries: " + reason),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(".json\n"), std::string::npos) << r.out;
    EXPECT_EQ(ReportFiles(), (std::vector<std::string>{".json", ".txt"}));
  }
}

// The report command fails when one format cannot be saved, and still says
// which files it did save.
TEST_F(DrawingPluginTest, AFailedReportNamesTheFilesItSaved) {
  RunACopyOfTheProgram();
  auto r = Cli({"report", "--input", "abc", "--text", "--report-dir", Path("reports"), "-f",
                "pdf,json,txt"},
               {}, {"HOME=" + Path("home"), "TALLYVANE_APPLIANCE_DATA_DIR=" + Path("data")});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("the report could not be saved in " + Path("reports")), std::string::npos)
      << r.err;
  std::vector<std::string> said;
  for (size_t at = 0; (at = r.out.find("Report saved: ", at)) != std::string::npos;) {
    size_t end = r.out.find('\n', at);
    said.push_back(fs::path(r.out.substr(at + 14, end - at - 14)).extension().string());
    at = end;
  }
  std::sort(said.begin(), said.end());
  EXPECT_EQ(said, (std::vector<std::string>{".json", ".txt"})) << r.out;
  EXPECT_EQ(ReportFiles(), (std::vector<std::string>{".json", ".txt"}));
}

}  // namespace
}  // namespace tallyvane::cli
