/*
 * Names, writes and saves report files. A default name is built from the local completion time, a
 * word for the kind, the job name and the verdict word. It is then cleaned so that it contains no
 * characters Windows forbids and no reserved device name, and stays within kMaxStemBytes. freeStem
 * picks one stem that is free in the folder for every requested format. SaveAll writes each format
 * through safeio, keeps the paths that were written and reports the first failure.
 */
#include "reports/save.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <set>

#include <fmt/format.h>
#include <utf8proc.h>

#include "base/format.h"
#include "platform/files.h"
#include "reports/pdf_report.h"
#include "safeio/atomic.h"

namespace tallyvane::reports {
namespace {

// An unknown kind yields an empty word. The double space this leaves in the default name is
// collapsed by sanitizeFileName.
std::string_view kindWord(std::string_view kind) {
  if (kind == kVerifiedCopy) return "copy";
  if (kind == kMHLVerification) return "MHL check";
  if (kind == kChecksumListVerification) return "checksum check";
  if (kind == kHashListing) return "checksums";
  return "";
}

// Windows device names, compared after converting to upper case. The set is built once, on first
// use.
const std::set<std::string, std::less<>>& reservedNames() {
  static const std::set<std::string, std::less<>> names = [] {
    std::set<std::string, std::less<>> s = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (int i = 1; i <= 9; ++i) {
      s.insert(fmt::format("COM{}", i));
      s.insert(fmt::format("LPT{}", i));
    }
    return s;
  }();
  return names;
}

// All Unicode spaces become a plain space so that runs of them collapse into one.
bool isUnicodeSpace(char32_t r) {
  return r == ' ' || r == 0x85 || r == 0xA0 || r == 0x1680 || (r >= 0x2000 && r <= 0x200A) ||
         r == 0x2028 || r == 0x2029 || r == 0x202F || r == 0x205F || r == 0x3000;
}

// Control characters, DEL, U+FFFD and the characters Windows forbids in names are all replaced.
bool forbidden(char32_t r) {
  if (r == 0xFFFD || r < 0x20 || r == 0x7F) return true;
  return std::u32string_view(U"<>:\"/\\|?*").find(r) != std::u32string_view::npos;
}

// Steps through the text by the byte count DecodeRune reports for each character.
std::u32string decode(std::string_view text) {
  std::u32string runes;
  for (size_t i = 0; i < text.size();) {
    auto [r, n] = base::DecodeRune(text, i);
    runes.push_back(r);
    i += n;
  }
  return runes;
}

// Bytes of one character in UTF-8 (the forbidden surrogates became "_").
size_t runeBytes(char32_t r) { return r < 0x80 ? 1 : r < 0x800 ? 2 : r < 0x10000 ? 3 : 4; }

std::string encode(std::u32string_view runes) {
  std::string out;
  for (char32_t r : runes) base::AppendRune(out, r);
  return out;
}

// The longest start of the UTF-8 text `s` of at most `max` bytes that
// ends at a character boundary.
std::string cutBytes(std::string_view s, size_t max) {
  // Backs up over continuation bytes (10xxxxxx) so a cut never splits a character. For example,
  // "aé" cut to 2 bytes lands inside é and keeps only "a".
  if (s.size() <= max) return std::string(s);
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end));
}

// Upper case as a name comparison sees it.
std::string upper(std::u32string_view runes) {
  std::string out;
  for (char32_t r : runes) {
    base::AppendRune(out, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r))));
  }
  return out;
}

}  // namespace

