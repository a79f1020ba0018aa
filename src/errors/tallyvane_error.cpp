/*
 * Builds the coded error records: New and Wrap fill code, message and optional cause, then take
 * the calling chain, and the named helpers add their details through chained WithContext calls.
 * ToError puts the record inside base::Error so AsTallyvaneError can get it back, and
 * GetUserFriendlyMessage maps its code to a fixed sentence, falling back to the record's own
 * message for codes without one.
 */
#include "errors/tallyvane_error.h"

#include <fmt/format.h>

#include <utility>

#include "errors/stack_trace.h"

namespace tallyvane::errors {
namespace {

// Fills everything but Stack, which New and Wrap set themselves so the chain starts at their
// caller.
TallyvaneError Make(ErrorCode code, std::string message, std::optional<base::Error> cause) {
  TallyvaneError e;
  e.Code = code;
  e.Message = std::move(message);
  e.Cause = std::move(cause);
  return e;
}

// Codes without a case here, such as kValidationFailed, kSecurityViolation or any unknown code,
// give nullptr, and the caller then uses the error's own Message.
const char* SentenceFor(ErrorCode code) {
  switch (code) {
    case kFileNotFound:
      return "The specified file could not be found. Please check the file path and try again.";
    case kPermissionDenied:
      return "Permission denied. Please check file permissions or run with sufficient rights.";
    case kFileTooLarge:
      return "The file is too large to process. Please try with a smaller file.";
    case kInvalidAlgorithm:
      return "Invalid hash algorithm specified. Supported algorithms: MD5, SHA1, SHA256, SHA512, "
             "BLAKE3, SHA3-256, SHA3-512, BLAKE2b, Keccak-256, RIPEMD-160, KangarooTwelve, XXH64, "
             "XXH3, XXH128. Separate several with commas, for example -a sha256,blake3.";
    case kHashMismatch:
      return "Hash verification failed. The file may have been modified or corrupted.";
    case kInvalidPath:
      return "Invalid file or directory path. Please check the path and try again.";
    case kApplicationStartFailed:
      return "Could not start application. Please check if required resources are available.";
    case kPathTraversal:
      return "Security violation: Path traversal detected. Operation blocked for safety.";
    default:
      return nullptr;
  }
}

}  // namespace

std::string TallyvaneError::Error() const {
  // The cause's Message is its full text, so a chain of wraps reads outermost first, joined by ":
  // ".
  if (!Cause) return Message;
  return Message + ": " + Cause->Message();
}

TallyvaneError& TallyvaneError::WithContext(const std::string& key, std::any value) {
  // Assigning through operator[] replaces an earlier value under the same key instead of keeping
  // both.
  Context[key] = std::move(value);
  return *this;
}

const std::any* TallyvaneError::GetContext(const std::string& key) const {
  auto it = Context.find(key);
  return it == Context.end() ? nullptr : &it->second;
}

base::Error TallyvaneError::ToError() const {
  // With a cause, TypedWrap links it in, so base::Error's own Is and Message reach through to the
  // cause.
  if (Cause) return base::Error::TypedWrap(Error(), *this, *Cause);
  return base::Error::Typed(Error(), *this);
}

// New and Wrap take the chain themselves, leaving out their own frame, and
// not in tail position: an optimiser could otherwise turn the call into a
// jump that takes their frame away, and the trace would start one caller
// too high.
__attribute__((noinline)) TallyvaneError New(ErrorCode code, std::string message) {
  TallyvaneError e = Make(code, std::move(message), std::nullopt);
  // A skip of 1 leaves out New's own frame; Capture already drops its own.
  e.Stack = CallStack::Capture(1);
  return e;
}

__attribute__((noinline)) TallyvaneError Wrap(base::Error cause, ErrorCode code,
                                              std::string message) {
  TallyvaneError e = Make(code, std::move(message), std::move(cause));
  e.Stack = CallStack::Capture(1);
  return e;
}

// Searches the whole chain of `err`, so a coded error wrapped inside a plain one is still found.
const TallyvaneError* AsTallyvaneError(const base::Error& err) { return err.As<TallyvaneError>(); }

std::string GetUserFriendlyMessage(const base::Error& err) {
  const TallyvaneError* coded = AsTallyvaneError(err);
  if (coded == nullptr) return err.Message();
  const char* sentence = SentenceFor(coded->Code);
  // Only Message is used, so a wrapped cause's text never reaches the user sentence.
  return sentence != nullptr ? sentence : coded->Message;
}

TallyvaneError PermissionError(const std::string& path, const std::string& operation) {
  // The details are added to the record New returned, and returning that reference copies it out;
  // its chain therefore starts in this helper, one frame below its caller. The same holds for the
  // other helpers.
  return New(kPermissionDenied, fmt::format("permission denied for {}", operation))
      .WithContext("path", path)
      .WithContext("operation", operation);
}

TallyvaneError HashMismatchError(const std::string& expected, const std::string& actual) {
  return New(kHashMismatch, "hash mismatch")
      .WithContext("expected", expected)
      .WithContext("actual", actual);
}

TallyvaneError ValidationError(const std::string& field, std::any value,
                               const std::string& reason) {
  return New(kValidationFailed, fmt::format("validation failed for {}: {}", field, reason))
      .WithContext("field", field)
      .WithContext("value", std::move(value))
      .WithContext("reason", reason);
}

TallyvaneError SecurityError(const std::string& operation, const std::string& reason) {
  return New(kSecurityViolation, fmt::format("security violation in {}: {}", operation, reason))
      .WithContext("operation", operation)
      .WithContext("reason", reason);
}

}  // namespace tallyvane::errors
