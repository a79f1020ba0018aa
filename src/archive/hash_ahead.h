// Hashing ahead of a walk. A folder of many small files spends its time
// waiting for one read after another; here a few tasks read and hash the
// files the walk has already listed while the caller still works on an
// earlier one, so several reads are in flight at once. Items still reach the
// caller one at a time in walk order, and a hash is handed over only for the
// item being handed over, so whatever the caller writes from them is what a
// walk that reads one file at a time writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/exclusions.h"
#include "archive/progress.h"
#include "archive/store.h"
#include "archive/walk.h"
#include "base/context.h"
#include "base/error.h"

namespace tallyvane::archive {

// Where reading a file stopped, which decides how its error is judged.
enum class readStage { done, opening, reading, after };

// One file read and hashed, its error not yet judged against the folder
// (a vanished root is told apart by the store, on the caller's task).
struct readOutcome {
  base::Result<Store::hashed> hash;
  readStage stage = readStage::done;
};

// Reads and hashes the file at `abs` through `open`, calling `counted` with
// the size of every chunk. The file's information after reading is compared
// with `before` when given (ErrChangedWhileRead). Safe to call from several
// tasks at once when `open` is.
readOutcome readAndHash(const base::Context& ctx, const fileSystem& fs, const std::string& abs,
                        int kind, const std::string& algorithm, const platform::FileInfo* before,
                        const std::function<void(int64_t)>& counted);

class hashAhead {
 public:
  // `algorithm`: the one most files will be asked for; a file asked for
  // with another is read again when it is handed over. Bytes hashed are
  // counted into `tracker` as their files are handed over.
  hashAhead(const Store& store, const base::Context& ctx, const std::string& root,
            std::string algorithm, progressTracker& tracker);
  ~hashAhead();
  hashAhead(const hashAhead&) = delete;
  hashAhead& operator=(const hashAhead&) = delete;

  // Store::walk of the root; an error from `fn` stops it as there.
  [[nodiscard]] base::Status walk(const excluder& ex, const walkFunc& fn);
  // Store::hashFile's answer for the item being handed over by walk.
  [[nodiscard]] base::Result<Store::hashed> hash(const walkItem& item,
                                                 const std::string& algorithm);

  // How many tasks read ahead: 1 (none) for a file system whose opener was
  // staged, as tests do, since such hooks expect to be called in walk order.
  static int workersFor(const fileSystem& fs);

 private:
  struct state;
  std::unique_ptr<state> s_;
};

}  // namespace tallyvane::archive
