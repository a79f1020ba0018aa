// Shared libraries opened while the program runs rather than when it
// starts: our plugins (platform/plugin.h), which link the few libraries
// most runs never call. Binding those at start-up would cost every run,
// even one that hashes a single small file.
#pragma once

#include <string>
#include <utility>

#include "base/error.h"

namespace tallyvane::platform {

class Library {
 public:
  // Opens the library by its file name (e.g. "libcrypto.so.3"), found where
  // the system keeps its libraries, or by a path with a slash, taken as it
  // is. It stays loaded for the rest of the
  // process. Fails with the loader's reason.
  [[nodiscard]] static base::Result<Library> Open(const std::string& soname);

  // Looks `name` up and stores it in `fn`, whose type the library's own
  // header declares. False, with `fn` null, when the library lacks it.
  template <class Fn>
  bool Bind(Fn& fn, const char* name) const {
    fn = reinterpret_cast<Fn>(Symbol(name));
    return fn != nullptr;
  }

  // Binds like Bind and remembers the first name that is missing, so a
  // table of functions is bound in one go and checked once by Complete.
  template <class Fn>
  void Require(Fn& fn, const char* name) {
    if (!Bind(fn, name) && missing_.empty()) missing_ = name;
  }
  // Fails with "<file name> lacks <function>" for the first function that
  // Require did not find.
  [[nodiscard]] base::Status Complete() const;

 private:
  Library(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
  void* Symbol(const char* name) const;

  void* handle_;
  std::string soname_;
  std::string missing_;
};

}  // namespace tallyvane::platform
