// The heart of a check: the folder walk and the stored baseline, both in
// path order, merged in one pass. Every difference becomes a finding written
// to the check's findings file; new files are hashed and set aside in a
// spill file, and at the end new and missing files of equal content are
// paired as moves. Memory holds only the missing candidates: the baseline,
// the new files and the findings all stream.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/baseline.h"
#include "archive/exclusions.h"
#include "archive/mhl_baseline.h"
#include "archive/progress.h"
#include "archive/records.h"
#include "archive/store.h"
#include "archive/walk.h"
#include "base/context.h"
#include "base/error.h"
#include "platform/append_file.h"
#include "platform/files.h"

namespace tallyvane::archive {

class Store;
struct Folder;
class hashAhead;

// The findings file of one check: written, with its "checks" folder made
// at the first finding, through a 64 KiB buffer into a temporary file
// beside it (".new-" + its name + ".tmp"), which close() moves to the
// final name. A killed check thus leaves no cut file under that name. When
// a write fails (a full disk), the file is cut back to the whole lines
// written before, later findings are refused, and close() still keeps
// those lines; saved() counts exactly the findings they hold.
class findingsWriter {
 public:
  findingsWriter(std::string checksDir, std::string path);
  ~findingsWriter();
  findingsWriter(const findingsWriter&) = delete;
  findingsWriter& operator=(const findingsWriter&) = delete;
  [[nodiscard]] base::Status write(const Finding& f);
  // Flushes the buffer and then the file to the disk, closes it and moves
  // it to its final name; the first failure of the writer is returned.
  [[nodiscard]] base::Status close();
  // True once close() put a file under the final name.
  bool created() const { return created_; }
  // The first failure to save a finding, from write() or close(); when
  // only the flush of the folder after the rename failed, it is safeio's
  // written-not-flushed error and saved() holds every finding.
  const std::optional<base::Error>& failure() const { return failure_; }
  // The findings held by the file close() kept (those flushed so far
  // before close()).
  const Counts& saved() const { return saved_; }

 private:
  [[nodiscard]] base::Status flush();
  [[nodiscard]] base::Status fail(base::Error err);
  std::string checksDir_;
  std::string path_;
  std::string temp_;
  std::optional<platform::File> file_;
  std::string buf_;
  std::vector<archive::Class> buffered_;
  int64_t size_ = 0;  // bytes of whole lines in the file
  Counts saved_;
  std::optional<base::Error> failure_;
  bool created_ = false;
};

// The new files a check hashed, one baseline entry per line, kept on disk
// until the moves are matched; deleted on every way out.
class spillFile {
 public:
  explicit spillFile(std::string path);
  ~spillFile();
  spillFile(const spillFile&) = delete;
  spillFile& operator=(const spillFile&) = delete;
  [[nodiscard]] base::Status add(const Entry& e);
  // Hands every entry back in the order they were added.
  [[nodiscard]] base::Status each(const std::function<base::Status(const Entry&)>& fn);
  void discard();

 private:
  std::string path_;
  std::optional<platform::File> file_;
  std::string buf_;
  int64_t written_ = 0;
};

// One baseline entry that was not found at its path.
struct missingEntry {
  Entry entry;
  bool used = false;
};

// The comparison state of one check run.
class checker {
 public:
  struct Parts {
    const Store* store = nullptr;
    const archive::Folder* folder = nullptr;
    const base::Context* ctx = nullptr;
    Counts* counts = nullptr;
    std::string algorithm;  // the baseline header's
    baselineReader* baseline = nullptr;
    const excluder* ex = nullptr;
    progressTracker* progress = nullptr;
    findingsWriter* findings = nullptr;
    spillFile* spill = nullptr;
    mhlKnown* known = nullptr;  // only when a generation was asked for
    hashAhead* hashes = nullptr;  // else every file is read as it is handed over
  };
  explicit checker(Parts parts) : p_(std::move(parts)) {}

  // The walk's callback.
  [[nodiscard]] base::Status onItem(const walkItem& item);
  // The baseline entries the walk never reached.
  [[nodiscard]] base::Status flushRest();
  [[nodiscard]] base::Status matchMoves();

 private:
  [[nodiscard]] base::Status record(Finding f);
  [[nodiscard]] base::Status flushBefore(const std::string& rel);
  void gone(const Entry& e);
  [[nodiscard]] base::Result<std::optional<Entry>> takeMatch(const std::string& rel);
  [[nodiscard]] base::Status takeUnder(const std::string& rel,
                                       const std::function<base::Status(const Entry&)>& action);
  [[nodiscard]] base::Status unreadableExpected(const std::string& reason, const Entry& e);
  // A file the store could not hash: a cancelled run or a vanished folder
  // stops the check; otherwise the file is recorded as online only or as
  // unreadable, its reason after `unreadable`. `expected` is its baseline
  // entry, or nullptr for a new file.
  [[nodiscard]] base::Status hashFailed(const walkItem& item, const base::Error& err,
                                        const Entry* expected, std::string_view unreadable);
  [[nodiscard]] base::Status compare(const Entry& e, const walkItem& item);
  [[nodiscard]] base::Status newFile(const walkItem& item);
  std::string algorithmOf(const Entry& e) const;
  [[nodiscard]] base::Result<Store::hashed> hash(const walkItem& item, const std::string& alg);

  Parts p_;
  std::vector<missingEntry> missing_;
};

// The sentences findings share with the baseline builds.
extern const char* const kOnlineOnlyDetail;
extern const char* const kLinkDetail;

}  // namespace tallyvane::archive
