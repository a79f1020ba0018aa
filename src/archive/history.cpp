#include "archive/history.h"

#include <cerrno>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "archive/locks.h"
#include "base/format.h"
#include "base/json.h"
#include "base/json_read.h"
#include "platform/append_file.h"
#include "platform/process.h"
#include "safeio/tempfile.h"

namespace tallyvane::archive {
namespace {

std::string Note(int64_t line, bool cutShort) {
  return "Line " + std::to_string(line) + " of the history " +
         (cutShort ? "is cut short (Tallyvane may have stopped while writing it)" : "is damaged") +
         " and was skipped.";
}

std::optional<Record> DecodeLine(std::string_view line) {
  auto json = base::ParseJson(line);
  if (!json) return std::nullopt;
  auto rec = DecodeRecord(*json);
  if (!rec || rec->Kind == RecordKind::None) return std::nullopt;
  return *rec;
}

// Reads a line's head without building it in memory: a decision's list of
// entries is walked past, not kept.
class headReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit headReader(RecordHead& head) : head_(head) {}

  bool null() override { return value(false); }
  bool boolean(bool) override { return value(false); }
  bool number_integer(number_integer_t v) override {
    if (top("seq")) head_.seq = v;
    return value(true);
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (top("seq")) {
      if (v > static_cast<number_unsigned_t>(INT64_MAX)) return value(false);
      head_.seq = static_cast<int64_t>(v);
    }
    return value(true);
  }
  bool number_float(number_float_t, const string_t&) override { return value(false); }
  bool string(string_t& v) override {
    if (top("kind")) kind_ = v;
    return value(false);
  }
  bool binary(binary_t&) override { return value(false); }
  bool start_object(std::size_t) override {
    if (!value(false)) return false;
    if (depth_ == 0) object_ = true;
    if (++depth_ == 2) inList_ = false;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1) key_ = k;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (!value(false)) return false;
    if (++depth_ == 2) inList_ = true;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  // A record: an object with a kind, and a whole number as its seq.
  bool ok() const { return object_ && !badSeq_ && !kind_.empty(); }
  // The kind's text, read into the head once the line is whole.
  const std::string& kind() const { return kind_; }

 private:
  bool top(std::string_view k) const { return depth_ == 1 && key_ == k; }
  bool value(bool integer) {
    if (top("seq") && !integer) badSeq_ = true;
    if (depth_ == 2 && inList_ && (key_ == "upserts" || key_ == "deletes")) head_.changes = true;
    return true;
  }

