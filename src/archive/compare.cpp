#include "archive/compare.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "archive/errors.h"
#include "archive/hash_ahead.h"
#include "archive/paths.h"
#include "archive/store.h"
#include "archive/texts.h"
#include "base/json.h"
#include "base/json_read.h"
#include "platform/user_folders.h"
#include "safeio/tempfile.h"

namespace tallyvane::archive {

const char* const kOnlineOnlyDetail =
    "Stored online only (a cloud placeholder). It was not downloaded, so it was not checked.";
const char* const kLinkDetail =
    "A link (symbolic link or junction). Tallyvane does not follow links, so what it points to "
    "is not checked here.";

namespace {

constexpr size_t kBufferSize = 64 * 1024;

int64_t Nanos(const platform::FileInfo& info) { return info.mtime.time_since_epoch().count(); }

void Expected(Finding& f, const Entry& e) {
  f.ExpectedSize = e.Size;
  f.ExpectedModTime = e.ModTime;
  f.ExpectedHash = e.Hash;
  f.Origin = e.Origin;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A run's own file in the store, created (or emptied) for the owner alone.
base::Result<platform::File> OpenEmpty(const std::string& path,
                                       platform::OpenOptions::Access access) {
  return platform::Open(path, {.access = access, .create = true, .truncate = true, .mode = 0600});
}

void Now(Finding& f, const platform::FileInfo& info) {
  f.Size = info.size;
  f.ModTime = Nanos(info);
}

}  // namespace

// --- findings file ---

findingsWriter::findingsWriter(std::string checksDir, std::string path)
    : checksDir_(std::move(checksDir)), path_(std::move(path)) {
  temp_ = checksDir_ + "/.new-" + BaseName(path_) + ".tmp";
}

findingsWriter::~findingsWriter() {
  if (!file_) return;
  (void)file_->Close();  // an unfinished writer's file is removed next
  // A destructor cannot report; the temporary name is swept later.
  (void)platform::RemoveAll(temp_);
}

base::Status findingsWriter::fail(base::Error err) {
  if (!failure_) failure_ = err;
  return base::Fail(std::move(err));
}

base::Status findingsWriter::write(const Finding& f) {
  if (failure_) return base::Fail(*failure_);
  if (!file_) {
    if (auto st = platform::MakeFolders(checksDir_, 0700); !st) return fail(st.error());
    if (auto st = platform::CheckOwnFolder(checksDir_); !st) return fail(st.error());
    auto file = OpenEmpty(temp_, platform::OpenOptions::Access::kWrite);
    if (!file) return fail(file.error());
    file_ = std::move(*file);
  }
  buf_ += CompactJson(f);
  buf_ += '\n';
  buffered_.push_back(f.Class);
  if (buf_.size() >= kBufferSize) return flush();
  return {};
}

base::Status findingsWriter::flush() {
  if (buf_.empty()) return {};
  auto st = file_->WriteAll(std::string_view(buf_));
  if (st) {
    size_ += static_cast<int64_t>(buf_.size());
    for (archive::Class c : buffered_) saved_.Add(c);
  } else {
    // A write that stopped part of the way (a full disk) leaves a cut
    // line; what was whole before it stays readable.
    (void)file_->Truncate(size_);
  }
  buf_.clear();
  buffered_.clear();
  if (!st) return fail(st.error());
  return {};
}

base::Status findingsWriter::close() {
  if (!file_) return failure_ ? base::Fail(*failure_) : base::Status{};
  if (!failure_) (void)flush();  // a failed flush is kept in failure_ and returned below
  bool durable = true;
  if (auto synced = file_->Sync(); !synced) {
    durable = false;
    (void)fail(synced.error());  // kept in failure_ and returned below
  }
  if (auto st = file_->Close(); !st) {
    durable = false;
    (void)fail(st.error());  // kept in failure_ and returned below
  }
  file_.reset();
  if (durable && size_ > 0) {
    if (auto moved = platform::RenameNoReplaceUnsynced(temp_, path_); moved) {
      // Under its final name the file holds every finding it was given,
      // whether or not its folder can be flushed: the counts stay, and a
      // failed flush is answered as every writer answers it.
      created_ = true;
      if (auto flushed = safeio::FlushAfterRename(std::filesystem::path(path_)); !flushed) {
        (void)fail(flushed.error());
      }
    } else {
      (void)fail(moved.error());  // kept in failure_ and returned below
    }
  }
  if (!created_) {
    // Nothing reached the final name, so no finding counts as saved.
    saved_ = Counts{};
    // The failure is returned below; the temporary name is swept later.
    (void)platform::RemoveAll(temp_);
  }
  return failure_ ? base::Fail(*failure_) : base::Status{};
}

// --- spill file ---

spillFile::spillFile(std::string path) : path_(std::move(path)) {}

spillFile::~spillFile() { discard(); }

base::Status spillFile::add(const Entry& e) {
  if (!file_) {
    auto file = OpenEmpty(path_, platform::OpenOptions::Access::kReadWrite);
    if (!file) return std::unexpected(file.error());
    file_ = std::move(*file);
  }
  buf_ += CompactJson(e);
  buf_ += '\n';
  if (buf_.size() < kBufferSize) return {};
  auto st = file_->WriteAll(std::string_view(buf_));
  written_ += static_cast<int64_t>(buf_.size());
  buf_.clear();
  return st;
}

base::Status spillFile::each(const std::function<base::Status(const Entry&)>& fn) {
  if (!file_) return {};
  if (!buf_.empty()) {
    auto st = file_->WriteAll(std::string_view(buf_));
    written_ += static_cast<int64_t>(buf_.size());
    buf_.clear();
    if (!st) return st;
  }
  std::vector<uint8_t> chunk(kBufferSize);
  std::string pending;
  int64_t offset = 0;
  auto handle = [&](std::string_view line) -> base::Status {
    if (line.empty()) return {};
    auto json = base::ParseJson(line);
    if (!json) return std::unexpected(json.error());
    auto e = DecodeEntry(*json);
    if (!e) return std::unexpected(e.error());
    return fn(*e);
  };
  for (;;) {
    auto n = file_->ReadFullAt(chunk, offset);
    if (!n) {
      return base::Fail(base::Error::Wrap(
          "the list of new files found by this check could not be read back", n.error()));
    }
    if (*n == 0) break;
    offset += static_cast<int64_t>(*n);
    pending.append(reinterpret_cast<const char*>(chunk.data()), *n);
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      if (auto st = handle(std::string_view(pending).substr(start, nl - start)); !st) return st;
    }
    pending.erase(0, start);
  }
  return handle(pending);
}

void spillFile::discard() {
  if (!file_) return;
  (void)file_->Close();  // the spill is thrown away next
  file_.reset();
  (void)platform::RemoveAll(path_);  // a left spill file is swept later
}

// --- comparison ---

std::string checker::algorithmOf(const Entry& e) const {
  return e.Alg.empty() ? p_.algorithm : e.Alg;
}

base::Status checker::record(Finding f) {
  p_.counts->Add(f.Class);
  return p_.findings->write(shownFaithfully(std::move(f)));
}

base::Status checker::flushBefore(const std::string& rel) {
  for (;;) {
    auto next = p_.baseline->peek();
    if (!next) return std::unexpected(next.error());
    if (*next == nullptr || comparePaths((*next)->Path, rel) >= 0) return {};
    Entry e = **next;
    p_.baseline->next();
    gone(e);
  }
}

void checker::gone(const Entry& e) {
  if (p_.ex->excludedEntry(e.Path)) {
    ++p_.counts->ExcludedFiles;
    return;
  }
  missing_.push_back(missingEntry{e, false});
  p_.progress->fileDone();
}

base::Result<std::optional<Entry>> checker::takeMatch(const std::string& rel) {
  auto next = p_.baseline->peek();
  if (!next) return std::unexpected(next.error());
  if (*next == nullptr || comparePaths((*next)->Path, rel) != 0) return std::nullopt;
  Entry e = **next;
  p_.baseline->next();
  return e;
}

base::Status checker::takeUnder(const std::string& rel,
                                const std::function<base::Status(const Entry&)>& action) {
  for (;;) {
    auto next = p_.baseline->peek();
    if (!next) return std::unexpected(next.error());
    if (*next == nullptr || !atOrUnderExact((*next)->Path, rel)) return {};
    Entry e = **next;
    p_.baseline->next();
    if (auto st = action(e); !st) return st;
  }
}

base::Status checker::unreadableExpected(const std::string& reason, const Entry& e) {
  p_.progress->fileDone();
  Finding f;
  f.Class = Class::Unreadable;
  f.Path = e.Path;
  f.Detail = "Could not be checked: " + reason + ".";
  Expected(f, e);
  return record(std::move(f));
}

base::Status checker::onItem(const walkItem& item) {
  const std::string& rel = item.rel;
  if (auto st = flushBefore(rel); !st) return st;
  switch (item.kind) {
    case itemFile: {
      auto match = takeMatch(rel);
      if (!match) return std::unexpected(match.error());
      return *match ? compare(**match, item) : newFile(item);
    }
    case itemOnlineOnly: {
      auto match = takeMatch(rel);
      if (!match) return std::unexpected(match.error());
      Finding f;
      f.Class = Class::OnlineOnly;
      f.Path = rel;
      f.Detail = kOnlineOnlyDetail;
      Now(f, item.info);
      if (*match) {
        Expected(f, **match);
      } else {
        ++p_.progress->p().FilesTotal;
      }
      p_.progress->fileDone();
      return record(std::move(f));
    }
    case itemLink: {
      Finding f;
      f.Class = Class::Link;
      f.Path = rel;
      f.Detail = kLinkDetail;
      if (auto st = record(std::move(f)); !st) return st;
      return takeUnder(rel, [&](const Entry& e) {
        return unreadableExpected(
            "it is now inside a link (a symbolic link or junction), and links are not followed",
            e);
      });
    }
    case itemNotRegular:
    case itemUnreadable:
    case itemFolderUnreadable: {
      std::string reason = item.err ? describeReadError(*item.err) : "it is not an ordinary file";
      bool consumed = false;
      auto st = takeUnder(rel, [&](const Entry& e) {
        consumed = true;
        return unreadableExpected(reason, e);
      });
      if (!st || consumed) return st;
      ++p_.progress->p().FilesTotal;
      p_.progress->fileDone();
      Finding f;
      f.Class = Class::Unreadable;
      f.Path = rel;
      f.Detail = (item.kind == itemFolderUnreadable ? "This folder could not be opened: "
                                                    : "Could not be read: ") +
                 reason + ".";
      return record(std::move(f));
    }
    case itemExcludedFile: {
      auto match = takeMatch(rel);
      if (!match) return std::unexpected(match.error());
      ++p_.counts->ExcludedFiles;
      return {};
    }
    case itemExcludedFolder:
      ++p_.counts->ExcludedFolders;
      return takeUnder(rel, [&](const Entry&) {
        ++p_.counts->ExcludedFiles;
        return base::Status{};
      });
  }
  return {};
}

base::Status checker::flushRest() {
  for (;;) {
    auto next = p_.baseline->peek();
    if (!next) return std::unexpected(next.error());
    if (*next == nullptr) return {};
    Entry e = **next;
    p_.baseline->next();
    gone(e);
  }
}

base::Status checker::hashFailed(const walkItem& item, const base::Error& err,
                                 const Entry* expected, std::string_view unreadable) {
  if (p_.ctx->Done() || err.Is(ErrFolderGone())) return std::unexpected(err);
  p_.progress->fileDone();
  Finding f;
  f.Path = item.rel;
  Now(f, item.info);
  if (expected) Expected(f, *expected);
  if (err.Is(ErrOnlineOnly())) {
    f.Class = Class::OnlineOnly;
    f.Detail = kOnlineOnlyDetail;
  } else {
    f.Class = Class::Unreadable;
    f.Detail = std::string(unreadable) + describeReadError(err) + ".";
  }
  return record(std::move(f));
}

base::Result<Store::hashed> checker::hash(const walkItem& item, const std::string& alg) {
  if (p_.hashes) return p_.hashes->hash(item, alg);
  return p_.store->hashFile(*p_.ctx, p_.folder->Root, item.abs, item.entry, *p_.progress, alg,
                            &item.info);
}

base::Status checker::compare(const Entry& e, const walkItem& item) {
  progressTracker& progress = *p_.progress;
  progress.file(item.rel);
  const std::string alg = algorithmOf(e);
  auto h = hash(item, alg);
  if (!h) return hashFailed(item, h.error(), &e, "Could not be read: ");
  progress.fileDone();
  const int64_t size = h->info.size;
  const int64_t mtime = Nanos(h->info);
  if (h->digest == e.Hash) {
    ++p_.counts->Unchanged;
    if (p_.known) p_.known->rememberKnown(item.rel, size, mtime, e, p_.algorithm);
    return {};
  }
  Finding f;
  f.Path = item.rel;
  f.Size = size;
  f.ModTime = mtime;
  f.Hash = h->digest;
  f.Alg = alg;
  Expected(f, e);
  if (e.ModTime != 0 && size == e.Size && mtime == e.ModTime) {
    f.Class = Class::PossiblyCorrupted;
    f.Detail = corruptionDetail(e);
  } else if (size == e.Size || e.Size < 0) {
    f.Class = Class::Changed;
    f.Detail = e.ModTime != 0 ? "Edited or replaced: it was modified on " + formatTime(mtime) +
                                    " (it was recorded as modified on " + formatTime(e.ModTime) +
                                    ")."
                              : "The content differs from the record.";
  } else {
    f.Class = Class::Changed;
    auto [was, now] = formatBytesPair(e.Size, size);
    f.Detail = "Edited or replaced: the size changed from " + was + " to " + now + ".";
  }
  return record(std::move(f));
}

base::Status checker::newFile(const walkItem& item) {
  progressTracker& progress = *p_.progress;
  ++progress.p().FilesTotal;
  progress.p().BytesTotal += item.info.size;
  progress.file(item.rel);
  const std::string& alg = p_.folder->Algorithm;
  auto h = hash(item, alg);
  if (!h) return hashFailed(item, h.error(), nullptr, "A new file that could not be read: ");
  progress.fileDone();
  return p_.spill->add(Entry{item.rel, h->info.size, Nanos(h->info), h->digest, alg, ""});
}

namespace {

// Candidates in path order, with the position before which all are taken:
// each one is passed over once however many files ask.
struct candidates {
  std::vector<size_t> order;
  size_t next = 0;

