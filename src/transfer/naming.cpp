/*
 * Turns a naming template into a destination folder name, and picks a name that is free on every
 * destination. BuildFolderName scans the template with MatchToken and expands each token through
 * ExpandToken, with dates computed by Civil in the time's own offset. It then replaces unsafe
 * characters, collapses separators and cuts the result to 120 code points. resolveFolderName calls
 * BuildFolderName once per try, stepping the counter, and checks each candidate against names
 * taken earlier in the job and against what Lstat finds on each destination. ResolveFolderName
 * walks the source first, so a file source skips naming and a folder source gets its label and its
 * match test from the walk.
 */
#include "transfer/naming.h"

#include <fmt/format.h>

#include <cerrno>

#include "platform/files.h"
#include "transfer/paths.h"
#include "transfer/walk.h"

namespace tallyvane::transfer {

namespace fs = std::filesystem;

namespace {

// Built on first use and kept for the program's life. NamingPresets returns a copy, so a caller
// that edits its vector leaves these untouched.
const std::vector<NamingPreset>& Presets() {
  static const std::vector<NamingPreset> presets = {
      {"label", "{label}", "The card's volume label or the source folder's name, e.g. A002_CARD"},
      {"date_label", "{date}_{label}", "Date and label, e.g. 2026-11-21_A002_CARD"},
      {"date_reel_card", "{date}_{reel}_{card}",
       "Date, reel and card name you enter, e.g. 2026-11-21_R001_A002"},
      {"date_label_counter", "{date}_{label}_{counter}",
       "Date, label and a counter, for cards that share a generic label such as NO NAME, e.g. "
       "2026-11-21_NO NAME_01"},
  };
  return presets;
}

// The limit counts code points, not bytes: a label of 130 two-byte letters keeps 120 of them,
// which is 240 bytes.
constexpr size_t kMaxNameRunes = 120;
// This counts tries, not counter values. With no {counter} token, the first try is the bare name
// and tries 2 to 999 add "_02" to "_999".
constexpr int kMaxTries = 999;
constexpr std::string_view kThisJob = "this job (another source has the same name)";

// One "{name}" or "{name:digits}" token found in a template.
struct Token {
  size_t length = 0;  // of the whole token text, braces included
  std::string_view name;
  std::string_view width;  // empty when none was given
};

// Matches \{([a-z]+)(?::(\d+))?\} at the start of `s`.
std::optional<Token> MatchToken(std::string_view s) {
  if (s.empty() || s[0] != '{') return std::nullopt;
  size_t i = 1;
  while (i < s.size() && s[i] >= 'a' && s[i] <= 'z') ++i;
  // A brace not followed by a lowercase letter starts no token, so "{Label}" and the outer brace
  // of "{{reel}}" stay as text.
  if (i == 1) return std::nullopt;
  Token t;
  t.name = s.substr(1, i - 1);
  if (i < s.size() && s[i] == ':') {
    size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // A colon with no digits, as in "{counter:}", is no token; the whole text is copied through
    // literally.
    if (i == start) return std::nullopt;
    t.width = s.substr(start, i - start);
  }
  // An unclosed token such as "{reel" is left as plain text.
  if (i >= s.size() || s[i] != '}') return std::nullopt;
  t.length = i + 1;
  return t;
}

struct CivilTime {
  int year;
  unsigned month, day;
  long long hours, minutes, seconds;
};

CivilTime Civil(const ZonedTime& t) {
  using namespace std::chrono;
  // The offset is added before flooring to days, so the date falls in the time's own zone: 23:30
  // UTC with an offset of +9h becomes 08:30 on the next day.
  auto local = t.instant + t.offset;
  auto day = floor<days>(local);
  year_month_day ymd(day);
  hh_mm_ss hms(floor<seconds>(local - day));
  return {static_cast<int>(ymd.year()),
          static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day()),
          hms.hours().count(),
          hms.minutes().count(),
          hms.seconds().count()};
}

struct TokenValues {
  const std::optional<ZonedTime>& date;
  std::string_view label, reel, card;
  int counter;
};

base::Result<std::string> ExpandToken(const Token& t, std::string_view text, const TokenValues& v) {
  // The width check runs before the name is looked up, so "{date:10}" reports the width rather
  // than anything about dates.
  if (!t.width.empty() && t.name != "counter") {
    return base::Fail(fmt::format("only {{counter}} takes a width, not {}", text));
  }
  if (t.name == "reel") return std::string(v.reel);
  if (t.name == "card") return std::string(v.card);
  if (t.name == "label") return std::string(v.label);
  if (t.name == "date" || t.name == "yyyymmdd" || t.name == "yymmdd" || t.name == "time") {
    if (!v.date) return base::Fail(fmt::format("{} needs a date", text));
    CivilTime c = Civil(*v.date);
    if (t.name == "date") return fmt::format("{:04d}-{:02d}-{:02d}", c.year, c.month, c.day);
    if (t.name == "yyyymmdd") return fmt::format("{:04d}{:02d}{:02d}", c.year, c.month, c.day);
    if (t.name == "yymmdd") {
      // `%` on a negative year gives a negative remainder. Adding 100 and taking `%` again keeps
      // the result in 0 to 99; for example, year -1 gives 99.
      return fmt::format("{:02d}{:02d}{:02d}", ((c.year % 100) + 100) % 100, c.month, c.day);
    }
    return fmt::format("{:02d}{:02d}{:02d}", c.hours, c.minutes, c.seconds);
  }
  if (t.name == "counter") {
    int width = 2;
    if (!t.width.empty()) {
      // Leading zeros aside, anything longer than one digit is out of
      // range; reading it that way never overflows.
      std::string_view digits =
          t.width.substr(std::min(t.width.find_first_not_of('0'), t.width.size()));
      // Examples: "0004" becomes "4", giving width 4. "00" leaves no digit, giving 0. "07" gives
      // 7. Both 0 and 7 then fail the range check below.
      width = digits.size() == 1 ? digits[0] - '0' : 0;
      if (width < 1 || width > 6) {
        return base::Fail(fmt::format("{}: the counter width must be 1 to 6", text));
      }
    }
    // The width is a minimum, not a cut: counter 123 at width 2 prints "123".
    return fmt::format("{:0{}d}", v.counter, width);
  }
  return base::Fail(fmt::format(
      "unknown token {}; use {{date}}, {{yyyymmdd}}, {{yymmdd}}, {{time}}, {{label}}, {{reel}}, "
      "{{card}} or {{counter}}",
      text));
}

// The first `max` code points of `s` (valid UTF-8), never splitting one.
std::string_view FirstRunes(std::string_view s, size_t max) {
  size_t i = 0;
  // The second value DecodeRune returns is the byte length of the code point at i, so each step
  // lands on a code point boundary.
  for (size_t count = 0; i < s.size() && count < max; ++count) i += base::DecodeRune(s, i).second;
  return s.substr(0, i);
}

base::Error MakeNameConflict(std::string name, std::vector<std::string> destinations) {
  NameConflictError e{std::move(name), std::move(destinations)};
  // The message is built before `e` is moved into the error, so it is never read from a moved-from
  // value.
  std::string text = e.Message();
  return base::Error::Typed(std::move(text), std::move(e));
}

}  // namespace

