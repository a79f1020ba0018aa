// Shared libraries opened while the program runs rather than when it
// starts: the few that most runs never call (the crypto library behind two
// digests, the desktop notification service, the probe of a volume's
// label, the PDF drawing and font libraries, the PNG decoder of the logo
// check). Binding them at start-up would cost every run, even one that
// hashes a single small file.
#pragma once

#include <string>

#include "base/error.h"

namespace tallyvane::platform {

class Library {
 public:
  // Opens the library by its file name (e.g. "libcrypto.so.3"), found where
  // the system keeps its libraries. It stays loaded for the rest of the
  // process. Fails with the loader's reason.
  [[nodiscard]] static base::Result<Library> Open(const std::string& soname);

  // Looks `name` up and stores it in `fn`, whose type the library's own
  // header declares. False, with `fn` null, when the library lacks it.
  template <class Fn>
  bool Bind(Fn& fn, const char* name) const {
    fn = reinterpret_cast<Fn>(Symbol(name));
    return fn != nullptr;
  }

 private:
  explicit Library(void* handle) : handle_(handle) {}
  void* Symbol(const char* name) const;

  void* handle_;
};

}  // namespace tallyvane::platform
