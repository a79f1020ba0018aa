#include "archive/history.h"

#include <cerrno>

#include "archive/locks.h"
#include "base/format.h"
#include "base/json.h"
#include "base/json_read.h"
#include "platform/append_file.h"
#include "platform/process.h"

namespace tallyvane::archive {
namespace {

std::string Note(int64_t line, bool cutShort) {
  return "Line " + std::to_string(line) + " of the history " +
         (cutShort ? "is cut short (Tallyvane may have stopped while writing it)" : "is damaged") +
         " and was skipped.";
}

// A history line longer than this is taken as damaged, as a baseline or
// findings line is, so a reader never holds more than one line of this
// size whatever the file holds.
constexpr size_t kMaxHistoryLine = 16 * 1024 * 1024;

std::optional<Record> DecodeLine(std::string_view line) {
  auto json = base::ParseJson(line);
  if (!json) return std::nullopt;
  auto rec = DecodeRecord(*json);
  if (!rec || rec->Kind.empty()) return std::nullopt;
  return *rec;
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

}  // namespace

HistoryRead readHistory(const std::string& path) {
  HistoryRead out;
  auto file = platform::OpenRegular(path, /*follow_links=*/false);
  if (!file) {
    if (file.error().Errno() != ENOENT) out.err = file.error();
    return out;
  }
  std::string pending;
  std::vector<uint8_t> buf(64 * 1024);
  int64_t lineNo = 0;
  bool skipping = false;  // inside a line too long to be a record
  auto handle = [&](std::string_view line, bool lastWithoutFeed) {
    ++lineNo;
    if (base::TrimSpace(line).empty()) return;
    if (auto rec = DecodeLine(line)) {
      out.records.push_back(std::move(*rec));
    } else {
      out.notes.push_back(Note(lineNo, lastWithoutFeed));
    }
  };
  for (;;) {
    auto n = file->Read(buf);
    if (!n) {
      out.err = n.error();
      return out;
    }
    if (*n == 0) break;
    std::string_view chunk(reinterpret_cast<const char*>(buf.data()), *n);
    for (size_t nl; (nl = chunk.find('\n')) != std::string_view::npos;
         chunk.remove_prefix(nl + 1)) {
      if (skipping) {
        ++lineNo;
        out.notes.push_back(Note(lineNo, false));
      } else {
        pending.append(chunk.substr(0, nl));
        handle(pending, false);
      }
      pending.clear();
      skipping = false;
    }
    if (skipping) continue;
    pending.append(chunk);
    if (pending.size() > kMaxHistoryLine) {
      // Longer than any record: damaged, and never held whole.
      pending.clear();
      pending.shrink_to_fit();
      skipping = true;
    }
  }
  if (skipping) {
    out.notes.push_back(Note(++lineNo, true));
  } else if (!pending.empty()) {
    handle(pending, true);
  }
  return out;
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
  const std::string path = folderDir + "/history.jsonl";
  HistoryRead read = readHistory(path);
  if (read.err) return base::Fail(*read.err);
  int64_t highest = 0;
  for (const auto& r : read.records) highest = std::max(highest, r.Seq);
  record.Seq = highest + 1;
  if (IsZero(record.Time) && actor.now) record.Time = actor.now();
  if (record.By.empty()) record.By = actor.by;
  if (record.Via.empty()) record.Via = actor.via;
  std::string line = CompactJson(record) + "\n";

  auto file = platform::AppendFile::Open(path, 0600);
  if (!file) return std::unexpected(file.error());
  if (auto size = file->Size(); size && *size > 0) {
    auto last = file->LastByte();
    if (last && *last != '\n') line.insert(line.begin(), '\n');
  }
  std::vector<base::Error> errs;
  if (auto st = file->Write(line); !st) errs.push_back(st.error());
  if (errs.empty()) {
    if (auto st = file->Sync(); !st) errs.push_back(st.error());
  }
  if (auto st = file->Close(); !st) errs.push_back(st.error());
  if (!errs.empty()) return base::Fail(JoinErrors(errs));
  return {};
}

base::Status appendRecordIn(const std::string& folderDir, Record record, const Actor& actor) {
  auto lock = acquire(folderDir + "/history.lock", kLockWait, lockInfo(actor, "history"));
  if (!lock) return base::Fail(base::Error::Wrap("history is busy", lock.error()));
  return appendRecordLocked(folderDir, std::move(record), actor);
}

}  // namespace tallyvane::archive