ZonedTime LocalNow() {
  auto now = base::Now();
  // The offset is the one in force at that same instant.
  return {now, base::LocalOffset(now)};
}

std::vector<NamingPreset> NamingPresets() { return Presets(); }

std::string NameConflictError::Message() const {
  std::string where;
  for (size_t i = 0; i < Destinations.size(); ++i) {
    // Several destinations are joined as "A and B and C".
    if (i > 0) where += " and ";
    where += Destinations[i];
  }
  return fmt::format(
      "a folder named {} already exists in {} and holds files from a different source; "
      "Tallyvane will not merge into it. Change the reel or card name, or the naming template",
      base::Quote(Name), where);
}

std::string presetTemplate(std::string_view tmpl) {
  std::string_view trimmed = trimSpace(tmpl);
  // An empty or all-blank template gives "{label}".
  if (trimmed.empty()) return Presets().front().Template;
  std::string lower = lowerText(trimmed);
  for (const NamingPreset& p : Presets()) {
    // Only the lowercased copy is compared. A template that is not a preset comes back trimmed,
    // with its case kept.
    if (lower == p.Name) return p.Template;
  }
  return std::string(trimmed);
}

std::string collapseSeparators(std::string_view text) {
  static constexpr std::string_view kSeparators = " -._";
  std::string out;
  for (char c : text) {
    bool sep = kSeparators.find(c) != std::string_view::npos;
    // Only a repeat of the same separator is dropped, so "a__b" becomes "a_b" while "a-_b" keeps
    // both characters.
    if (sep && !out.empty() && out.back() == c) continue;
    out += c;
  }
  return std::string(trimAny(out, kSeparators));
}

