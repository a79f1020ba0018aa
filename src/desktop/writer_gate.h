// The writer gate: at most one job at a time writes copies or ASC MHL
// records, whatever else runs beside it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tallyvane::desktop {

// Kinds that write to disk and so must hold the gate: "copy", "mhlCreate"
// (operations) and "queue" (a copy queue).
bool IsWriterKind(std::string_view kind);

class WriterGate {
 public:
  WriterGate();
  // Takes the gate for the job, or refuses with a text chosen by the kind of
  // the job holding it. The release acts on its first call only, and leaves
  // the gate alone if another job holds it by then.
  base::Result<std::function<void()>> acquire(const std::string& kind, const std::string& id);

  // The holder's kind and id, empty when free.
  std::pair<std::string, std::string> holder() const;

 private:
  struct State {
    std::mutex mu;
    std::string kind;
    std::string id;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tallyvane::desktop
