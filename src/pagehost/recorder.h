// What the page host stands in for: dialogs answered from a queue that a
// test fills, and completion tones and toasts kept for the test to read.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/bindings.h"
#include "desktop/dispatcher.h"

namespace tallyvane::pagehost {

class Recorder {
 public:
  // Hooks that answer dialogs from the queue (nothing queued: cancelled)
  // and record tones and toasts; `emit` is passed through.
  desktop::ShellHooks Hooks(std::function<void(const std::string&, const std::string&)> emit);

  // The test-only methods: PageHostQueueDialog(paths) queues one answer (a
  // list of paths; [] answers as cancelled), PageHostRecorded() answers
  // {"dialogs":[…],"tones":[…],"toasts":[…]}.
  void Register(desktop::MethodTable& t);

 private:
  std::mutex mu_;
  std::deque<std::vector<std::string>> answers_;
  std::vector<desktop::DialogRequest> dialogs_;
  std::vector<bool> tones_;
  std::vector<std::pair<std::string, std::string>> toasts_;
};

}  // namespace tallyvane::pagehost