  missingEntry* first(std::vector<missingEntry>& missing) {
    while (next < order.size() && missing[order[next]].used) ++next;
    return next < order.size() ? &missing[order[next]] : nullptr;
  }
};

// The missing files of one content, also by name and by name ignoring case.
struct contentGroup {
  candidates all;
  std::unordered_map<std::string, candidates> byName;
  std::unordered_map<std::string, candidates> byFoldedName;
};

}  // namespace

base::Status checker::matchMoves() {
  auto key = [](const std::string& alg, const std::string& hash, int64_t size) {
    return alg + ":" + hash + ":" + std::to_string(size);
  };
  std::unordered_map<std::string, contentGroup> byContent;
  for (size_t i = 0; i < missing_.size(); ++i) {
    const Entry& e = missing_[i].entry;
    contentGroup& g = byContent[key(algorithmOf(e), e.Hash, e.Size)];
    const std::string name = BaseName(e.Path);
    g.all.order.push_back(i);
    g.byName[name].order.push_back(i);
    g.byFoldedName[lowerPath(name)].order.push_back(i);
  }
  auto st = p_.spill->each([&](const Entry& n) -> base::Status {
    missingEntry* match = nullptr;
    if (auto it = byContent.find(key(n.Alg, n.Hash, n.Size)); it != byContent.end()) {
      // The same name first (its exact spelling before a case twin), then
      // any file of that content, each the first in path order.
      contentGroup& g = it->second;
      const std::string name = BaseName(n.Path);
      if (auto exact = g.byName.find(name); exact != g.byName.end()) {
        match = exact->second.first(missing_);
      }
      if (!match) {
        if (auto folded = g.byFoldedName.find(lowerPath(name)); folded != g.byFoldedName.end()) {
          match = folded->second.first(missing_);
        }
      }
      if (!match) match = g.all.first(missing_);
    }
    Finding f;
    f.Path = n.Path;
    f.Size = n.Size;
    f.ModTime = n.ModTime;
    f.Hash = n.Hash;
    f.Alg = n.Alg;
    if (!match) {
      f.Class = Class::New;
      f.Detail = "Not in the record yet.";
    } else {
      match->used = true;
      // The walk counted the file twice, once missing at its old path and
      // once new at its new one; it is one file.
      Progress& pr = p_.progress->p();
      --pr.FilesDone;
      --pr.FilesTotal;
      if (match->entry.Size > 0) pr.BytesTotal -= match->entry.Size;
      f.Class = Class::Moved;
      f.OldPath = match->entry.Path;
      f.Detail = "Moved or renamed from " + match->entry.Path + "; the content is unchanged.";
      Expected(f, match->entry);
    }
    return record(std::move(f));
  });
  if (!st) return st;
  for (const missingEntry& c : missing_) {
    if (c.used) continue;
    Finding f;
    f.Class = Class::Missing;
    f.Path = c.entry.Path;
    f.Detail = c.entry.Size > 0 ? "Not found. It was " + formatBytes(c.entry.Size) + "."
                                : std::string("Not found.");
    Expected(f, c.entry);
    if (auto written = record(std::move(f)); !written) return written;
  }
  missing_.clear();
  return {};
}

}  // namespace tallyvane::archive
