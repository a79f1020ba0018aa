// The writer gate: at most one job at a time writes copies or ASC MHL
// records, whatever else runs beside it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "desktop/states.h"

namespace tallyvane::desktop {

// Kinds that write to disk and so must hold the gate: the copy and ASC MHL
// record operations and a copy queue.
bool IsWriterKind(JobKind kind);

class WriterGate {
 public:
  WriterGate();
  // Takes the gate for the job, or refuses with a text chosen by the kind of
  // the job holding it. The release acts on its first call only, and leaves
  // the gate alone if another job holds it by then.
  [[nodiscard]] base::Result<std::function<void()>> acquire(JobKind kind, const std::string& id);

  // The holder's kind (as its text) and id, both empty when free.
  std::pair<std::string, std::string> holder() const;

 private:
  struct State {
    std::mutex mu;
    std::optional<JobKind> kind;  // none: free
    std::string id;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tallyvane::desktop
