// The plugins as the program meets them: looked for beside the program,
// opened only when a run needs their library (a report that draws a PDF,
// an MD5 or SHA-512 digest), never by a plain hash; a report whose PDF
// cannot be drawn still saves its other formats, and digests whose plugin
// cannot be opened come from libgcrypt. And the plugins as a packager
// meets them: ordinary libraries whose dependencies the packaging tools
// find.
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

class PluginTest : public CliTest {
 protected:
  PluginTest() {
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

TEST_F(PluginTest, AHashLoadsNoPluginNorTheirLibraries) {
  Write("empty", "");
  auto r = Cli({"-a", "sha256", "--progress=false", Path("empty")}, {}, {"LD_DEBUG=files"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> loaded = LoadedLibraries(r.err);
  ASSERT_NE(std::find(loaded.begin(), loaded.end(), "libc.so.6"), loaded.end())
      << "no loader trace:\n"
      << r.err;
  for (const std::string& name : loaded) {
    for (const char* library : {"libtallyvane-", "cairo", "freetype", "png", "libcrypto",
                                "libssl", "libnotify", "libglib", "libblkid"})
      EXPECT_EQ(name.find(library), std::string::npos) << name;
  }
}

TEST_F(PluginTest, APDFReportOpensThePluginBesideTheProgram) {
  auto r = Cli({"copy", "--to", Path("d1"), "--report-dir", Path("reports"), "--report-format",
                "pdf", Path("card/A001")},
               {}, {"LD_DEBUG=files"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string plugin = (fs::path(program_).parent_path() / "libtallyvane-pdf.so").string();
  EXPECT_NE(r.err.find("file=" + plugin + " "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("file=libcairo.so.2 "), std::string::npos) << r.err;
  EXPECT_EQ(ReportFiles(), std::vector<std::string>{".pdf"});
}

TEST_F(PluginTest, WithoutAUsablePluginTheOtherFormatsAreStillSaved) {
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
TEST_F(PluginTest, AFailedReportNamesTheFilesItSaved) {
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

TEST_F(PluginTest, AnMD5OpensTheCryptoPluginBesideTheProgram) {
  Write("clip", "first clip");
  auto r = Cli({"-a", "md5", "--progress=false", Path("clip")}, {}, {"LD_DEBUG=files"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string plugin =
      (fs::path(program_).parent_path() / "libtallyvane-crypto.so").string();
  EXPECT_NE(r.err.find("file=" + plugin + " "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("file=libcrypto.so.3 "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "MD5: " + Tool({"/usr/bin/md5sum", Path("clip")}).substr(0, 32) + "\n");
}

// Without its plugin, or with a file of that name that is no crypto plugin,
// the digests libcrypto would have given come from libgcrypt, the same.
TEST_F(PluginTest, DigestsWhoseCryptoPluginCannotBeOpenedComeFromLibgcrypt) {
  Write("clip", "first clip");
  RunACopyOfTheProgram();
  const fs::path beside = bin_ / "libtallyvane-crypto.so";
  for (const bool foreign : {false, true}) {
    SCOPED_TRACE(foreign ? "foreign plugin" : "no plugin");
    if (foreign) fs::copy_file(testing::BuiltProgram("libtallyvane-pdf-stale.so"), beside);
    auto r = Cli({"-a", "md5,sha512", "--progress=false", Path("clip")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "MD5: " + Tool({"/usr/bin/md5sum", Path("clip")}).substr(0, 32) +
                         "\nSHA512: " + Tool({"/usr/bin/sha512sum", Path("clip")}).substr(0, 128) +
                         "\n");
  }
}

// What the packaging tools and the loader see of each plugin: it names the
// library it hands over, brings no C++ run-time of its own (the programs
// link theirs statically), exports its entry point alone, and
// dpkg-shlibdeps finds the Debian package of what it links.
TEST(Plugins, AreOrdinaryLibrariesWhosePackagesThePackagingToolsFind) {
  const bool shlibdeps = fs::exists("/usr/bin/dpkg-shlibdeps");
  const struct {
    const char *file, *entry, *needed, *package;
  } plugins[] = {
      {"libtallyvane-crypto.so", "tallyvane_crypto_plugin", "[libcrypto.so.3]", "libssl3"},
      {"libtallyvane-notify.so", "tallyvane_notify_plugin", "[libnotify.so.4]", "libnotify4"},
      {"libtallyvane-blkid.so", "tallyvane_blkid_plugin", "[libblkid.so.1]", "libblkid1"},
  };
  testing::TempDir dir;
  testing::WriteText(dir / "debian/control",
                     "Source: tallyvane\n\nPackage: tallyvane\nArchitecture: any\n");
  for (const auto& p : plugins) {
    SCOPED_TRACE(p.file);
    const std::string plugin = testing::BuiltProgram(p.file).string();
    auto dynamic = testing::Run({"/usr/bin/readelf", "--dynamic", "--wide", plugin});
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;
    EXPECT_NE(dynamic.out.find(p.needed), std::string::npos) << dynamic.out;
    EXPECT_EQ(dynamic.out.find("[libstdc++.so.6]"), std::string::npos) << dynamic.out;

    auto symbols = testing::Run({"/usr/bin/nm", "--dynamic", "--defined-only", plugin});
    ASSERT_EQ(symbols.status, 0) << symbols.err;
    EXPECT_EQ(symbols.out.substr(symbols.out.rfind(' ') + 1), std::string(p.entry) + "\n");
    EXPECT_EQ(std::count(symbols.out.begin(), symbols.out.end(), '\n'), 1) << symbols.out;

    if (!shlibdeps) continue;
    auto r = testing::Run({"/bin/sh", "-c", "cd \"$1\" && exec /usr/bin/dpkg-shlibdeps -O \"$2\"",
                           "sh", dir.path().string(), plugin});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string(p.package) + " ("), std::string::npos) << r.out;
  }
  if (!shlibdeps) GTEST_SKIP() << "dpkg-shlibdeps is not installed";
}

}  // namespace
}  // namespace tallyvane::cli
