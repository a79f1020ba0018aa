// The findings of a watched folder: those of its last check that ran,
// minus the ones later decisions resolved. Nothing here writes or locks;
// every answer is read afresh from the history and the findings file, which
// is streamed, so a check with any number of findings can be paged through.
#include <array>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <set>

#include "archive/decisions.h"
#include "archive/paths.h"
#include "archive/store.h"
#include "base/json.h"
#include "base/json_read.h"
#include "base/json_value.h"
#include "platform/files.h"

namespace tallyvane::archive {
namespace {

constexpr size_t kBufferSize = 64 * 1024;
// No finding comes near this; a longer line is damage and is passed over
// without being held whole.
constexpr size_t kMaxLine = 16 * 1024 * 1024;
constexpr int64_t kDefaultLimit = 200;

struct lastCheck {
  CheckSummary check;
  int64_t seq = 0;
};

// The last check that ran and the paths later decisions resolved, read
// from the log in two passes that decode only what they keep: the checks'
// records, then the decisions after the last of them.
struct historyView {
  std::optional<lastCheck> last;
  std::set<std::string> resolved;
};

base::Result<historyView> ReadView(const std::string& path) {
  historyView view;
  HistoryScan scan = scanHistory(path, [&](const RecordHead& head, std::string_view line) {
    if (head.kind != RecordKind::CheckFinished) return;
    auto r = decodeRecordLine(line);
    if (r && r->Check && r->Check->Verdict != Verdict::NotAvailable) {
      view.last = lastCheck{std::move(*r->Check), r->Seq};
    }
  });
  if (scan.err) return base::Fail(*scan.err);
  if (!view.last) return view;
  partJoiner parts;
  scan = scanHistory(path, [&](const RecordHead& head, std::string_view line) {
    if (head.seq <= view.last->seq || !IsDecision(head.kind)) return;
    auto r = decodeRecordLine(line);
    if (!r) return;
    if (auto whole = parts.add(std::move(*r))) addResolved(*whole, view.resolved);
  });
  if (scan.err) return base::Fail(*scan.err);
  return view;
}

// The findings file's members that DecodeFinding reads, with the type each
// must have; any other member is passed over.
enum class memberType { text, whole };
struct knownMember {
  std::string_view name;
  memberType type;
};
constexpr knownMember kFindingMembers[] = {
    {"class", memberType::text},         {"path", memberType::text},
    {"oldPath", memberType::text},       {"detail", memberType::text},
    {"size", memberType::whole},         {"modTime", memberType::whole},
    {"hash", memberType::text},          {"alg", memberType::text},
    {"expectedSize", memberType::whole}, {"expectedModTime", memberType::whole},
    {"expectedHash", memberType::text},  {"origin", memberType::text},
};
constexpr size_t kClassMember = 0;
constexpr size_t kPathMember = 1;
constexpr size_t kMemberCount = std::size(kFindingMembers);
// As deep as the bounded reader lets a line nest.
constexpr int kMaxDepth = base::JsonLimits{}.max_depth;

// Judges a findings line as DecodeFinding over ParseJson does, from its
// top-level members as a reader meets them: each known member null or of
// its type, the last of a repeated member counting, and a class.
class headJudge {
 public:
  enum class valueType { null, text, whole, other };

  void key(std::string_view k) {
    member_ = kMemberCount;
    for (size_t i = 0; i < kMemberCount; ++i) {
      if (kFindingMembers[i].name == k) member_ = i;
    }
  }
  void value(valueType t, std::string_view text = {}) {
    if (member_ == kMemberCount) return;
    bool fits = t == valueType::null ||
                (t == valueType::text && kFindingMembers[member_].type == memberType::text) ||
                (t == valueType::whole && kFindingMembers[member_].type == memberType::whole);
    wrong_[member_] = !fits;
    // A null keeps the record's empty value, as a missing member does.
    if (member_ == kClassMember) class_ = t == valueType::text ? text : std::string_view();
    if (member_ == kPathMember) head_.Path = t == valueType::text ? text : std::string_view();
  }
  std::optional<FindingHead> head() && {
    for (bool bad : wrong_) {
      if (bad) return std::nullopt;
    }
    // A class no value has fails the record, as a damaged one.
    auto c = ParseClass(class_);
    if (!c || *c == Class::None) return std::nullopt;
    head_.Class = *c;
    return std::move(head_);
  }