base::Result<std::string> BuildFolderName(std::string_view tmpl,
                                          const std::optional<ZonedTime>& date,
                                          std::string_view label, std::string_view reel,
                                          std::string_view card, int counter) {
  std::string resolved = presetTemplate(tmpl);
  TokenValues values{date, label, reel, card, counter};
  std::string name;
  std::optional<base::Error> failure;
  std::string_view rest = resolved;
  while (!rest.empty()) {
    std::optional<Token> token = MatchToken(rest);
    if (!token) {
      name += rest[0];
      rest.remove_prefix(1);
      continue;
    }
    std::string_view text = rest.substr(0, token->length);
    auto value = ExpandToken(*token, text, values);
    if (value) {
      name += *value;
    } else {
      failure = value.error();  // the last failing token's error is the one reported
    }
    rest.remove_prefix(token->length);
  }
  if (failure) return base::Fail(*failure);

  // Replacement runs before collapsing, so whatever it puts in takes part in the collapse and
  // trim.
  std::string collapsed = collapseSeparators(replaceUnsafe(name, /*latin1Controls=*/false));
  std::string_view cut = FirstRunes(collapsed, kMaxNameRunes);
  // The cut can end on a separator: 119 letters followed by ".rest" keeps a trailing "." at code
  // point 120, and this trim drops it.
  cut = trimAny(trimRightAny(cut, " ."), "_- ");
  std::string safe = safeFolderName(cut);
  // The name is empty when every token and separator trimmed away to nothing, and safeFolderName
  // also leaves it empty for reserved names such as CON.
  if (safe.empty()) {
    return base::Fail(fmt::format(
        "the template {} gives an empty or reserved folder name; fill in the label, reel or card",
        base::Quote(resolved)));
  }
  return safe;
}

base::Result<FolderName> resolveFolderName(std::string_view label,
                                           const std::vector<fs::path>& destinations,
                                           const std::set<std::string>& taken,
                                           const HoldsOnlySource& matches, std::string_view tmpl,
                                           std::string_view reel, std::string_view card,
                                           std::optional<ZonedTime> date, int counter,
                                           std::string_view onConflict) {
  std::string resolved = presetTemplate(tmpl);
  reel = trimSpace(reel);
  card = trimSpace(card);
  if (!date) date = LocalNow();  // once, so every try uses the same date
  // Any "{counter" text makes each try step the template's own counter. Without it, tries after
  // the first get a "_NN" suffix instead.
  bool has_counter = resolved.find("{counter") != std::string::npos;
  if (onConflict.empty()) onConflict = kNextCounter;
  // Rule names are compared exactly, so "Fail" is refused.
  if (onConflict != kNextCounter && onConflict != kFail) {
    return base::Fail(fmt::format("unknown naming conflict rule {}", base::Quote(onConflict)));
  }
  // A counter below 1 starts at 1; for example, -5 gives 1.
  int start = counter < 1 ? 1 : counter;
  for (int i = 0; i < kMaxTries; ++i) {
    auto built =
        BuildFolderName(resolved, date, label, reel, card, has_counter ? start + i : start);
    if (!built) return base::Fail(built.error());
    FolderName result;
    result.Name = *built;
    result.Counter = has_counter ? start + i : 0;
    // `i` starts at 0, so the second try is "_02": a plain "A002" that is taken moves to "A002_02"
    // with Counter 2.
    if (!has_counter && i > 0) {
      result.Name = fmt::format("{}_{:02d}", *built, i + 1);
      result.Counter = i + 1;
    }
    std::vector<std::string> conflicts;
    // Names are compared exactly: two names that differ only in letter case
    // are two folders here.
    if (taken.contains(result.Name)) {
      // A name given to an earlier source of this job conflicts without the destinations being
      // looked at.
      conflicts.emplace_back(kThisJob);
    } else {
      for (const fs::path& dest : destinations) {
        // Lstat does not follow a final link, so a link named like the folder is not a folder here
        // and counts as a conflict.
        auto info = platform::Lstat(dest / result.Name);
        // Only a missing entry makes the name free on that destination. Any other Lstat error
        // falls through to the conflict branch.
        if (!info && info.error().Errno() == ENOENT) continue;
        // With no `matches` callback, every existing folder is a conflict. A continued destination
        // does not end the search: if another destination conflicts, the next try starts with a
        // fresh result.
        if (info && info->IsFolder() && matches && matches(dest / result.Name)) {
          result.Continued.push_back(dest.string());
        } else {
          conflicts.push_back(dest.string());
        }
      }
    }
    if (conflicts.empty()) return result;
    // Under "fail", the first candidate's conflicts end the call. Under next-counter, the loop
    // goes on to the next candidate.
    if (onConflict == kFail) return base::Fail(MakeNameConflict(result.Name, std::move(conflicts)));
  }
  // Reached only under next-counter, once all 999 candidates conflicted.
  return base::Fail("no free folder name was found after 999 counter values");
}

