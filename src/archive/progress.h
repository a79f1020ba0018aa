// Progress of a baseline build or a check: the record front ends show, and
// the tracker that fills it and calls the caller's callback at phase changes
// and at most every 250 ms in between.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/json.h"

namespace tallyvane::archive {

struct Progress {
  std::string Phase;
  int64_t FilesDone = 0;
  int64_t FilesTotal = 0;
  int64_t BytesDone = 0;
  int64_t BytesTotal = 0;
  std::string CurrentFile;
  double BytesPerSec = 0;
  int64_t Remaining = -1;  // nanoseconds; -1 when no estimate can be given
  int64_t Elapsed = 0;     // nanoseconds
};

void WriteJson(base::JsonWriter& w, const Progress& p);

// Called on the task that does the work; must return quickly. May be empty.
using ProgressFunc = std::function<void(Progress)>;

class progressTracker {
 public:
  using Clock = std::chrono::steady_clock;
  progressTracker(ProgressFunc fn, std::string phase);

  void phase(std::string name);
  void file(const std::string& rel);
  void fileDone();
  void addBytes(int64_t n);
  void maybe();
  void emit();

  Progress& p() { return p_; }
  const Progress& p() const { return p_; }

 private:
  ProgressFunc fn_;
  Clock::time_point started_;
  std::optional<Clock::time_point> last_;
  Progress p_;
};

}  // namespace tallyvane::archive
