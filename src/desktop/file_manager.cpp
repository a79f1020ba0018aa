#include "desktop/file_manager.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/format.h"
#include "desktop/dispatcher.h"
#include "platform/files.h"
#include "platform/process.h"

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

// The file manager is started without a shell, with the path as one
// argument or as a file URI, so quotes and line breaks in a name are safe.
// Only a NUL cannot be passed (it would end the name early; looked for
// before ".." is folded away, which could drop it), and a path that could be
// read as an option is never reached: it is made absolute.
bool cannotBePassed(const std::string& raw, const std::string& abs) {
  return raw.find('\0') != std::string::npos || abs.empty() || abs.front() != '/';
}

// `folder` opened, or `item` selected in its folder when given: through the
// shell's file manager service, else xdg-open. With a launcher hook the hook
// gets the fallback's argument vector instead.
base::Status showInFileManager(const ShellHooks& hooks, const std::string& folder,
                               const std::string& item) {
  std::vector<std::string> argv = {"xdg-open", folder};
  if (hooks.launch) return hooks.launch(argv);
  if (hooks.reveal && hooks.reveal(folder, item)) return {};
  return platform::StartDetached(argv);
}

// The stat failure in the words this call has always used.
base::Error statError(const std::string& op, const std::string& path, const base::Error& e) {
  return base::Error(op + " " + path + ": " +
                     std::error_code(e.Errno(), std::generic_category()).message());
}

}  // namespace

base::Status OpenFolder(const ShellHooks& hooks, const std::string& raw) {
  auto path = absolutePath(raw);
  if (!path) return base::Fail(path.error());
  if (cannotBePassed(raw, *path)) return base::Fail("this is not a folder the file manager can open");
  auto info = platform::Stat(*path);
  if (!info) return base::Fail(statError("stat", *path, info.error()));
  if (!info->IsFolder()) return base::Fail(*path + " is not a folder");
  return showInFileManager(hooks, *path, "");
}

base::Status OpenOutput(const ShellHooks& hooks, const std::string& raw) {
  auto path = absolutePath(raw);
  if (!path) return base::Fail(path.error());
  if (cannotBePassed(raw, *path)) return base::Fail("output must be a local file");
  std::string name = fs::path(*path).filename().string();
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const char* const kTypes[] = {".txt", ".zip", ".csv", ".pdf", ".json", ".manifest"};
  if (std::find(std::begin(kTypes), std::end(kTypes), ext) == std::end(kTypes))
    return base::Fail("unsupported output file type");
  auto info = platform::Lstat(*path);
  if (!info) return base::Fail(statError("lstat", *path, info.error()));
  if (!info->IsRegular()) return base::Fail("output must be a regular file");
  return showInFileManager(hooks, fs::path(*path).parent_path().string(), *path);
}

void RegisterFileManagerMethods(MethodTable& t) {
  t.Add("OpenFolder", {Param::Text},
        [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
          if (auto st = OpenFolder(b.hooks(), a.Text(0)); !st) return base::Fail(st.error());
          return "null";
        });
  t.Add("OpenOutput", {Param::Text},
        [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
          if (auto st = OpenOutput(b.hooks(), a.Text(0)); !st) return base::Fail(st.error());
          return "null";
        });
}

}  // namespace tallyvane::desktop