// Shifts to local time by the offset, then splits into date and time of day. The result is precise
// to the minute, e.g. "2024-05-01 1907".
std::string FileStamp(const Time& t) {
  using namespace std::chrono;
  auto local = t.At + t.Offset;
  auto day = floor<days>(local);
  year_month_day ymd{day};
  hh_mm_ss<nanoseconds> clock{local - day};
  return fmt::format("{:04}-{:02}-{:02} {:02}{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     clock.hours().count(), clock.minutes().count());
}

// Replaces or collapses characters, then cuts to `limit` characters and after that to whole
// characters within kMaxStemBytes. It strips trailing spaces and dots, then adds a "_" in front
// when the part before the first dot, trimmed, is a reserved name in any case: "con.txt" becomes
// "_con.txt".
std::string sanitizeFileName(std::string_view text, size_t limit) {
  std::u32string out;
  for (char32_t r : decode(text)) {
    if (forbidden(r)) {
      r = '_';
    } else if (isUnicodeSpace(r)) {
      r = ' ';
    } else if (!base::IsPrintRune(r)) {
      r = '_';
    }
    // A space is dropped when it comes first or follows another space, so leading spaces vanish
    // and runs shrink to one.
    if (r == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(r);
  }
  // `limit` counts characters; the byte limit is applied next.
  if (out.size() > limit) out.resize(limit);
  // File systems count a name's length in bytes, and a character may take
  // four of them: keep whole characters up to the byte limit.
  size_t bytes = 0, keep = 0;
  while (keep < out.size() && bytes + runeBytes(out[keep]) <= kMaxStemBytes) {
    bytes += runeBytes(out[keep++]);
  }
  out.resize(keep);
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  std::u32string_view stem(out);
  stem = stem.substr(0, stem.find(U'.'));
  while (!stem.empty() && stem.front() == ' ') stem.remove_prefix(1);
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  if (reservedNames().contains(upper(stem))) return "_" + encode(out);
  return encode(out);
}

std::string SafeFileName(std::string_view text) { return sanitizeFileName(text, 110); }

// Spaces in the verdict word become hyphens ("NOT RUN" becomes "NOT-RUN"), giving names like
// "2024-05-01 1907 copy A001 PASSED.pdf".
std::string DefaultFileName(const Report& report, std::string_view format) {
  std::string word = report.Verdict.Word;
  for (char& c : word) {
    if (c == ' ') c = '-';
  }
  std::string name = FileStamp(report.Job.CompletedAt) + " " + std::string(kindWord(report.Kind));
  std::string job = sanitizeFileName(report.Job.Name, 60);
  // A job name of wide characters gives way before the verdict word does.
  size_t room = kMaxStemBytes - std::min(kMaxStemBytes, name.size() + word.size() + 2);
  // Cleaning again after a byte cut removes any trailing space or dot the cut exposed.
  if (job.size() > room) job = sanitizeFileName(cutBytes(job, room), 60);
  if (!job.empty()) name += " " + job;
  name += " " + word;
  // The extension is added after the final clean, so cutting never removes it.
  return sanitizeFileName(name, 110) + "." + std::string(format);
}

// Unknown formats fail with the quoted format name.
base::Status Write(const Sink& out, const Report& report, std::string_view format) {
  if (format == "csv") return WriteCSV(out, report);
  if (format == "txt") return WriteText(out, report);
  if (format == "json") return WriteJSON(out, report);
  if (format == "pdf") return WritePDF(out, report);
  return base::Fail("unsupported report format " + base::Quote(format));
}

base::Status Save(const std::filesystem::path& path, const Report& report, std::string_view format,
                  const std::filesystem::path& given) {
  auto write = [&](platform::File& file) { return Write(FileSink(file), report, format); };
  // Without `given`, the file is written straight to `path`; with it, safeio::WriteBelow is used,
  // which also takes a folder mode.
  if (given.empty()) return safeio::Write(path, kReportFileMode, write);
  return safeio::WriteBelow(given, path, kReportFileMode, kReportFolderMode, write);
}

const std::vector<Format>& DefaultFormats() {
  static const std::vector<Format> formats = {"pdf", "txt", "json", "csv"};
  return formats;
}

std::string freeStem(const std::filesystem::path& folder, const Report& report,
                     const std::vector<Format>& formats) {
  const Format& first = formats.empty() ? DefaultFormats().front() : formats.front();
  std::string stem = DefaultFileName(report, first);
  // Removes the dot and extension of the first format, leaving the bare stem.
  stem.resize(stem.size() - first.size() - 1);
  bool too_long = false;
  // A candidate counts as taken when any format's file exists, or when Lstat fails for any reason
  // other than ENOENT. too_long stays set once any check reports ENAMETOOLONG.
  auto taken = [&](const std::string& candidate) {
    for (const auto& f : formats) {
      auto info = platform::Lstat(folder / (candidate + "." + f));
      too_long = too_long || (!info && info.error().Errno() == ENAMETOOLONG);
      if (info || info.error().Errno() != ENOENT) return true;
    }
    return false;
  };
  // No numbered form of a path the system calls too long is any shorter:
  // the save then fails with that reason, not with a made-up name.
  if (!taken(stem) || too_long) return stem;
  // Numbered names run from " (2)" to " (999)". If all are taken, the nanoseconds since the epoch
  // are appended instead.
  for (int n = 2; n <= 999; ++n) {
    std::string candidate = fmt::format("{} ({})", stem, n);
    if (!taken(candidate)) return candidate;
  }
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return fmt::format("{} {}", stem, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

SaveAllResult SaveAll(const std::filesystem::path& folder, const Report& report,
                      std::vector<Format> formats, const std::filesystem::path& given) {
  // With no formats given, the order is pdf, txt, json, csv, and that order is kept for the
  // writes.
  if (formats.empty()) formats = DefaultFormats();
  std::string stem = freeStem(folder, report, formats);
  SaveAllResult result;
  // One format that fails (a PDF whose drawing libraries are missing) must
  // not cost the user the others.
  for (const auto& format : formats) {
    std::filesystem::path path = folder / (stem + "." + format);
    auto saved = safeio::WriteBelow(given, path, kReportFileMode, kReportFolderMode,
                                    [&](platform::File& file) {
                                      return Write(FileSink(file), report, format);
                                    });
    // A file whose folder could not be flushed is there all the same.
    const bool written = saved || safeio::IsWrittenNotFlushed(saved.error());
    // Only the first failure is kept in Status; later ones are dropped, while each written path is
    // still listed.
    if (!saved && result.Status) result.Status = std::move(saved);
    if (written) result.Paths.push_back(std::move(path));
  }
  return result;
}

}  // namespace tallyvane::reports
