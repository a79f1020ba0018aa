/*
 * Builds the English sentences for archive checks, baseline builds and notifications from
 * CheckSummary and Counts. Small formatters for counts, sizes and local times feed countPhrase,
 * which the fragment builders (problemParts, notCheckedParts, keptPart, excludedPart) use.
 * summaryMessage, buildMessage and NotificationText join those fragments into full sentences.
 * Times go through LocalParts, so they follow the zone the C library last loaded, and month names
 * come from a fixed table rather than the locale.
 */
#include "archive/texts.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "base/format.h"

namespace tallyvane::archive {
namespace {

// Indexed by tm_mon (0 to 11), so month names never depend on the C locale.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Splits nanoseconds into whole seconds and converts them to local calendar fields with
// localtime_r, which uses the zone last loaded by tzset.
struct tm LocalParts(int64_t unixNanos) {
  int64_t secs = unixNanos / 1000000000;
  // Division truncates toward zero: for -1 ns, secs is 0 and the remainder is -1, so this step
  // makes secs -1, the second that contains that instant.
  if (unixNanos % 1000000000 < 0) --secs;  // floor, so times before 1970 read right
  time_t t = static_cast<time_t>(secs);
  struct tm tm {};
  localtime_r(&t, &tm);
  return tm;
}

std::string Join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += sep;
    out += parts[i];
  }
  return out;
}

// Capitalises each fragment before joining; toupper leaves a leading digit unchanged, so counted
// fragments read as they were.
std::string JoinCapitalised(const std::vector<std::string>& parts, const std::string& sep) {
  std::vector<std::string> caps;
  for (const auto& p : parts) caps.push_back(capitalise(p));
  return Join(caps, sep);
}

std::string Files(int64_t n) { return countPhrase(n, "file", "files"); }

std::string TrimSpace(const std::string& s) { return std::string(base::TrimSpace(s)); }

}  // namespace

std::string formatCount(int64_t n) {
  // Negative values bypass base::FormatCount and print plainly, e.g. -1234 gives "-1234".
  if (n < 0) return std::to_string(n);
  return base::FormatCount(n);
}

std::string formatBytes(int64_t n) {
  // Below 1000, including every negative value, the size is spelled out in bytes with the count
  // format.
  if (n < 1000) return countPhrase(n, "byte", "bytes");
  static constexpr char kUnits[] = "kMGTPE";
  double value = static_cast<double>(n);
  int unit = -1;
  int64_t div = 1;
  // Picks the largest power of 1000 not above n, capped at unit 5 (E). For 1536000: 1536000 >=
  // 1000 gives div 1000 and unit 0 (k), 1536 >= 1000 gives div 1000000 and unit 1 (M), then 1
  // stops the loop, so 1.536 prints as "1.5 MB".
  while (unit < 5 && n / div >= 1000) {
    div *= 1000;
    ++unit;
  }
  // The unit is chosen on the integer quotient and the printed value is rounded afterwards, so
  // 999999 stays in kB and reads "1000.0 kB".
  value /= static_cast<double>(div);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f %cB", value, kUnits[unit]);
  return buf;
}

std::pair<std::string, std::string> formatBytesPair(int64_t a, int64_t b) {
  std::string first = formatBytes(a), second = formatBytes(b);
  // Equal inputs keep the short form; only different sizes that print the same, such as 30000 and
  // 30001 both "30.0 kB", fall back to exact byte counts.
  if (a != b && first == second) {
    return {countPhrase(a, "byte", "bytes"), countPhrase(b, "byte", "bytes")};
  }
  return {first, second};
}

