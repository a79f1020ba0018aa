// The archive pass-throughs, the file-manager helpers (with the launcher
// hook recording instead of opening windows) and the update check call.
#include <filesystem>
#include <mutex>

#include "appliance/test_support.h"
#include "archive/store.h"
#include "base/testing.h"
#include "desktop/file_manager.h"
#include "desktop/test_support.h"
#include "updates/updates.h"

namespace tallyvane::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Bindings whose launcher and toast hooks record.
class Shell {
 public:
  // The hooks capture this, so a Shell must stay where it was built. The launch hook records each
  // argument vector and reports success, so no file manager opens. Startup runs only after the
  // dispatcher exists.
  explicit Shell(Engines engines = {}) {
    ShellHooks hooks;
    hooks.launch = [this](const std::vector<std::string>& argv) -> base::Status {
      std::lock_guard lock(mu_);
      launched_.push_back(argv);
      return {};
    };
    hooks.toast = [this](const std::string& title, const std::string& body) {
      std::lock_guard lock(mu_);
      toasts_.push_back(title + "|" + body);
    };
    b_ = std::make_shared<DesktopBindings>(hooks, appliance::Hooks{}, std::move(engines));
    d_ = std::make_unique<Dispatcher>(b_);
    b_->Startup();
  }
  // Sends args serialised as JSON, as the page would, and answers the raw JSON text or the error.
  base::Result<std::string> call(std::string_view method, const json& args) {
    return d_->Call(method, args.dump());
  }
  // Returns a copy taken under the lock, because the hooks may record from other threads.
  std::vector<std::vector<std::string>> launched() {
    std::lock_guard lock(mu_);
    return launched_;
  }
  // A folder inside the sandbox but apart from its data folder, so test files stay out of data
  // listings.
  fs::path root() const { return sandbox_.root() / "elsewhere"; }

 private:
  appliance::testing::Sandbox sandbox_;
  std::mutex mu_;
  std::vector<std::vector<std::string>> launched_;
  std::vector<std::string> toasts_;
  std::shared_ptr<DesktopBindings> b_;
  std::unique_ptr<Dispatcher> d_;
};

// Pins the archive's own list at 13 exclusions and checks that the call answers it unchanged.
TEST(ArchiveCalls, DefaultExclusionsAreTheArchivesList) {
  Shell s;
  auto r = s.call("ArchiveDefaultExclusions", json::array());
  ASSERT_TRUE(r) << r.error().Message();
  std::vector<std::string> want = archive::DefaultExclusions();
  EXPECT_EQ(want.size(), 13u);
  EXPECT_EQ(json::parse(*r), json(want));
}

// Listing the data folder before and after shows that the check creates nothing there, in
// particular no archive store.
TEST(ArchiveCalls, HasMHLHistoryOpensNoStore) {
  Shell s;
  fs::path folder = s.root() / "card";
  fs::create_directories(folder);
  fs::path data = s.root().parent_path() / "data";
  auto listing = [&] {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(data)) out += e.path().string() + "\n";
    return out;
  };
  std::string before = listing();
  auto r = s.call("ArchiveHasMHLHistory", {folder.string()});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, "false");
  fs::create_directories(folder / "ascmhl");
  EXPECT_EQ(listing(), before);
  EXPECT_FALSE(fs::exists(data / "archive"));
}

// The dispatcher passes on the facade's error text unchanged, and a non-numeric count is refused
// with its argument position named.
TEST(ArchiveCalls, UnknownIdsAndBadArguments) {
  Shell s;
  appliance::ServiceFacade facade;
  auto direct = facade.GetArchiveJob("nope");
  ASSERT_FALSE(direct);
  auto r = s.call("GetArchiveJob", {"nope"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), direct.error().Message());
  auto f = s.call("ArchiveFindings", {"no-such-folder", json::object()});
  ASSERT_FALSE(f);
  auto h = s.call("ArchiveHistory", {"no-such-folder", "ten"});
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().Message(), "argument 2 of ArchiveHistory must be a whole number");
  auto folders = s.call("ArchiveFolders", json::array());
  ASSERT_TRUE(folders) << folders.error().Message();
  auto shown = s.call("ArchiveNotifyFinished", json::array({json::array()}));
  ASSERT_TRUE(shown) << shown.error().Message();
  (void)folders;
  EXPECT_EQ(*shown, "false");
}

