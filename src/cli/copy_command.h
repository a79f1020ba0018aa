// The texts of the copy and drives commands: the drives table, the preflight
// lines, durations and the self-overwriting progress line of a copy.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "transfer/drives.h"
#include "transfer/preflight.h"
#include "transfer/progress.h"

namespace tallyvane::cli {

// The copy and drives commands.
[[nodiscard]] base::Status CopyAction(Invocation& inv);
[[nodiscard]] base::Status DrivesAction(Invocation& inv);

// The drives table, header row first.
std::string printDrives(const std::vector<transfer::Drive>& drives);

// What a copy needs and whether every destination can take it.
std::string printPreflight(const transfer::PreflightReport& report);

// "unknown" below zero; else whole seconds (halves up) as "59s", "1m00s" or
// "1h00m".
std::string formatDuration(double seconds);

// One line of copy progress on a terminal, overwritten in place: each line
// starts with a carriage return and is padded over what is left of the
// longer line before it.
class progressLine {
 public:
  using Writer = std::function<void(std::string_view)>;
  explicit progressLine(Writer out) : out_(std::move(out)) {}

  void show(const transfer::Progress& p);
  // Ends a shown line, so that later output starts on a line of its own.
  void finish();

 private:
  std::mutex mu_;
  Writer out_;
  size_t width_ = 0;  // characters of the last line written
  bool shown_ = false;
};

}  // namespace tallyvane::cli