// The day has no leading zero, the year has four digits, and the hour, minute and second have two
// each.
std::string formatTime(int64_t unixNanos) {
  struct tm tm = LocalParts(unixNanos);
  return fmt::format("{} {} {:04} {:02}:{:02}:{:02}", tm.tm_mday, kMonths[tm.tm_mon],
                     tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string formatMinute(Time t) {
  // Passes Time's raw tick count to LocalParts, which treats it as nanoseconds since 1970.
  struct tm tm = LocalParts(t.time_since_epoch().count());
  return fmt::format("{} {} {:04} {:02}:{:02}", tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900,
                     tm.tm_hour, tm.tm_min);
}

std::string formatShortTime(Time t) {
  struct tm tm = LocalParts(t.time_since_epoch().count());
  return fmt::format("{} {} {:02}:{:02}", tm.tm_mday, kMonths[tm.tm_mon], tm.tm_hour, tm.tm_min);
}

std::string countPhrase(int64_t n, const std::string& singular, const std::string& plural) {
  // Only exactly 1 takes the singular; 0 and negative counts use the plural, e.g. "0 files".
  if (n == 1) return "1 " + singular;
  return formatCount(n) + " " + plural;
}

std::string capitalise(std::string text) {
  // Converts through unsigned char because toupper is undefined for negative char values; only the
  // first byte changes, so a multi-byte UTF-8 first letter is left as it is.
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// The order is fixed: possibly corrupted, missing, changed, moved, new. Counts of zero or below
// are left out, and the adjectives use the same word for one and many, as in "1 missing" and "2
// missing".
std::vector<std::string> problemParts(const Counts& c) {
  std::vector<std::string> parts;
  auto add = [&](int64_t n, const char* one, const char* many) {
    if (n > 0) parts.push_back(countPhrase(n, one, many));
  };
  add(c.PossiblyCorrupted, "file possibly corrupted", "files possibly corrupted");
  add(c.Missing, "missing", "missing");
  add(c.Changed, "changed", "changed");
  add(c.Moved, "moved or renamed", "moved or renamed");
  add(c.New, "new", "new");
  return parts;
}

// Unreadable files come before online-only ones, and each phrase carries its own verb agreement
// ("file is" / "files are").
std::vector<std::string> notCheckedParts(const Counts& c) {
  std::vector<std::string> parts;
  if (c.Unreadable > 0) {
    parts.push_back(countPhrase(c.Unreadable, "file could not be read", "files could not be read"));
  }
  if (c.OnlineOnly > 0) {
    parts.push_back(countPhrase(c.OnlineOnly, "file is online only", "files are online only"));
  }
  return parts;
}

// Lists the problem counts as nouns, joining all but the last with ", " and the last with " and ",
// and picks was/were from their sum. With Missing 1 and New 2 the parts are "1 missing file" and
// "2 new files", the total is 3, and the result is "1 missing file and 2 new files were saved
// before the rest could not be".
std::string keptPart(const CheckSummary& s) {
  const Counts& c = s.Counts;
  std::vector<std::string> parts;
  int64_t total = 0;
  auto add = [&](int64_t n, const char* one, const char* many) {
    if (n <= 0) return;
    parts.push_back(countPhrase(n, one, many));
    total += n;
  };
  add(c.PossiblyCorrupted, "possibly corrupted file", "possibly corrupted files");
  add(c.Missing, "missing file", "missing files");
  add(c.Changed, "changed file", "changed files");
  add(c.Moved, "moved or renamed file", "moved or renamed files");
  add(c.New, "new file", "new files");
  // The disk-full wording is chosen when Reason ends with the text that base::ErrnoText gives for
  // ENOSPC.
  const bool full = s.Reason.ends_with(base::ErrnoText(ENOSPC));
  std::string kept = parts.back();
  // With a single part, the sentence is just that part.
  if (parts.size() > 1) {
    parts.pop_back();
    kept = Join(parts, ", ") + " and " + kept;
  }
  return capitalise(kept) + (total == 1 ? " was" : " were") + " saved before " +
         (full ? "the disk was full" : "the rest could not be");
}

// Files and folders are joined with " and " rather than commas, since there are at most two parts.
std::string excludedPart(const Counts& c) {
  std::vector<std::string> parts;
  if (c.ExcludedFiles > 0) parts.push_back(Files(c.ExcludedFiles));
  if (c.ExcludedFolders > 0) parts.push_back(countPhrase(c.ExcludedFolders, "folder", "folders"));
  if (parts.empty()) return "";
  return " " + Join(parts, " and ") + " excluded.";
}

// Clean and NotAvailable return at once. Every other verdict builds its message in a fixed order:
// headline, not-checked counts, reason, kept findings, unchanged count, exclusions.
std::string summaryMessage(const CheckSummary& s) {
  const Counts& c = s.Counts;
  if (s.Verdict == Verdict::Clean)
    return "All " + Files(c.Unchanged) + " are unchanged." + excludedPart(c);
  if (s.Verdict == Verdict::NotAvailable) return "Skipped: " + s.Reason + ".";
  // Any verdict other than Findings that reaches this point, Incomplete included, gets the
  // not-finished headline.
  std::string msg = s.Verdict == Verdict::Findings
                        ? "Problems found: " + Join(problemParts(c), ", ") + "."
                        : std::string("Not finished, so this is not a clean result.");
  auto notChecked = notCheckedParts(c);
  if (!notChecked.empty()) msg += " " + JoinCapitalised(notChecked, " and ") + ".";
  // The reason is added only for unfinished checks, and then only if the check was cancelled or no
  // unreadable or online-only count already explains the stop. With Unreadable 3 and the reason "3
  // files could not be read", the reason is dropped so the same sentence does not appear twice.
  if (!s.Reason.empty() && !s.Complete &&
      (s.Cancelled || (c.Unreadable == 0 && c.OnlineOnly == 0))) {
    msg += " " + capitalise(s.Reason) + ".";
  }
  // Problems without the verdict that names them: the findings file was cut
  // short, and what it kept is still there to review.
  if (s.Verdict == Verdict::Incomplete && c.Problems() > 0) msg += " " + keptPart(s) + ".";
  // On this path the unchanged count is appended even when it is zero, giving "0 files
  // unchanged.".
  msg += " " + Files(c.Unchanged) + " unchanged.";
  msg += excludedPart(c);
  return msg;
}

std::string buildMessage(BaselineSource source, int64_t files, int64_t bytes,
                         const Counts& counts) {
  // The source changes only the middle clause; sizes go through formatBytes, so 2000000000 bytes
  // reads "2.0 GB".
  std::string msg = "Baseline of " + Files(files) + " (" + formatBytes(bytes) + ") " +
                    (source == BaselineSource::ASCMHL
                         ? "taken from the ASC MHL history; the first check compares the files "
                           "with those hashes"
                         : "hashed from the files on disk") +
                    ".";
  auto notChecked = notCheckedParts(counts);
  if (!notChecked.empty()) {
    msg += " " + JoinCapitalised(notChecked, " and ") + "; they are not in the record yet.";
  }
  if (counts.Links > 0) {
    // countPhrase is given the verb together with the noun, so 1 gives "1 link was" and 3 gives "3
    // links were".
    msg += " " + countPhrase(counts.Links, "link was", "links were") + " not followed.";
  }
  msg += excludedPart(counts);
  return msg;
}

// Clean never notifies, and NotAvailable notifies only when notifySkipped is set. Findings and
// every other verdict set Due.
Notification NotificationText(bool notifySkipped, const CheckSummary& s) {
  const Counts& c = s.Counts;
  Notification n;
  if (s.Verdict == Verdict::Clean) return n;
  if (s.Verdict == Verdict::Findings) {
    n.Due = true;
    n.Title = "Archive check: problems in " + base::Quote(s.FolderName);
    n.Body = JoinCapitalised(problemParts(c), ", ") + ".";
    auto notChecked = notCheckedParts(c);
    if (!notChecked.empty()) n.Body += " " + JoinCapitalised(notChecked, " and ") + ".";
    n.Body += " Open Tallyvane to review.";
    return n;
  }
  if (s.Verdict == Verdict::NotAvailable) {
    if (!notifySkipped) return n;
    n.Due = true;
    n.Title = "Archive check of " + base::Quote(s.FolderName) + " skipped";
    n.Body = capitalise(s.Reason) + ". It will be checked when it is connected.";
    return n;
  }
  n.Due = true;
  n.Title = "Archive check of " + base::Quote(s.FolderName) + " did not finish";
  auto notChecked = notCheckedParts(c);
  std::string body;
  // Not-checked counts take precedence over Reason. When both are absent, body begins with a blank
  // that TrimSpace removes, leaving "The other 2 files are unchanged.".
  if (!notChecked.empty()) {
    body = JoinCapitalised(notChecked, " and ") + ", so they were not checked.";
  } else if (!s.Reason.empty()) {
    body = capitalise(s.Reason) + ".";
  }
  body += " The other " + Files(c.Unchanged) + " are unchanged.";
  n.Body = TrimSpace(body);
  return n;
}

// An Origin starting with "ascmhl" names the ASC MHL history, and with exactly two colons the text
// after the second is quoted as the generation. "ascmhl:xxh64:3" gives generation "3"; "ascmhl"
// (no colon) and "ascmhl:md5:2:x" (a third colon) keep the general history wording.
std::string corruptionDetail(const Entry& e) {
  std::string source = "the hash recorded when this folder was last accepted";
  if (e.Origin.starts_with("ascmhl")) {
    source = "the hash recorded in the ASC MHL history when it was copied";
    size_t first = e.Origin.find(':');
    size_t second = first == std::string::npos ? first : e.Origin.find(':', first + 1);
    if (second != std::string::npos && e.Origin.find(':', second + 1) == std::string::npos) {
      source = "the hash recorded in ASC MHL generation " + e.Origin.substr(second + 1) +
               " when it was copied";
    }
  }
  return "The content no longer matches " + source +
         ", but its size and modified time are unchanged. Nobody edited it: this is what silent "
         "disk corruption looks like. Restore it from another copy and check the drive.";
}

}  // namespace tallyvane::archive
