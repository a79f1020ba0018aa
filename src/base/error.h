// Error and Result: the one error type of the system. An error carries the
// user-readable sentence (with any wrapped cause's text already appended after
// ": "), the cause itself for inspection, an optional errno, an optional
// identity for sentinel comparison, and an optional typed payload that callers
// can ask for (RequestError, PreflightError, path errors, ...).
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace tallyvane::base {

class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)) {}

  // A sentinel: an error value with its own identity that Is() recognises
  // wherever it sits in a chain of wrapped errors.
  static Error Sentinel(std::string text);

  // "message: cause text", keeping cause for Is()/As()/Errno().
  static Error Wrap(std::string message, Error cause);
  // Text chosen freely by the caller, cause kept only for inspection.
  static Error WithCause(std::string text, Error cause);

  // An error carrying a typed payload that As<T>() finds.
  template <class T>
  static Error Typed(std::string text, T payload) {
    Error e(std::move(text));
    e.payload_ = std::make_shared<std::any>(std::move(payload));
    return e;
  }
  template <class T>
  static Error TypedWrap(std::string text, T payload, Error cause) {
    Error e = Typed(std::move(text), std::move(payload));
    e.errno_ = cause.Errno();
    e.cause_ = std::make_shared<Error>(std::move(cause));
    return e;
  }

  // The whole text, as Go's err.Error() would print it.
  const std::string& Message() const { return text_; }
  const Error* Cause() const { return cause_.get(); }

  // True when this error or one it wraps is `sentinel`.
  bool Is(const Error& sentinel) const;

  // The first payload of type T in the chain, or nullptr.
  template <class T>
  const T* As() const {
    for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
      if (e->payload_) {
        if (const T* p = std::any_cast<T>(e->payload_.get())) return p;
      }
    }
    return nullptr;
  }

  // The operating-system error number this error stems from, 0 if none.
  int Errno() const { return errno_; }
  Error& SetErrno(int err) {
    errno_ = err;
    return *this;
  }

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const std::any> payload_;
  std::shared_ptr<const int> identity_;
  int errno_ = 0;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected(Error(std::move(text)));
}
inline std::unexpected<Error> Fail(Error e) { return std::unexpected(std::move(e)); }

// Operating-system error text in the lower-case form used in messages
// ("no such file or directory"), not strerror's capitalised form.
std::string ErrnoText(int err);

// A system error without a path: its text is ErrnoText(err).
Error SystemError(int err);

// "op path: reason", as an operation on one path failed.
struct PathError {
  std::string op;
  std::string path;
  int err = 0;
};
Error MakePathError(std::string op, std::string path, int err);

// "op old new: reason", as an operation on two paths failed.
struct LinkError {
  std::string op;
  std::string old_path;
  std::string new_path;
  int err = 0;
};
Error MakeLinkError(std::string op, std::string old_path, std::string new_path, int err);

}  // namespace tallyvane::base
