// The hash service behind the facade: digests of a text, of one file, or of
// a batch of files and folders, with the strict algorithm-list rule every
// facade service applies, and the operation progress a front end hands down
// through the cancellation context.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/format.h"
#include "base/json.h"
#include "base/json_value.h"
#include "hash/algorithm.h"

namespace tallyvane::appliance {

// One digest of one input.
struct HashResult {
  std::string Algorithm;  // canonical name
  std::string Value;      // lower-case hexadecimal
  std::string Source;     // the file's path, or "text"
  int64_t Bytes = 0;
  std::string Error;  // never set by the hash service; readers treat it as incomplete
};

struct HashRequest {
  std::string Path;
  std::string Text;
  std::vector<std::string> Algorithms;
};

struct HashResponse {
  std::vector<HashResult> Results;
};

struct BatchHashRequest {
  std::vector<std::string> Paths;
  std::vector<std::string> Algorithms;
  bool Recursive = false;
};

struct BatchHashResponse {
  std::vector<HashResult> Results;  // file by file, algorithms in request order
  int64_t Files = 0;
  std::vector<std::string> Errors;  // one line per input that failed
  base::SysTime GeneratedAt{};
};

void WriteJson(base::JsonWriter &w, const HashResult &result);
void WriteJson(base::JsonWriter &w, const HashResponse &response);
// The time text of a response's generatedAt (or verifiedAt): RFC 3339 with
// its fraction by default; the desktop page gets its own form.
using TimeText = std::string (*)(base::SysTime);
std::string ResponseTime(base::SysTime t);
void WriteJson(base::JsonWriter &w, const BatchHashResponse &response,
               TimeText time = ResponseTime);

// Readers of the requests the page sends as JSON: keys not named here are
// ignored, a missing key or null keeps the empty value, and a value of the
// wrong type fails with "json: field "key" of Record must be ..." (never a
// throw).
[[nodiscard]] base::Result<HashRequest> DecodeHashRequest(const base::JsonValue &v);
[[nodiscard]] base::Result<BatchHashRequest> DecodeBatchHashRequest(const base::JsonValue &v);

// (source, bytes done, bytes total, whole job): the counts are those of the
// one file named by the source, or of the whole operation.
using operationProgressFunc =
    std::function<void(const std::string &source, int64_t done, int64_t total, bool whole_job)>;
// The context value under which a front end hands the callback down.
struct operationProgressKey {
  operationProgressFunc callback;
};
base::Context withOperationProgress(const base::Context &ctx, operationProgressFunc callback);
// Hand the figures to the context's callback (whole job false or true); a
// context without one makes them no-ops.
void reportOperationProgress(const base::Context &ctx, const std::string &source, int64_t done,
                             int64_t total);
void reportOperationTotalProgress(const base::Context &ctx, const std::string &source, int64_t done,
                                  int64_t total);

// No names: sha256. Each name parsed strictly; a name whose algorithm came
// earlier fails with "duplicate algorithm %q".
[[nodiscard]] base::Result<std::vector<hash::Algorithm>> strictAlgorithms(
    const std::vector<std::string> &names);

// Keeps no state; any number of threads may use one.
class HashService {
 public:
  // A text (path empty) or one file (text empty); "choose text or a file,
  // not both" for both.
  [[nodiscard]] base::Result<std::vector<HashResult>> Hash(
      const std::string &path, const std::string &text,
      const std::vector<std::string> &algorithms) const;
  [[nodiscard]] base::Result<std::vector<HashResult>> HashContext(
      const base::Context &ctx, const std::string &path, const std::string &text,
      const std::vector<std::string> &algorithms) const;

  // Every file of the inputs (folders listed, or walked when recursive),
  // each hashed once. A bad input is an error line, never a failure; the
  // call fails only for an invalid algorithm list, no inputs or
  // cancellation, and then returns no partial response.
  [[nodiscard]] base::Result<BatchHashResponse> BatchHash(
      const std::vector<std::string> &paths, const std::vector<std::string> &algorithms,
      bool recursive) const;
  [[nodiscard]] base::Result<BatchHashResponse> BatchHashContext(
      const base::Context &ctx, const std::vector<std::string> &paths,
      const std::vector<std::string> &algorithms, bool recursive) const;
};

// The digests of bytes under `source`.
[[nodiscard]] base::Result<std::vector<HashResult>> hashBytes(
    std::string_view bytes, const std::string &source, const std::vector<std::string> &algorithms);
// The digests of one regular file (links followed to find it, never to
// read it), read once for all algorithms.
[[nodiscard]] base::Result<std::vector<HashResult>> hashFileContext(
    const base::Context &ctx, const std::string &path, const std::vector<std::string> &algorithms);

}  // namespace tallyvane::appliance
