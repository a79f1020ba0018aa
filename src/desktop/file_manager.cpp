#include "desktop/file_manager.h"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

#include "base/format.h"
#include "desktop/dispatcher.h"

extern char** environ;

namespace tallyvane::desktop {

namespace fs = std::filesystem;

namespace {

base::Result<std::string> absolutePath(const std::string& raw) {
  std::string trimmed(base::TrimSpace(raw));
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(trimmed), ec);
  if (ec) return base::Fail(base::Error(trimmed + ": " + ec.message()));
  return abs.lexically_normal().string();
}

bool hasQuoteOrBreak(const std::string& p) {
  return p.find_first_of("\"\r\n") != std::string::npos;
}

// The file manager's D-Bus interface: ShowFolders or ShowItems with one URI.
bool showThroughDBus(const char* method, const std::string& path) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (bus == nullptr) {
    g_clear_error(&err);
    return false;
  }
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  bool ok = false;
  if (uri != nullptr) {
    const gchar* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", method, g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    ok = reply != nullptr;
    if (reply != nullptr) g_variant_unref(reply);
    g_clear_error(&err);
    g_free(uri);
  }
  g_object_unref(bus);
  return ok;
}

// Starts the program with its arguments as given (no shell) and reaps it
// from a task of its own; its exit status is not looked at.
base::Status spawnReaped(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) {
    return base::Fail(base::Error(argv[0] + " could not be started: " +
                                  std::error_code(rc, std::generic_category()).message()));
  }
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

// `folder` opened, or `item` selected in its folder when given. With a
// launcher hook the hook gets the fallback's argument vector instead.
base::Status showInFileManager(const ShellHooks& hooks, const std::string& folder,
                               const std::string& item) {
  std::vector<std::string> argv = {"xdg-open", folder};
  if (hooks.launch) return hooks.launch(argv);
  bool shown = item.empty() ? showThroughDBus("ShowFolders", folder)
                            : showThroughDBus("ShowItems", item);
  if (shown) return {};
  return spawnReaped(argv);
}

}  // namespace

base::Status OpenFolder(const ShellHooks& hooks, const std::string& raw) {
  auto path = absolutePath(raw);
  if (!path) return base::Fail(path.error());
  if (hasQuoteOrBreak(*path)) return base::Fail("this is not a folder the file manager can open");
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) {
    return base::Fail(base::Error("stat " + *path + ": " +
                                  std::error_code(errno, std::generic_category()).message()));
  }
  if (!S_ISDIR(st.st_mode)) return base::Fail(*path + " is not a folder");
  return showInFileManager(hooks, *path, "");
}

base::Status OpenOutput(const ShellHooks& hooks, const std::string& raw) {
  auto path = absolutePath(raw);
  if (!path) return base::Fail(path.error());
  std::string name = fs::path(*path).filename().string();
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const char* const kTypes[] = {".txt", ".zip", ".csv", ".pdf", ".json", ".manifest"};
  if (std::find(std::begin(kTypes), std::end(kTypes), ext) == std::end(kTypes))
    return base::Fail("unsupported output file type");
  if (hasQuoteOrBreak(*path)) return base::Fail("output must be a local file");
  struct stat st {};
  if (::lstat(path->c_str(), &st) != 0) {
    return base::Fail(base::Error("lstat " + *path + ": " +
                                  std::error_code(errno, std::generic_category()).message()));
  }
  if (!S_ISREG(st.st_mode)) return base::Fail("output must be a regular file");
  return showInFileManager(hooks, fs::path(*path).parent_path().string(), *path);
}

void RegisterFileManagerMethods(MethodTable& t) {
  t.Add("OpenFolder", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(1); !ok) return base::Fail(ok.error());
    auto path = a.Text(0);
    if (!path) return base::Fail(path.error());
    if (auto st = OpenFolder(b.hooks(), *path); !st) return base::Fail(st.error());
    return "null";
  });
  t.Add("OpenOutput", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(1); !ok) return base::Fail(ok.error());
    auto path = a.Text(0);
    if (!path) return base::Fail(path.error());
    if (auto st = OpenOutput(b.hooks(), *path); !st) return base::Fail(st.error());
    return "null";
  });
}

}  // namespace tallyvane::desktop
