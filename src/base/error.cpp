/*
 * Builds errors: sentinels carry a fresh identity that Is() compares along the chain of causes;
 * Wrap joins the texts with ": " and keeps the cause; path and link errors combine the operation,
 * names and lower-cased system text with a typed payload and the errno.
 */
#include "base/error.h"

#include "base/format.h"

#include <cctype>
#include <cstring>

namespace tallyvane::base {

Error Error::Sentinel(std::string text) {
  Error e(std::move(text));
  // The fresh allocation is the identity; copies share it, but a new sentinel with the same text
  // does not.
  e.identity_ = std::make_shared<int>(0);
  return e;
}

Error Error::Wrap(std::string message, Error cause) {
  std::string text = std::move(message);
  text += ": ";
  text += cause.text_;
  return WithCause(std::move(text), std::move(cause));
}

Error Error::WithCause(std::string text, Error cause) {
  Error e(std::move(text));
  // The cause's errno is carried up, so Errno() works on the outer error without walking the
  // chain.
  e.errno_ = cause.errno_;
  e.cause_ = std::make_shared<Error>(std::move(cause));
  return e;
}

bool Error::Is(const Error& sentinel) const {
  if (!sentinel.identity_) return false;
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->identity_ == sentinel.identity_) return true;
  }
  return false;
}

std::string ErrnoText(int err) {
  char buf[256];
  // GNU strerror_r returns a pointer that may or may not be buf.
  std::string text = strerror_r(err, buf, sizeof buf);
  // Only the first letter is lowered, and only when the second is not a capital: "Permission
  // denied" becomes "permission denied", while a text opening with two capitals stays as it is.
  if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
      !(text.size() > 1 && std::isupper(static_cast<unsigned char>(text[1])))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

Error SystemError(int err) {
  Error e(ErrnoText(err));
  e.SetErrno(err);
  return e;
}

Error MakePathError(std::string op, std::string path, int err) {
  std::string text = op + " " + PrintableName(path) + ": " + ErrnoText(err);
  Error e = Error::Typed(std::move(text), PathError{std::move(op), std::move(path), err});
  e.SetErrno(err);
  return e;
}

Error MakeLinkError(std::string op, std::string old_path, std::string new_path, int err) {
  std::string text =
      op + " " + PrintableName(old_path) + " " + PrintableName(new_path) + ": " + ErrnoText(err);
  Error e = Error::Typed(std::move(text),
                         LinkError{std::move(op), std::move(old_path), std::move(new_path), err});
  e.SetErrno(err);
  return e;
}

}  // namespace tallyvane::base
