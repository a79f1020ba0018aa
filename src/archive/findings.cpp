// The findings of a watched folder: those of its last check that ran,
// minus the ones later decisions resolved. Nothing here writes or locks;
// every answer is read afresh from the history and the findings file, which
// is streamed, so a check with any number of findings can be paged through.
#include <cerrno>
#include <set>

#include "archive/decisions.h"
#include "archive/paths.h"
#include "archive/store.h"
#include "base/json.h"
#include "base/json_read.h"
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

}  // namespace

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

base::Status Store::eachFinding(const CheckSummary& check, const archive::Folder& folder,
                                const std::function<base::Status(const Finding&)>& fn) const {
  if (check.FindingsFile.empty()) return {};
  if (auto own = platform::CheckOwnFolder(folderDir(folder.ID) + "/checks"); !own) {
    if (own.error().Errno() == ENOENT) return {};
    return own;
  }
  auto file = platform::OpenRegular(folderDir(folder.ID) + "/" + check.FindingsFile,
                                    /*follow_links=*/false);
  if (!file) {
    if (file.error().Errno() == ENOENT) return {};
    return std::unexpected(file.error());
  }
  auto handle = [&](std::string_view line) -> base::Status {
    if (line.size() <= 1) return {};
    auto json = base::ParseJson(line);
    if (!json) return {};
    auto f = DecodeFinding(*json);
    if (!f || f->Class == Class::None) return {};
    return fn(*f);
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
  const std::string under = cleanRel(query.Under);
  const std::string exact = exactRel(query.Under);
  const std::set<std::string>& resolved = view->resolved;
  const int64_t limit = query.Limit > 0 ? query.Limit : kDefaultLimit;
  auto st = eachFinding(*page.Check, *folder, [&](const Finding& f) -> base::Status {
    bool isResolved = f.Class != Class::Link && resolved.contains(f.Path);
    if (!isResolved) page.Open.Add(f.Class);
    bool inside = under.empty() || samePath(f.Path, under) || isUnder(f.Path, under) ||
                  atOrUnderExact(f.Path, exact);
    if ((isResolved && !query.IncludeResolved) || (!classes.empty() && !classes.contains(f.Class)) ||
        !inside) {
      return {};
    }
    if (page.Total >= query.Offset && static_cast<int64_t>(page.Findings.size()) < limit) {
      page.Findings.push_back(f);
    }
    ++page.Total;
    return {};
  });
  if (!st) return {std::move(page), st.error()};
  return {std::move(page), std::nullopt};
}

}  // namespace tallyvane::archive