  RecordHead& head_;
  std::string kind_;
  int depth_ = 0;
  bool object_ = false;
  bool inList_ = false;
  bool badSeq_ = false;
  std::string key_;
};

std::optional<RecordHead> ReadHead(std::string_view line) {
  RecordHead head;
  headReader reader(head);
  if (!base::SaxParse(line, reader) || !reader.ok()) return std::nullopt;
  // A kind this version does not know is read as damage, as decoding the
  // whole line would.
  auto known = ParseRecordKind(reader.kind());
  if (!known) return std::nullopt;
  head.kind = *known;
  return head;
}

// A history line longer than this is taken as damaged, as a baseline or
// findings line is, so a reader never holds more than one line of this
// size whatever the file holds; records are written in parts far below it.
constexpr size_t kMaxHistoryLine = 16 * 1024 * 1024;

// Hands each line of the log to `fn` with its number (from 1, blank lines
// counted) and whether it is the last and has no closing line feed; a line
// longer than kMaxHistoryLine is handed over as nullopt, never held whole.
std::optional<base::Error> EachLine(
    const std::string& path,
    const std::function<void(int64_t, std::optional<std::string_view>, bool)>& fn) {
  auto file = platform::OpenRegular(path, /*follow_links=*/false);
  if (!file) {
    if (file.error().Errno() != ENOENT) return file.error();
    return std::nullopt;
  }
  std::string pending;
  std::vector<uint8_t> buf(64 * 1024);
  int64_t lineNo = 0;
  bool skipping = false;  // inside a line too long to be a record
  for (;;) {
    auto n = file->Read(buf);
    if (!n) return n.error();
    if (*n == 0) break;
    std::string_view chunk(reinterpret_cast<const char*>(buf.data()), *n);
    for (size_t nl; (nl = chunk.find('\n')) != std::string_view::npos;
         chunk.remove_prefix(nl + 1)) {
      if (skipping) {
        fn(++lineNo, std::nullopt, false);
      } else {
        pending.append(chunk.substr(0, nl));
        fn(++lineNo, pending, false);
      }
      pending.clear();
      skipping = false;
    }
    if (skipping) continue;
    pending.append(chunk);
    if (pending.size() > kMaxHistoryLine) {
      pending.clear();
      pending.shrink_to_fit();
      skipping = true;
    }
  }
  if (skipping) {
    fn(++lineNo, std::nullopt, true);
  } else if (!pending.empty()) {
    fn(++lineNo, pending, true);
  }
  return std::nullopt;
}

// Texts of several failures, one per line.
base::Error JoinErrors(const std::vector<base::Error>& errs) {
  std::string text;
  for (const auto& e : errs) {
    if (!text.empty()) text += "\n";
    text += e.Message();
  }
  return base::Error::WithCause(std::move(text), errs.front());
}

// "PATH was written but could not be flushed: REASON", of safeio's kind
// of error, so every caller tells it from a record that was never written.
base::Error writtenNotFlushed(const std::string& path, const base::Error& cause) {
  std::string reason = cause.Errno() != 0 ? base::ErrnoText(cause.Errno()) : cause.Message();
  return base::Error::TypedWrap(path + " was written but could not be flushed: " + reason,
                                safeio::WrittenNotFlushed{path}, cause);
}

}  // namespace

HistoryRead readHistory(const std::string& path) {
  HistoryRead out;
  out.err = EachLine(path, [&](int64_t lineNo, std::optional<std::string_view> line,
                               bool lastWithoutFeed) {
    if (line && base::TrimSpace(*line).empty()) return;
    if (auto rec = line ? DecodeLine(*line) : std::nullopt) {
      out.records.push_back(std::move(*rec));
    } else {
      out.notes.push_back(Note(lineNo, lastWithoutFeed));
    }
  });
  return out;
}

HistoryScan scanHistory(const std::string& path,
                        const std::function<void(const RecordHead&, std::string_view)>& fn) {
  HistoryScan out;
  out.err = EachLine(path, [&](int64_t lineNo, std::optional<std::string_view> line,
                               bool lastWithoutFeed) {
    if (line && base::TrimSpace(*line).empty()) return;
    if (auto head = line ? ReadHead(*line) : std::nullopt) {
      fn(*head, *line);
    } else {
      out.notes.push_back(Note(lineNo, lastWithoutFeed));
    }
  });
  return out;
}

std::optional<Record> decodeRecordLine(std::string_view line) { return DecodeLine(line); }

base::Result<int64_t> highestSeq(const std::string& path) {
  int64_t highest = 0;
  HistoryScan scan = scanHistory(path, [&](const RecordHead& head, std::string_view) {
    highest = std::max(highest, head.seq);
  });
  if (scan.err) return base::Fail(*scan.err);
  return highest;
}

std::optional<Record> partJoiner::add(Record r) {
  if (r.Parts <= 1) {
    // Parts are written in a row: anything between them breaks the run.
    held_.reset();
    r.Part = r.Parts = 0;
    return r;
  }
  if (r.Part == 1) {
    held_ = std::move(r);
    return std::nullopt;
  }
  if (!held_ || held_->Kind != r.Kind || held_->Parts != r.Parts || r.Seq != held_->Seq + 1 ||
      r.Part != held_->Part + 1) {
    held_.reset();
    return std::nullopt;
  }
  Record& h = *held_;
  h.Seq = r.Seq;
  h.Part = r.Part;
  h.Time = r.Time;
  auto take = [](auto& to, auto& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  };
  take(h.Paths, r.Paths);
  take(h.Upserts, r.Upserts);
  take(h.Deletes, r.Deletes);
  take(h.Patterns, r.Patterns);
  if (!r.Note.empty()) h.Note = std::move(r.Note);
  if (r.Part < r.Parts) return std::nullopt;
  Record whole = std::move(h);
  held_.reset();
  whole.Part = whole.Parts = 0;
  return whole;
}

