/*
 * Wraps dlopen and dlsym. The library is loaded with every symbol resolved at once and kept out of
 * the global namespace.
 */
#include "platform/library.h"

#include <dlfcn.h>

namespace tallyvane::platform {

base::Result<Library> Library::Open(const std::string& soname) {
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    // dlerror can return null, so the fallback message names the file instead.
    return base::Fail(why != nullptr ? std::string(why) : soname + " cannot be loaded");
  }
  return Library(handle, soname);
}

void* Library::Symbol(const char* name) const { return dlsym(handle_, name); }

base::Status Library::Complete() const {
  if (missing_.empty()) return {};
  return base::Fail(soname_ + " lacks " + missing_);
}

}  // namespace tallyvane::platform