// Paths are trimmed before use. A file fails as not a folder, a missing path reports the stat
// error, and a path with an embedded NUL is refused before any lookup.
TEST(FileManager, OpenFolderCases) {
  Shell s;
  fs::path folder = s.root() / "Reports";
  fs::create_directories(folder);
  tallyvane::testing::WriteText(folder / "r.pdf", "%PDF");
  // The file manager gets the path as one argument, never through a shell:
  // quotes and line breaks in a card's folder name are opened like any other.
  fs::path quoted = s.root() / "Day \"1\"";
  fs::path broken = s.root() / "a\nb";
  fs::path dashed = s.root() / "-n";
  for (const auto& f : {quoted, broken, dashed}) fs::create_directories(f);
  struct Case {
    std::string path;
    std::string error;  // empty: opened
  } cases[] = {
      {"  " + folder.string() + "  ", ""},
      {(folder / "r.pdf").string(), (folder / "r.pdf").string() + " is not a folder"},
      {quoted.string(), ""},
      {broken.string(), ""},
      {s.root().string() + "/a\"b", "stat " + s.root().string() + "/a\"b: No such file or directory"},
      {folder.string() + std::string("\0/../x", 6), "this is not a folder the file manager can open"},
  };
  // Only successful opens reach the launcher, so the three good folders here plus the relative one
  // below make the four recorded calls.
  for (const auto& c : cases) {
    auto r = s.call("OpenFolder", {c.path});
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.path << ": " << r.error().Message();
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().Message(), c.error);
    }
  }
  auto missing = s.call("OpenFolder", {(s.root() / "gone").string()});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().Message().find("No such file"), std::string::npos);
  // A relative name that looks like an option reaches the launcher absolute.
  std::error_code ec;
  fs::path cwd = fs::current_path();
  fs::current_path(s.root());
  auto relative = s.call("OpenFolder", {"-n"});
  fs::current_path(cwd, ec);
  ASSERT_TRUE(relative) << relative.error().Message();
  ASSERT_EQ(s.launched().size(), 4u);
  // Each launch is xdg-open with the path as its single argument.
  EXPECT_EQ(s.launched()[0], (std::vector<std::string>{"xdg-open", folder.string()}));
  EXPECT_EQ(s.launched()[1], (std::vector<std::string>{"xdg-open", quoted.string()}));
  EXPECT_EQ(s.launched()[2], (std::vector<std::string>{"xdg-open", broken.string()}));
  EXPECT_EQ(s.launched()[3], (std::vector<std::string>{"xdg-open", dashed.string()}));
}

TEST(FileManager, OpenOutputCases) {
  Shell s;
  fs::path dir = s.root() / "out";
  fs::create_directories(dir / "bundle.zip");
  tallyvane::testing::WriteText(dir / "REPORT.PDF", "%PDF");
  tallyvane::testing::WriteText(dir / "list.manifest", "x");
  fs::create_symlink(dir / "REPORT.PDF", dir / "link.pdf");
  tallyvane::testing::WriteText(dir / "a\"b.pdf", "%PDF");
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {(dir / "REPORT.PDF").string(), ""},
      {(dir / "list.manifest").string(), ""},
      {(dir / "missing.log").string(), "unsupported output file type"},
      {(dir / "noext").string(), "unsupported output file type"},
      {(dir / "bundle.zip").string(), "output must be a regular file"},
      {(dir / "link.pdf").string(), "output must be a regular file"},
      {(dir / "a\"b.pdf").string(), ""},
      {(dir / "a\rb.txt").string(), "lstat " + (dir / "a\rb.txt").string() + ": No such file or directory"},
      {(dir / "a").string() + std::string("\0.pdf", 5), "output must be a local file"},
  };
  for (const auto& c : cases) {
    auto r = s.call("OpenOutput", {c.path});
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.path << ": " << r.error().Message();
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().Message(), c.error) << c.path;
    }
  }
  auto missing = s.call("OpenOutput", {(dir / "gone.csv").string()});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().Message().find("No such file"), std::string::npos);
  // Three opens succeed, and the first shows that the launcher receives the file's folder, not the
  // file.
  ASSERT_EQ(s.launched().size(), 3u);
  EXPECT_EQ(s.launched()[0], (std::vector<std::string>{"xdg-open", dir.string()}));
}

// Port 1 on the loopback address is expected to refuse connections, and the error text names only
// the host.
TEST(UpdateCall, UnreachableServiceText) {
  Shell s(Engines{.updateFeed = {"http://127.0.0.1:1/tallyvane/latest.json", true}});
  auto r = s.call("CheckForUpdates", json::array());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "could not reach 127.0.0.1. Check your internet connection and try again");
}

}  // namespace
}  // namespace tallyvane::desktop
