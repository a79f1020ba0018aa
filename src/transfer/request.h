// The inputs of one verified copy (Request), the error of a refused request
// (RequestError), one problem of a copy (Issue), and the partial-copy name
// rule every subsystem shares.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "hash/algorithm.h"
#include "safeio/temp_names.h"
#include "transfer/naming.h"

namespace tallyvane::transfer {

struct Progress;

// The simple progress callback: phase, display path, work done, work total.
using ProgressFunc = std::function<void(const std::string& phase, const std::string& path,
                                        int64_t done, int64_t total)>;
// The full progress callback.
using OnProgressFunc = std::function<void(const transfer::Progress&)>;

struct Request {
  // Source files or folders, at least one; trimmed and made absolute.
  std::vector<std::string> Sources;
  // Destination folders, one to four; trimmed, made absolute, must exist.
  std::vector<std::string> Destinations;
  // Hash algorithms in order, used as given; empty means xxh64 alone.
  std::vector<hash::Algorithm> Algorithms;
  // Record an ASC MHL generation in each destination folder afterwards.
  bool WriteMHL = false;
  std::string ToolVersion;
  ProgressFunc Progress;
  OnProgressFunc OnProgress;
  // How often progress is delivered; zero or less means 250 ms.
  std::chrono::nanoseconds ProgressInterval{0};
  // When present, folder sources are named by the template; otherwise every
  // source keeps its own name.
  std::optional<transfer::Naming> Naming;
  // Set by the queue runner only: 1-based place in the queue and its size.
  int queueJob = 0;
  int queueJobs = 0;
};

// A request refused while it was checked. The error's text is the cause's
// text; the cause stays reachable through the error chain.
struct RequestError {
  base::Error Err;
};

// Wraps `cause` so that callers can tell a refused request apart.
base::Error MakeRequestError(base::Error cause);
// A refused request with the given message.
base::Error badRequest(std::string message);

// One problem of a copy, also one entry of a source that could not be read.
struct Issue {
  std::string Path;         // display path of the entry
  std::string Destination;  // destination root; empty when it concerns the source
  std::string Problem;

  bool operator==(const Issue&) const = default;
};
void WriteJson(base::JsonWriter& w, const Issue& issue);

// The suffix of files being written by a copy that has not finished.
inline constexpr std::string_view kPartialSuffix = safeio::kPartialSuffix;

// True when `name` ends, in any letter case, with the partial-copy suffix
// (a name that is only the suffix counts too).
bool IsPartialName(std::string_view name);

}  // namespace tallyvane::transfer
