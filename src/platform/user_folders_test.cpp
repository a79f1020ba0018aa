/*
 * Checks the user folder lookups against a controlled environment: ScopedEnv sets or clears a
 * variable for one scope, and TempDir gives a test its own home or temp folder. The cases fix the
 * order in which environment variables win, the Documents folder read from the user-dirs file, the
 * private per-user lock folder, and which paths count as system folders.
 */
#include "platform/user_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "base/testing.h"

namespace tallyvane::platform {
namespace {

using testing::ScopedEnv;

TEST(Folders, EnvironmentOrder) {
  ScopedEnv home("HOME", "/home/u");
  {
    ScopedEnv a("APPDATA", nullptr), x("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(ConfigHome(), "/home/u/.config");
  }
  {
    // XDG_CONFIG_HOME alone wins over the default below HOME.
    ScopedEnv a("APPDATA", nullptr), x("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(ConfigHome(), "/xdg");
  }
  {
    // APPDATA is taken before XDG_CONFIG_HOME when both are set.
    ScopedEnv a("APPDATA", "/appdata"), x("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(ConfigHome(), "/appdata");
  }
  ScopedEnv l("LOCALAPPDATA", nullptr), d("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(LocalDataHome(), "/home/u/.local/share");
}

TEST(Folders, DocumentsFromUserDirs) {
  testing::TempDir tmp;
  ScopedEnv home("HOME", tmp.path().c_str());
  ScopedEnv x("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(DocumentsDir(), tmp.path() / "Documents");
  // Once a user-dirs file exists below HOME's .config, its XDG_DOCUMENTS_DIR line is used with
  // $HOME expanded, and the comment line before it is passed over.
  testing::WriteText(tmp / ".config/user-dirs.dirs", "# c\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  EXPECT_EQ(DocumentsDir(), tmp.path().string() + "/Docs");
}

TEST(Folders, LockDirIsPrivate) {
  testing::TempDir tmp;
  ScopedEnv rt("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv t("TMPDIR", tmp.path().c_str());
  auto dir = LockDir();
  ASSERT_TRUE(dir.has_value()) << dir.error().Message();
  struct stat st {};
  ASSERT_EQ(stat(dir->c_str(), &st), 0);
  // Only the owner may read, write or enter the lock folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(dir->filename(), "tallyvane-" + std::to_string(getuid()));

  // A link planted at the lock folder's name is refused.
  std::filesystem::remove(*dir);
  // The real folder is swapped for a link of the same name that points back at the temp folder.
  std::filesystem::create_directory_symlink(tmp.path(), *dir);
  EXPECT_FALSE(LockDir().has_value());
}

TEST(Folders, SystemFolders) {
  const std::pair<const char*, bool> cases[] = {
      {"/", true},        {"/usr/local/x", true}, {"/etc", true},      {"/lib64", true},
      {"/var/tmp", false}, {"/run/user", true},    {"/run/media/u/CARD", false},
      {"/media/CARD", false}, {"/mnt/disk", false}, {"/home/u", false}, {"/tmp/x", false},
      {"/usr/../home", false}, {"/var", true}, {"/var/lib/x", true}, {"/var/tmp/x", false},
      {"/var/home", true},     {"/var/home/u", false}, {"/var/home/u/Documents", false},
      {"/var/tmp/../log", true}, {"/var/homework", true}};
  // The pairs show that prefixes count by whole components: "/var/home" is a system folder while
  // "/var/home/u" is not, and "/var/homework" is one again.
  for (auto [p, want] : cases) EXPECT_EQ(IsSystemFolder(p), want) << p;
}

}  // namespace
}  // namespace tallyvane::platform
