/*
 * Turns paths dropped on the window into the page's file-drop payload and writes that payload as
 * JSON. ClassifyDroppedPaths cleans, de-duplicates and marks folders, and FileDropEventJson
 * serializes the result together with whatever position the caller set.
 */
#include "desktop/file_drop.h"

#include <filesystem>
#include <set>

#include "base/format.h"
#include "base/json.h"
#include "desktop/page_writer.h"
#include "platform/files.h"

namespace tallyvane::desktop {
namespace {

std::string cleanPath(const std::string& text) {
  std::string path = std::filesystem::path(text).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool isFolder(const std::string& path) {
  auto info = platform::Stat(path);
  // A failed stat counts as not a folder, so a missing path is marked a file.
  return info && info->IsFolder();
}

}  // namespace

FileDropEvent ClassifyDroppedPaths(const std::vector<std::string>& paths) {
  FileDropEvent event;
  std::set<std::string> taken;
  for (const auto& given : paths) {
    std::string trimmed = base::TrimmedCopy(given);
    if (trimmed.empty()) continue;
    std::string path = cleanPath(trimmed);
    // De-duplication is on the cleaned text, so "Card/" and "./Card//" collapse to one entry,
    // while spellings that differ only in case stay distinct.
    if (!taken.insert(path).second) continue;
    event.Paths.push_back(path);
    event.Items.push_back({path, isFolder(path)});
  }
  return event;
}

std::string FileDropEventJson(const FileDropEvent& event) {
  base::JsonWriter w = PageJsonWriter();
  w.BeginObject();
  w.Key("x").Int(event.X);
  w.Key("y").Int(event.Y);
  w.Key("paths").Strings(event.Paths);
  w.Key("items").BeginArray();
  for (const auto& item : event.Items) {
    w.BeginObject().Key("path").String(item.Path).Key("isDir").Bool(item.IsDir).EndObject();
  }
  w.EndArray();
  w.EndObject();
  return w.Take();
}

}  // namespace tallyvane::desktop
