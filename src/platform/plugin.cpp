/*
 * Locates plugins in the folder of the running executable and loads them. OpenPlugin opens the
 * library, resolves one entry function and calls it. It then compares the uint32_t at the start of
 * the returned table with the version the caller expects.
 */
#include "platform/plugin.h"

#include "platform/library.h"
#include "platform/process.h"

namespace tallyvane::platform {

base::Result<std::filesystem::path> PluginPath(std::string_view file_name) {
  auto program = ExecutablePath();
  if (!program) return std::unexpected(program.error());
  return program->parent_path() / file_name;
}

base::Result<const void*> OpenPlugin(const std::string& path, const char* entry, uint32_t version,
                                     std::string_view kind) {
  auto lib = Library::Open(path);
  if (!lib) return std::unexpected(lib.error());
  using Entry = const void* (*)();
  Entry get = nullptr;
  // Require only records what is wanted, and a missing symbol surfaces from Complete, so get is
  // called only after that check passes.
  lib->Require(get, entry);
  if (auto complete = lib->Complete(); !complete) return std::unexpected(complete.error());
  const void* table = get();
  // The first four bytes of the table are read as its version before the table is handed back as
  // an untyped pointer.
  const uint32_t found = *static_cast<const uint32_t*>(table);
  if (found != version) {
    return base::Fail(path + " has " + std::string(kind) + " table version " +
                      std::to_string(found) + "; this program needs version " +
                      std::to_string(version));
  }
  return table;
}

}  // namespace tallyvane::platform
