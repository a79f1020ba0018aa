// The operation registry: the page's background operations of this process,
// one running at a time, the 16 newest remembered and the results of
// finished ones kept until the page has read them (at most four unread).
// Also the job identifiers and the time text every desktop record uses.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/format.h"
#include "base/json.h"
#include "desktop/ctx.h"
#include "desktop/signal.h"
#include "desktop/states.h"
#include "transfer/progress.h"

namespace tallyvane::desktop {

// "Tallyvane is closing; no new work can start".
const base::Error& ErrClosing();

// 32 lower-case hexadecimal digits from 16 bytes of getrandom(2).
[[nodiscard]] base::Result<std::string> newJobID();

// UTC in RFC 3339 with the fraction (trailing zeros dropped), "Z"; empty for
// the zero time.
std::string desktopTime(base::SysTime t);


struct DesktopOperationStatus {
  std::string ID;
  JobKind Kind = JobKind::None;
  OperationState State = OperationState::Running;
  std::string Source;
  int64_t BytesRead = 0;
  int64_t TotalBytes = -1;
  bool WholeJob = false;
  bool CancelRequested = false;
  std::shared_ptr<const std::string> Result;  // JSON of the result wrapper
  std::string Error;
  std::string StartedAt;
  std::string CompletedAt;
};
void WriteJson(base::JsonWriter& w, const DesktopOperationStatus& s);

// One registry entry; every field is guarded by the registry's mutex.
struct DesktopJob {
  DesktopOperationStatus status;
  base::SysTime started{};
  std::function<void()> cancel;
  std::shared_ptr<DoneSignal> done;
  bool delivered = false;
  std::optional<transfer::Progress> copyProgress;
  int destinations = 0;
};

// What the active-jobs view needs of a running operation.
struct RunningOperation {
  DesktopOperationStatus status;
  base::SysTime started{};
  std::optional<transfer::Progress> copyProgress;
  int destinations = 0;
};

class OperationRegistry {
 public:
  static constexpr size_t kRemembered = 16;
  static constexpr size_t kUnreadResults = 4;

  OperationRegistry();

  struct Begun {
    std::string id;
    Ctx ctx;
  };
  // Registers a running job under a child of `parent`, or refuses while one
  // runs. The job's context carries its progress callbacks.
  [[nodiscard]] base::Result<Begun> begin(const base::Context& parent, const std::string& id,
                                          JobKind kind);
  // Ends the job: completed with `resultJson`, failed, or cancelled when the
  // error is a cancellation or an expired deadline.
  void finish(const std::string& id, std::string resultJson, const std::optional<base::Error>& err);

  void setDestinations(const std::string& id, int n);
  [[nodiscard]] base::Result<DesktopOperationStatus> status(const std::string& id) const;

  // The page's reads: an unknown id is "operation was not found in this app
  // session"; a finished result read here counts as delivered.
  [[nodiscard]] base::Result<DesktopOperationStatus> Get(const std::string& id);
  // The newest job, read as Get reads it; none before the first. A page that
  // loaded again while its start was answered finds its work here.
  [[nodiscard]] std::optional<DesktopOperationStatus> Last();
  // "operation was not found" for an unknown id; a finished job is left as it was.
  [[nodiscard]] base::Result<DesktopOperationStatus> Cancel(const std::string& id);

  std::vector<RunningOperation> running() const;
  // Cancels every running job and hands back their completion signals.
  std::vector<std::shared_ptr<DoneSignal>> cancelAll();

 private:
  struct State {
    mutable std::mutex mu;
    std::map<std::string, DesktopJob> jobs;
    std::deque<std::string> order;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tallyvane::desktop
