// For platform's own files only: how a failed system call becomes an error,
// and the path text errors show for a name in an open folder.
#pragma once

#include <cerrno>
#include <expected>
#include <string>
#include <utility>

#include "base/error.h"

namespace tallyvane::platform {

// The one place where errno becomes an error: the operation word, the path
// as the caller knows it and the system error.
inline std::unexpected<base::Error> PathFail(std::string op, std::string path, int err = errno) {
  return base::Fail(base::MakePathError(std::move(op), std::move(path), err));
}

inline std::unexpected<base::Error> LinkFail(std::string op, std::string from, std::string to,
                                             int err = errno) {
  return base::Fail(base::MakeLinkError(std::move(op), std::move(from), std::move(to), err));
}

// `name` in the folder shown as `dir`.
inline std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace tallyvane::platform