 private:
  FindingHead head_;
  std::string class_;
  size_t member_ = kMemberCount;
  std::array<bool, kMemberCount> wrong_{};
};
using valueType = headJudge::valueType;

// Passes the parser's reading of a line to the judge: one object, no
// deeper than the bounded reader lets a line nest.
class findingHeadReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return value(valueType::null); }
  bool boolean(bool) override { return value(valueType::other); }
  bool number_integer(number_integer_t) override { return value(valueType::whole); }
  bool number_unsigned(number_unsigned_t v) override {
    return value(v <= static_cast<number_unsigned_t>(INT64_MAX) ? valueType::whole
                                                                : valueType::other);
  }
  bool number_float(number_float_t, const string_t&) override { return value(valueType::other); }
  bool string(string_t& v) override { return value(valueType::text, v); }
  bool binary(binary_t&) override { return value(valueType::other); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) object_ = true;
    return value(valueType::other) && ++depth_ <= kMaxDepth;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    return value(valueType::other) && ++depth_ <= kMaxDepth;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1) judge_.key(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  std::optional<FindingHead> head() && {
    if (!object_) return std::nullopt;
    return std::move(judge_).head();
  }

 private:
  bool value(valueType t, std::string_view text = {}) {
    if (depth_ == 1) judge_.value(t, text);
    return true;
  }

  headJudge judge_;
  int depth_ = 0;
  bool object_ = false;
};

// The line as the check writes it: one flat object, without blanks, of
// strings of printable ASCII without escapes, 64-bit whole numbers, null,
// true and false. Such a line is read here by hand, at a
// fraction of the parser's cost; for any other line (an escape, a byte
// outside printable ASCII, a nested value, a fraction, a blank) the answer
// is "not plain" and the parser reads it, so no line is read differently.
using plainAnswer = std::optional<std::optional<FindingHead>>;
plainAnswer ReadPlainHead(std::string_view s) {
  const size_t n = s.size();
  size_t i = 0;
  // A string at i, its text without the quotes.
  auto plainString = [&](std::string_view& text) {
    if (i >= n || s[i] != '"') return false;
    size_t start = ++i;
    for (; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '"') {
        text = s.substr(start, i - start);
        ++i;
        return true;
      }
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
    }
    return false;
  };
  auto digit = [&](size_t at) { return at < n && s[at] >= '0' && s[at] <= '9'; };
  if (n < 2 || s[0] != '{') return std::nullopt;
  headJudge judge;
  i = 1;
  if (s[i] == '}') {
    if (n != 2) return std::nullopt;
    return plainAnswer(std::in_place, std::move(judge).head());
  }
  for (;;) {
    std::string_view key;
    if (!plainString(key) || i >= n || s[i] != ':') return std::nullopt;
    ++i;
    judge.key(key);
    if (i >= n) return std::nullopt;
    std::string_view rest = s.substr(i);
    if (s[i] == '"') {
      std::string_view text;
      if (!plainString(text)) return std::nullopt;
      judge.value(valueType::text, text);
    } else if (s[i] == '-' || digit(i)) {
      size_t start = i;
      if (s[i] == '-') ++i;
      if (!digit(i)) return std::nullopt;
      if (s[i] == '0') {
        ++i;
      } else {
        while (digit(i)) ++i;
      }
      if (i < n && (digit(i) || s[i] == '.' || s[i] == 'e' || s[i] == 'E')) return std::nullopt;
      // Nanosecond times take 19 digits; a number past the 64-bit range is
      // the parser's to read (as unsigned, or as a fraction).
      std::string_view digits = s.substr(start, i - start);
      bool negative = digits.starts_with('-');
      if (negative) digits.remove_prefix(1);
      if (digits.size() > 19 ||
          (digits.size() == 19 &&
           digits > (negative ? "9223372036854775808" : "9223372036854775807"))) {
        return std::nullopt;
      }
      judge.value(valueType::whole);
    } else if (rest.starts_with("null")) {
      i += 4;
      judge.value(valueType::null);
    } else if (rest.starts_with("true")) {
      i += 4;
      judge.value(valueType::other);
    } else if (rest.starts_with("false")) {
      i += 5;
      judge.value(valueType::other);
    } else {
      return std::nullopt;
    }
    if (i < n && s[i] == ',') {
      ++i;
      continue;
    }
    if (i + 1 == n && s[i] == '}') return plainAnswer(std::in_place, std::move(judge).head());
    return std::nullopt;
  }
}

}  // namespace