base::Result<FolderName> ResolveFolderName(const base::Context& ctx, std::string_view source,
                                           const std::vector<std::string>& destinations,
                                           const Naming& naming) {
  auto abs = absolutePath(source);
  if (!abs) return base::Fail(abs.error());
  const fs::path& src = *abs;
  auto listing = walkSource(ctx, src);
  if (!listing) return base::Fail(listing.error());
  // A file source keeps its base name with counter 0. The template is never expanded, so even an
  // unknown token does not fail here.
  if (listing->single) return FolderName{src.string(), src.filename().string(), 0, {}};
  std::vector<fs::path> dests;
  for (const std::string& d : destinations) {
    auto dest = absolutePath(d);
    if (!dest) return base::Fail(dest.error());
    dests.push_back(*dest);
  }
  // `taken` is empty because only this one source is being named.
  auto folder = resolveFolderName(
      sourceTopName(src, volumeLabel), dests, {},
      [&](const fs::path& existing) { return listing->matches(existing); }, naming.Template,
      naming.Reel, naming.Card, naming.Date, naming.Counter, naming.OnConflict);
  if (!folder) return base::Fail(folder.error());
  // Source is filled in here because resolveFolderName leaves it empty.
  folder->Source = src.string();
  return folder;
}

namespace {

void WriteTime(base::JsonWriter& w, const std::optional<ZonedTime>& t) {
  if (!t) {
    // A missing date is written as this fixed zero time, so the "date" key is always present.
    w.String("0001-01-01T00:00:00Z");
    return;
  }
  w.String(base::FormatRFC3339Offset(t->instant, t->offset, /*fraction=*/true));
}

}  // namespace

void WriteJson(base::JsonWriter& w, const Naming& naming) {
  w.BeginObject();
  w.Key("template").String(naming.Template);
  // Empty reel, card and rule and a zero counter are left out; template and date are always
  // written.
  if (!naming.Reel.empty()) w.Key("reel").String(naming.Reel);
  if (!naming.Card.empty()) w.Key("card").String(naming.Card);
  w.Key("date");
  WriteTime(w, naming.Date);
  if (naming.Counter != 0) w.Key("counter").Int(naming.Counter);
  if (!naming.OnConflict.empty()) w.Key("onConflict").String(naming.OnConflict);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const FolderName& folder) {
  w.BeginObject();
  w.Key("source").String(folder.Source);
  w.Key("name").String(folder.Name);
  // Counter 0 means no counter produced the name, so the key is omitted; "continued" is omitted
  // when no destination was continued.
  if (folder.Counter != 0) w.Key("counter").Int(folder.Counter);
  if (!folder.Continued.empty()) w.Key("continued").Strings(folder.Continued);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const NamingPreset& preset) {
  w.BeginObject();
  w.Key("name").String(preset.Name);
  w.Key("template").String(preset.Template);
  w.Key("description").String(preset.Description);
  w.EndObject();
}

}  // namespace tallyvane::transfer
