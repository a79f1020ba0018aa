/*
 * Adds the Windows extended-length prefix to paths longer than 247 bytes, turning a leading "\\"
 * network path into the UNC form.
 */
#include "safeio/longpath.h"

namespace tallyvane::safeio {

std::string LongPath(std::string_view path) {
  constexpr size_t kLimit = 247;
  if (path.size() <= kLimit || path.starts_with(R"(\\?\)")) return std::string(path);
  if (path.starts_with(R"(\\)")) return std::string(R"(\\?\UNC\)") + std::string(path.substr(2));
  return std::string(R"(\\?\)") + std::string(path);
}

}  // namespace tallyvane::safeio