std::optional<Finding> decodeFindingLine(std::string_view line) {
  auto json = base::ParseJson(line);
  if (!json) return std::nullopt;
  auto f = DecodeFinding(*json);
  if (!f || f->Class == Class::None) return std::nullopt;
  return std::move(*f);
}

std::optional<FindingHead> parsedFindingHead(std::string_view line) {
  findingHeadReader reader;
  if (!base::SaxParse(line, reader)) return std::nullopt;
  return std::move(reader).head();
}

std::optional<FindingHead> readFindingHead(std::string_view line) {
  if (auto plain = ReadPlainHead(line)) return std::move(*plain);
  return parsedFindingHead(line);
}

void addResolved(const Record& r, std::set<std::string>& out) {
  if (!IsDecision(r.Kind)) return;
  for (const auto& e : r.Upserts) out.insert(e.Path);
  out.insert(r.Deletes.begin(), r.Deletes.end());
  if (r.Kind != RecordKind::AcceptFolder) out.insert(r.Paths.begin(), r.Paths.end());
}

// The paths decisions after `seq` touched. Exact paths: on Linux a name in
// another letter case is another file, which a decision never resolves.
std::set<std::string> resolvedSince(const std::vector<Record>& records, int64_t seq) {
  std::set<std::string> out;
  partJoiner parts;
  for (const Record& r : records) {
    if (r.Seq <= seq) continue;
    if (auto whole = parts.add(r)) addResolved(*whole, out);
  }
  return out;
}

namespace {

// Hands each line of a check's findings file to `fn`; a line too long to be
// a finding is passed over without being held whole. A missing file or
// checks folder is an empty list.
base::Status EachFindingLine(const std::string& folderDir, const CheckSummary& check,
                             const std::function<base::Status(std::string_view)>& fn) {
  if (check.FindingsFile.empty()) return {};
  if (auto own = platform::CheckOwnFolder(folderDir + "/checks"); !own) {
    if (own.error().Errno() == ENOENT) return {};
    return own;
  }
  auto file = platform::OpenRegular(folderDir + "/" + check.FindingsFile, /*follow_links=*/false);
  if (!file) {
    if (file.error().Errno() == ENOENT) return {};
    return std::unexpected(file.error());
  }
  auto handle = [&](std::string_view line) -> base::Status {
    if (line.size() <= 1) return {};
    return fn(line);
  };
  std::vector<uint8_t> buf(kBufferSize);
  std::string pending;
  bool skipping = false;  // inside a line too long to be a finding
  for (;;) {
    auto n = file->Read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    std::string_view chunk(reinterpret_cast<const char*>(buf.data()), *n);
    for (size_t nl; (nl = chunk.find('\n')) != std::string_view::npos;
         chunk.remove_prefix(nl + 1)) {
      if (!skipping) {
        pending.append(chunk.substr(0, nl));
        if (auto st = handle(pending); !st) return st;
      }
      pending.clear();
      skipping = false;
    }
    if (skipping) continue;
    pending.append(chunk);
    if (pending.size() > kMaxLine) {
      pending.clear();
      skipping = true;
    }
  }
  if (skipping) return {};
  return handle(pending);
}

}  // namespace

