// `drives`: the connected drives as a table or as JSON, with what each one
// is and whether it can take copies.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/json.h"
#include "cli/handlers.h"
#include "transfer/drives.h"
#include "transfer/preflight.h"

namespace tallyvane::cli {
namespace {

// The characters (code points) of a UTF-8 text, each as its bytes.
std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < text.size();) {
    size_t width = std::max<size_t>(base::DecodeRune(text, i).second, 1);
    out.push_back(text.substr(i, width));
    i += width;
  }
  return out;
}

// The text and blanks up to `width` characters, on the left (`left`) or on
// the right; a longer text is kept whole.
std::string Pad(std::string_view text, size_t width, bool left) {
  size_t count = Characters(text).size();
  std::string blanks(count < width ? width - count : 0, ' ');
  return left ? std::string(text) + blanks : blanks + std::string(text);
}

std::string Row(std::string_view root, std::string_view label, std::string_view fs,
                std::string_view free, std::string_view size, std::string_view type) {
  return fmt::format("{} {} {} {} {}  {}\n", Pad(root, 6, true), Pad(label, 20, true),
                     Pad(fs, 6, true), Pad(free, 10, false), Pad(size, 10, false), type);
}

// A label over 20 characters as its first 8, "..." and its last 9.
std::string ShortLabel(std::string_view label) {
  std::vector<std::string_view> chars = Characters(label);
  if (chars.size() <= 20) return std::string(label);
  std::string out;
  for (size_t i = 0; i < 8; ++i) out += chars[i];
  out += "...";
  for (size_t i = chars.size() - 9; i < chars.size(); ++i) out += chars[i];
  return out;
}

std::string TypeText(const transfer::Drive& d) {
  std::string text = d.Type;
  if (!d.BusType.empty()) text += ", " + d.BusType;
  if (d.Removable && d.Type != "removable") text += ", removable";
  if (d.System) text += ", system drive";
  if (d.ReadOnly) text += ", read-only";
  if (!transfer::DestinationUnsuitable(d).empty()) text += ", cannot be a destination";
  if (!d.Model.empty()) text += " (" + d.Model + ")";
  return text;
}

}  // namespace

std::string printDrives(const std::vector<transfer::Drive>& drives) {
  std::string out = Row("DRIVE", "LABEL", "FS", "FREE", "SIZE", "TYPE");
  for (const transfer::Drive& d : drives) {
    if (!d.Ready) {
      out += Row(d.Root, "", "", "", "", d.Type + ", not ready (no media?)");
      continue;
    }
    out += Row(d.Root, ShortLabel(d.Label), d.FileSystem, transfer::FormatBytes(d.FreeBytes),
               transfer::FormatBytes(d.TotalBytes), TypeText(d));
  }
  return out;
}

base::Status DrivesAction(Invocation& inv) {
  auto drives = transfer::ListDrives();
  if (!drives) return base::Fail(drives.error());
  if (!inv.Bool("json")) {
    Out(printDrives(*drives));
    return {};
  }
  base::JsonWriter w({.indent = 2});
  w.BeginArray();
  for (const transfer::Drive& d : *drives) transfer::WriteJson(w, d);
  w.EndArray();
  Out(w.Take() + "\n");
  return {};
}

}  // namespace tallyvane::cli
