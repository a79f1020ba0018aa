// TallyvaneError: the command-line program's coded error. It carries a numeric
// code, a message, an optional cause, named details and the calling chain,
// travels inside base::Error as a typed payload, and has one sentence per
// code that the program shows a user.
#pragma once

#include <any>
#include <map>
#include <optional>
#include <string>

#include "base/error.h"
#include "errors/stack_trace.h"

namespace tallyvane::errors {

using ErrorCode = int;

inline constexpr ErrorCode kFileNotFound = 1000;
inline constexpr ErrorCode kPermissionDenied = 1001;
inline constexpr ErrorCode kFileTooLarge = 1003;
inline constexpr ErrorCode kInvalidAlgorithm = 2005;
inline constexpr ErrorCode kHashMismatch = 2006;
inline constexpr ErrorCode kValidationFailed = 3009;
inline constexpr ErrorCode kInvalidPath = 3011;
inline constexpr ErrorCode kApplicationStartFailed = 4014;
inline constexpr ErrorCode kSecurityViolation = 6019;
inline constexpr ErrorCode kPathTraversal = 6020;

class TallyvaneError {
 public:
  ErrorCode Code = 0;
  // One sentence, as a rule lower case without a closing full stop.
  std::string Message;
  std::optional<base::Error> Cause;
  // Named details (path, operation, expected and actual hash ...).
  std::map<std::string, std::any> Context;
  // The calling chain from the function that made the error, as return
  // addresses; StackTrace() turns it into text.
  CallStack Stack;

  // The message, then ": " and the cause's text when there is a cause.
  std::string Error() const;
  // "file:line function" lines from the function that made the error,
  // looked up now (slow the first time: it reads the debug information).
  std::string StackTrace() const { return Stack.Text(); }
  const base::Error* Unwrap() const { return Cause ? &*Cause : nullptr; }
  // Same code; messages are not compared.
  bool Is(const TallyvaneError& target) const { return target.Code == Code; }
  // Stores (or replaces) a detail and returns this error for chaining.
  TallyvaneError& WithContext(const std::string& key, std::any value);
  // The detail under `key`, or nullptr.
  const std::any* GetContext(const std::string& key) const;

  // The error as the system's error value: its text is Error(), its cause
  // chain reaches Cause, and As<TallyvaneError>() gives this record back.
  base::Error ToError() const;
  operator base::Error() const { return ToError(); }
};

// A new coded error whose calling chain starts at the caller.
TallyvaneError New(ErrorCode code, std::string message);
// The same with a cause.
TallyvaneError Wrap(base::Error cause, ErrorCode code, std::string message);

// The coded error inside `err`'s chain, or nullptr.
const TallyvaneError* AsTallyvaneError(const base::Error& err);

// The sentence for a user: the code's sentence, the Message (without the
// cause) for a code without one, or any other error's own text.
std::string GetUserFriendlyMessage(const base::Error& err);

// Code 1001, "permission denied for OPERATION"; details "path", "operation".
TallyvaneError PermissionError(const std::string& path, const std::string& operation);
// Code 2006, "hash mismatch"; details "expected", "actual".
TallyvaneError HashMismatchError(const std::string& expected, const std::string& actual);
// Code 3009, "validation failed for FIELD: REASON"; details "field", "value", "reason".
TallyvaneError ValidationError(const std::string& field, std::any value, const std::string& reason);
// Code 6019, "security violation in OPERATION: REASON"; details "operation", "reason".
TallyvaneError SecurityError(const std::string& operation, const std::string& reason);

}  // namespace tallyvane::errors