std::vector<Record> splitRecord(Record r, size_t perPart) {
  perPart = std::max<size_t>(perPart, 1);
  const size_t items = r.Upserts.size() + r.Deletes.size() + r.Paths.size();
  if (items <= perPart) return {std::move(r)};
  std::vector<Record> parts;
  Record shell = r;
  shell.Upserts.clear();
  shell.Deletes.clear();
  shell.Paths.clear();
  shell.Note.clear();
  size_t u = 0, d = 0, p = 0;
  while (u < r.Upserts.size() || d < r.Deletes.size() || p < r.Paths.size()) {
    Record part = shell;
    size_t room = perPart;
    for (; room > 0 && u < r.Upserts.size(); --room) part.Upserts.push_back(std::move(r.Upserts[u++]));
    for (; room > 0 && d < r.Deletes.size(); --room) part.Deletes.push_back(std::move(r.Deletes[d++]));
    for (; room > 0 && p < r.Paths.size(); --room) part.Paths.push_back(std::move(r.Paths[p++]));
    parts.push_back(std::move(part));
  }
  // The sentence for people goes with the part that completes the run.
  parts.back().Note = std::move(r.Note);
  for (size_t i = 0; i < parts.size(); ++i) {
    parts[i].Part = static_cast<int64_t>(i + 1);
    parts[i].Parts = static_cast<int64_t>(parts.size());
  }
  return parts;
}

LockInfo lockInfo(const Actor& actor, const std::string& what) {
  LockInfo info;
  info.PID = platform::ProcessID();
  info.By = actor.by;
  info.Via = actor.via;
  info.What = what;
  info.Since = actor.now ? actor.now() : Time{};
  return info;
}

base::Status appendRecordLocked(const std::string& folderDir, Record record, const Actor& actor) {
  return appendRecordsLocked(folderDir, splitRecord(std::move(record), kPerPart), actor);
}

base::Status appendRecordsLocked(const std::string& folderDir, std::vector<Record> records,
                                 const Actor& actor) {
  const std::string path = folderDir + "/history.jsonl";
  auto highest = highestSeq(path);
  if (!highest) return std::unexpected(highest.error());
  std::string lines;
  int64_t seq = *highest;
  const Time now = actor.now ? actor.now() : Time{};
  for (Record& record : records) {
    record.Seq = ++seq;
    if (IsZero(record.Time)) record.Time = now;
    if (record.By.empty()) record.By = actor.by;
    if (record.Via.empty()) record.Via = actor.via;
    lines += CompactJson(record) + "\n";
  }

  auto file = platform::AppendFile::Open(path, 0600);
  if (!file) return std::unexpected(file.error());
  if (auto size = file->Size(); size && *size > 0) {
    auto last = file->LastByte();
    if (last && *last != '\n') lines.insert(lines.begin(), '\n');
  }
  if (auto st = file->Write(lines); !st) {
    std::vector<base::Error> errs{st.error()};
    if (auto closed = file->Close(); !closed) errs.push_back(closed.error());
    return base::Fail(JoinErrors(errs));
  }
  // The lines are in the file, where every reader finds them: the records
  // stand whatever the flush says, and the caller answers as every writer
  // answers a file it wrote but could not flush.
  auto synced = file->Sync();
  auto closed = file->Close();
  if (!synced) return base::Fail(writtenNotFlushed(path, synced.error()));
  if (!closed) return base::Fail(writtenNotFlushed(path, closed.error()));
  return {};
}

base::Status appendRecordIn(const std::string& folderDir, Record record, const Actor& actor) {
  auto lock = acquire(folderDir + "/history.lock", kLockWait, lockInfo(actor, "history"));
  if (!lock) return base::Fail(base::Error::Wrap("history is busy", lock.error()));
  return appendRecordLocked(folderDir, std::move(record), actor);
}


}  // namespace tallyvane::archive
