/*
 * Builds the support record: version, system, a coarse view of the remembered copy settings and
 * preferences, the kinds of the running jobs and the sanitized last lines of the log.
 * readSupportLog takes up to kSupportLogLines from the log and, if it falls short, from its ".old"
 * generation; each line then goes through a Sanitizer that masks personal values and caps its
 * length. supportText lays the finished fields out as plain text, WriteJson serializes the record,
 * and exportSupportInfo writes the text to a private numbered file under the data folder's
 * exports/support folder.
 */
#include "desktop/support_info.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "appliance/data_folder.h"
#include "appliance/output_policy.h"
#include "appliance/settings.h"
#include "base/format.h"
#include "base/version.h"
#include "desktop/bindings.h"
#include "desktop/operations.h"
#include "logger/logger.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/user_folders.h"
#include "safeio/atomic.h"

namespace tallyvane::desktop {
namespace {

// The build's compiler name and version string, chosen at compile time: clang when __clang__ is
// defined, otherwise gcc with __VERSION__.
std::string ToolchainVersion() {
#if defined(__clang__)
  return std::string("clang ") + __clang_version__;
#else
  return std::string("gcc ") + __VERSION__;
#endif
}

// An unset variable gives the empty string, never a null pointer.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? "" : v;
}

// Settings values are all text, so flags are written as "true" or "false".
std::string_view Bool(bool b) { return b ? "true" : "false"; }

// Splits at line feeds, dropping a carriage return before each; a last
// piece without a line feed is a line too.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    // Skipping past the line feed means a text ending in '\n' stops here without an empty last
    // line; "a\r\nb\n" gives "a" and "b", and an empty text gives no lines.
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Keys are written in a fixed order; osVersion and logNote are left out when empty, and settings
// follow the map's key order.
void WriteJson(base::JsonWriter& w, const SupportInfo& info) {
  w.BeginObject();
  w.Key("product").String(info.Product);
  w.Key("version").String(info.Version);
  w.Key("os").String(info.OS);
  if (!info.OSVersion.empty()) w.Key("osVersion").String(info.OSVersion);
  w.Key("arch").String(info.Arch);
  w.Key("toolchainVersion").String(info.ToolchainVersion);
  w.Key("generatedAt").String(info.GeneratedAt);
  w.Key("settings").BeginObject();
  for (const auto& [k, v] : info.Settings) w.Key(k).String(v);
  w.EndObject();
  w.Key("activeJobs").Strings(info.ActiveJobs);
  w.Key("logLines").Strings(info.LogLines);
  if (!info.LogNote.empty()) w.Key("logNote").String(info.LogNote);
  w.Key("text").String(info.Text);
  w.EndObject();
}

// The export nests the full record under "info" beside the written path.
void WriteJson(base::JsonWriter& w, const SupportInfoExport& e) {
  w.BeginObject();
  w.Key("path").String(e.Path);
  w.Key("info");
  WriteJson(w, e.Info);
  w.EndObject();
}

LogTail readLogTail(const std::filesystem::path& path, size_t count) {
  LogTail tail;
  auto file = platform::OpenRegular(path);
  if (!file) {
    // Only a missing file (ENOENT) is reported as "no log file"; any other open failure gets the
    // generic note.
    tail.Note = file.error().Errno() == ENOENT ? "no log file" : "the log file could not be read";
    return tail;
  }
  auto info = file->Stat();
  if (!info) {
    tail.Note = "the log file could not be read";
    return tail;
  }
  // Only a file longer than kLogTailBytes is windowed; a 262145-byte file is read from byte 1, one
  // of exactly 262144 bytes from byte 0.
  bool cut = info->size > kLogTailBytes;
  const int64_t from = cut ? info->size - kLogTailBytes : 0;
  // Never more than the tail's size, even when the logger appends meanwhile.
  std::string text;
  std::vector<uint8_t> buf(64 * 1024);
  // Reads in 64 KiB slices, at most four for the 256 KiB window, each at the offset just after
  // what is already held.
  while (text.size() < static_cast<size_t>(kLogTailBytes)) {
    size_t want = std::min(buf.size(), static_cast<size_t>(kLogTailBytes) - text.size());
    auto n =
        file->ReadOnceAt(std::span(buf.data(), want), from + static_cast<int64_t>(text.size()));
    if (!n || *n == 0) break;  // a read failure keeps what was read
    text.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  std::string_view view = text;
  // A windowed read almost always starts inside a line, so everything up to the first line feed is
  // dropped; a window with no line feed at all yields no lines.
  if (cut) {
    size_t nl = view.find('\n');
    view = nl == std::string_view::npos ? std::string_view() : view.substr(nl + 1);
  }
  std::vector<std::string> lines = SplitLines(view);
  // Keeps the newest `count` lines, dropping from the front; a count of zero leaves none.
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<ptrdiff_t>(count));
  tail.Lines = std::move(lines);
  return tail;
}

LogTail readSupportLog(const std::filesystem::path& path, size_t count) {
  LogTail newer = readLogTail(path, count);
  // Enough lines in the current log means the older generation is never opened.
  if (newer.Lines.size() >= count) return newer;
  std::filesystem::path oldPath = path;
  oldPath += ".old";
  // Asks the older generation only for the shortfall: 150 current lines and a count of 200 ask it
  // for 50.
  LogTail older = readLogTail(oldPath, count - newer.Lines.size());
  // With nothing from the older file, the current result is returned as is, note included.
  if (older.Lines.empty()) return newer;
  // The merged result carries no note, so a missing current log with a readable older one shows no
  // note.
  LogTail out;
  out.Lines = std::move(older.Lines);
  for (std::string& l : newer.Lines) out.Lines.push_back(std::move(l));
  return out;
}

// Redaction comes before the cap, so the cap counts the masked text's code points, using the byte
// length DecodeRune gives for each.
std::string Sanitizer::line(std::string_view text) const {
  std::string s = logger::RedactWith(personal_, text);
  size_t i = 0, chars = 0;
  while (i < s.size() && chars < kSupportLineChars) {
    i += base::DecodeRune(s, i).second;
    ++chars;
  }
  // Bytes left after 500 code points mean the line was longer; it is cut at a code point boundary
  // and "…" added. 600 pairs of "ö " keep 750 bytes.
  if (i < s.size()) {
    s.resize(i);
    s += "…";
  }
  return s;
}

Sanitizer newSanitizer() {
  // The home folder comes before the names, so a path in it shows as
  // "$HOME/..." rather than with the user's name masked inside it.
  logger::PersonalReplacer r;
  // Each value is added both as the platform reports it and from its environment variable, so
  // either spelling is masked.
  r.Add(platform::HomeDir().string(), "$HOME");
  r.Add(Env("HOME"), "$HOME");
  r.Add(platform::UserName(), "<user>");
  r.Add(Env("USER"), "<user>");
  r.Add(Env("LOGNAME"), "<user>");
  r.Add(platform::HostName(), "<computer>");
  r.Add(Env("HOSTNAME"), "<computer>");
  return Sanitizer(std::move(r));
}

// OSVersion is printed even when empty, leaving a double space before the architecture.
std::string supportText(const SupportInfo& info) {
  std::string t;
  t += fmt::format("{} support information\n", info.Product);
  t += fmt::format("Generated: {}\n\n", info.GeneratedAt);
  t += fmt::format("Version: {}\n", info.Version);
  t += fmt::format("System: {} {} ({}), {}\n", info.OS, info.OSVersion, info.Arch,
                   info.ToolchainVersion);
  t += "\nSettings:\n";
  for (const auto& [k, v] : info.Settings) t += fmt::format("  {}: {}\n", k, v);
  // No active jobs reads "none"; otherwise kinds are joined with ", ".
  std::string running = "none";
  if (!info.ActiveJobs.empty()) {
    running.clear();
    for (size_t i = 0; i < info.ActiveJobs.size(); ++i)
      running += (i == 0 ? "" : ", ") + info.ActiveJobs[i];
  }
  t += fmt::format("\nRunning now: {}\n\nRecent log lines:\n", running);
  // The note, when set, stands in parentheses before any log lines.
  if (!info.LogNote.empty()) t += fmt::format("  ({})\n", info.LogNote);
  for (const std::string& l : info.LogLines) t += "  " + l + "\n";
  return t;
}

SupportInfo gatherSupportInfo(DesktopBindings& b) {
  SupportInfo info;
  info.Version = std::string(base::kToolVersion);
  // Fixed text, since this code reports only this platform.
  info.OS = "linux";
  info.OSVersion = platform::KernelRelease();
  info.Arch = std::string(platform::Architecture());
  info.ToolchainVersion = ToolchainVersion();
  info.GeneratedAt = desktopTime(base::Now());

  appliance::CopySettings copy = appliance::loadCopySettings();
  std::string algorithms;
  for (size_t i = 0; i < copy.Algorithms.size(); ++i)
    algorithms += (i == 0 ? "" : ", ") + copy.Algorithms[i];
  info.Settings["copy.algorithms"] = algorithms;
  info.Settings["copy.writeMhl"] = Bool(copy.WriteMHL);
  info.Settings["copy.namingTemplate"] = copy.NamingTemplate;
  // Only whether a folder is set is reported, never its path; blank text counts as default.
  info.Settings["copy.reportFolder"] =
      base::TrimSpace(copy.ReportFolder).empty() ? "default" : "custom";
  appliance::AppPreferences prefs = appliance::loadAppPreferences();
  info.Settings["app.completionSound"] = Bool(prefs.PlayCompletionSound);
  // Branding counts as on when either a studio name or a logo path is non-blank.
  info.Settings["app.studioBranding"] = Bool(!base::TrimSpace(prefs.StudioName).empty() ||
                                             !base::TrimSpace(prefs.StudioLogoPath).empty());

  // Each active job is reported by its kind's text only.
  for (const ActiveJob& j : b.ActiveJobs().Jobs) info.ActiveJobs.push_back(std::string(Text(j.Kind)));

  const std::filesystem::path& log = b.engines().supportLog;
  // An empty log path in the engines falls back to the logger's default path.
  LogTail tail = readSupportLog(log.empty() ? logger::DefaultLogPath() : log, kSupportLogLines);
  Sanitizer s = newSanitizer();
  for (const std::string& l : tail.Lines) info.LogLines.push_back(s.line(l));
  info.LogNote = tail.Note;
  // The text is built last, from the fields already gathered and sanitized.
  info.Text = supportText(info);
  return info;
}

base::Result<SupportInfoExport> exportSupportInfo(DesktopBindings& b) {
  SupportInfoExport out;
  out.Info = gatherSupportInfo(b);
  std::filesystem::path data = appliance::defaultApplianceDataDir();
  std::filesystem::path folder = data / "exports" / "support";
  // The data folder is made owner-only before the shared-readable export folder inside it.
  if (auto made = platform::MakeFolders(data, 0700); !made) return base::Fail(made.error());
  if (auto made = platform::MakeFolders(folder, 0755); !made) return base::Fail(made.error());
  // Choosing a free name and writing it are one step for this process, so
  // two exports in the same minute never pick the same name.
  static std::mutex exportMu;
  std::lock_guard lock(exportMu);
  // The name comes from the operations' export time; a second export at the same time gets " (2)"
  // in its name.
  auto path = appliance::defaultExportPath(folder, "Tallyvane support", "", ".txt",
                                           b.localOperations()->exportTime());
  if (!path) return base::Fail(path.error());
  if (auto ok = appliance::validateServiceOutputPath(*path); !ok) return base::Fail(ok.error());
  // Written owner-only, after the path passes the output policy check.
  if (auto ok = safeio::WriteFile(*path, out.Info.Text, 0600); !ok) return base::Fail(ok.error());
  out.Path = path->string();
  return out;
}

}  // namespace tallyvane::desktop