base::Status Store::eachFinding(const CheckSummary& check, const archive::Folder& folder,
                                const std::function<base::Status(const Finding&)>& fn) const {
  return EachFindingLine(folderDir(folder.ID), check, [&](std::string_view line) -> base::Status {
    auto f = decodeFindingLine(line);
    return f ? fn(*f) : base::Status();
  });
}

base::Status Store::eachFindingHead(
    const CheckSummary& check, const archive::Folder& folder,
    const std::function<base::Status(const FindingHead&, std::string_view)>& fn) const {
  return EachFindingLine(folderDir(folder.ID), check, [&](std::string_view line) -> base::Status {
    auto head = readFindingHead(line);
    return head ? fn(*head, line) : base::Status();
  });
}

base::Result<openSet> Store::openFindings(const archive::Folder& folder) const {
  auto view = ReadView(folderDir(folder.ID) + "/history.jsonl");
  if (!view) return std::unexpected(view.error());
  auto& last = view->last;
  if (!last) return base::Fail(ErrNotChecked());
  const std::set<std::string>& resolved = view->resolved;
  openSet out;
  out.check = last->check;
  out.seq = last->seq;
  auto st = eachFinding(out.check, folder, [&](const Finding& f) -> base::Status {
    if (f.Class != Class::Link && !resolved.contains(f.Path)) out.findings.push_back(f);
    return {};
  });
  if (!st) return std::unexpected(st.error());
  return out;
}

base::Result<Counts> Store::openCounts(const archive::Folder& folder) const {
  auto view = ReadView(folderDir(folder.ID) + "/history.jsonl");
  if (!view) return std::unexpected(view.error());
  if (!view->last) return base::Fail(ErrNotChecked());
  Counts open;
  auto st = eachFindingHead(view->last->check, folder,
                            [&](const FindingHead& f, std::string_view) -> base::Status {
                              if (f.Class != Class::Link && !view->resolved.contains(f.Path)) {
                                open.Add(f.Class);
                              }
                              return {};
                            });
  if (!st) return std::unexpected(st.error());
  return open;
}

std::pair<FindingsPage, std::optional<base::Error>> Store::Findings(
    const std::string& ref, const FindingQuery& query) const {
  auto folder = Folder(ref);
  if (!folder) return {{}, folder.error()};
  auto view = ReadView(folderDir(folder->ID) + "/history.jsonl");
  if (!view) return {{}, view.error()};
  FindingsPage page;
  auto& last = view->last;
  if (!last) return {page, std::nullopt};
  page.Check = last->check;
  const std::set<Class> classes(query.Classes.begin(), query.Classes.end());
  const typedFolder under(query.Under);
  const std::set<std::string>& resolved = view->resolved;
  const int64_t limit = query.Limit > 0 ? query.Limit : kDefaultLimit;
  // Only the findings on the page are decoded whole: the rest are counted
  // from their class and path, so a page costs the same wherever it lies.
  auto st = eachFindingHead(
      *page.Check, *folder, [&](const FindingHead& f, std::string_view line) -> base::Status {
        bool isResolved = f.Class != Class::Link && resolved.contains(f.Path);
        if (!isResolved) page.Open.Add(f.Class);
        if ((isResolved && !query.IncludeResolved) ||
            (!classes.empty() && !classes.contains(f.Class)) || !under.holds(f.Path)) {
          return {};
        }
        if (page.Total >= query.Offset && static_cast<int64_t>(page.Findings.size()) < limit) {
          // The head reader takes the lines the decoder takes.
          if (auto whole = decodeFindingLine(line)) page.Findings.push_back(std::move(*whole));
        }
        ++page.Total;
        return {};
      });
  if (!st) return {std::move(page), st.error()};
  return {std::move(page), std::nullopt};
}

}  // namespace tallyvane::archive
