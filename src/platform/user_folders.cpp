/*
 * Resolves the user's and the system's folders on Linux from environment variables, the password
 * database and the XDG user-dirs file, with fixed fallbacks. HomeDir is the shared base: EnvOr,
 * DocumentsDir and the home-relative fallbacks all build on it. LockDir is the only function here
 * that creates anything on disk and checks what it finds there. IsSystemFolder works only on the
 * path's text and never touches the disk.
 */
#include "platform/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "base/format.h"

namespace tallyvane::platform {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// An empty variable counts as unset, so APPDATA="" falls through to XDG_CONFIG_HOME.
std::filesystem::path EnvOr(const char* first, const char* second, const char* home_rel) {
  if (auto v = Env(first); !v.empty()) return v;
  if (auto v = Env(second); !v.empty()) return v;
  return HomeDir() / home_rel;
}

// Reads XDG_DOCUMENTS_DIR="$HOME/Docs" style lines.
std::filesystem::path FromUserDirs(const std::filesystem::path& file) {
  // A missing or unreadable file yields no lines, so the result is empty. Only the first
  // XDG_DOCUMENTS_DIR line counts: a malformed one returns empty rather than going on to later
  // lines.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    auto t = base::TrimSpace(line);
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    if (!t.starts_with(key)) continue;
    t.remove_prefix(key.size());
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return {};
    std::string value(t.substr(1, t.size() - 2));
    // Only a leading $HOME is expanded: "$HOME/Docs" becomes the home path plus "/Docs". Relative
    // values give empty, so the caller falls back to ~/Documents.
    if (value.starts_with("$HOME")) return HomeDir().string() + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
    return {};
  }
  return {};
}

}  // namespace

std::filesystem::path HomeDir() {
  if (auto v = Env("HOME"); !v.empty()) return v;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::filesystem::path ConfigHome() { return EnvOr("APPDATA", "XDG_CONFIG_HOME", ".config"); }

std::filesystem::path LocalDataHome() {
  return EnvOr("LOCALAPPDATA", "XDG_DATA_HOME", ".local/share");
}

std::filesystem::path DocumentsDir() {
  // Unlike ConfigHome, this does not consult APPDATA.
  std::filesystem::path config = Env("XDG_CONFIG_HOME");
  if (config.empty()) config = HomeDir() / ".config";
  if (auto p = FromUserDirs(config / "user-dirs.dirs"); !p.empty()) return p;
  return HomeDir() / "Documents";
}

std::filesystem::path TempDir() {
  if (auto v = Env("TMPDIR"); !v.empty()) return v;
  return "/tmp";
}

std::string UserName() {
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return pw->pw_name;
  if (auto v = Env("USER"); !v.empty()) return v;
  return "unknown";
}

std::string HostName() {
  char buf[256] = {};
  // Passing size - 1 keeps the zero-filled last byte as a terminator even when the name is cut
  // short.
  if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == 0) return "localhost";
  return buf;
}

base::Result<std::filesystem::path> LockDir() {
  std::filesystem::path dir;
  if (auto rt = Env("XDG_RUNTIME_DIR"); !rt.empty()) {
    dir = std::filesystem::path(rt) / "tallyvane";
  } else {
    dir = TempDir() / ("tallyvane-" + std::to_string(getuid()));
  }
  // EEXIST is accepted so that a folder left from an earlier run is reused, but only if it passes
  // the checks below.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::Fail(base::MakePathError("mkdir", dir.string(), errno));
  }
  struct stat st {};
  // lstat does not follow links, so a link at this path fails the folder check instead of being
  // followed.
  if (lstat(dir.c_str(), &st) != 0) return base::Fail(base::MakePathError("stat", dir.string(), errno));
  if (!S_ISDIR(st.st_mode)) {
    return base::Fail("lock folder " + dir.string() + " is not a folder");
  }
  if (st.st_uid != getuid()) {
    return base::Fail("lock folder " + dir.string() + " belongs to another user");
  }
  // Group and other bits are removed, so a folder at 0755 is changed to 0700.
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) {
    return base::Fail(base::MakePathError("chmod", dir.string(), errno));
  }
  return dir;
}

bool IsSystemFolder(const std::filesystem::path& path) {
  auto norm = path.lexically_normal();
  if (norm == "/") return true;
  auto it = norm.begin();
  // Relative paths never count, because the first element must be the root.
  if (it == norm.end() || *it != "/") return false;
  ++it;
  if (it == norm.end()) return true;
  std::string top = it->string();
  if (top == "run") {
    auto next = std::next(it);
    return !(next != norm.end() && *next == "media");
  }
  if (top == "var") {
    // /var/tmp is a temporary folder like /tmp, and /var/home holds the
    // homes of image-based systems (/home links there): both are users'.
    auto next = std::next(it);
    if (next == norm.end()) return true;
    if (*next == "tmp") return false;
    // /var/home itself is a system folder, but /var/home/u and everything below it is not.
    return !(*next == "home" && std::next(next) != norm.end());
  }
  static const char* const kSystem[] = {"bin", "boot", "dev", "etc", "proc", "sbin", "sys", "usr"};
  for (const char* s : kSystem) {
    if (top == s) return true;
  }
  // The prefix match covers /lib, /lib64 and any other top-level name that starts with "lib".
  return top.starts_with("lib");
}

}  // namespace tallyvane::platform
