// The dependencies a service facade reaches beyond the file system, given to
// the facade when it is made. Each is empty for the production one; a test
// gives its own to the facade it makes, so nothing is shared between facades
// or read from a process-wide variable on a worker thread.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "appliance/data_folder.h"
#include "base/context.h"
#include "base/error.h"
#include "base/format.h"
#include "hash/algorithm.h"
#include "platform/scheduler.h"

namespace tallyvane::appliance {

// Writes a checksum list of `base` to `output`.
using ManifestWriterFunc =
    std::function<base::Status(const base::Context &ctx, const std::filesystem::path &base,
                               std::span<const hash::Algorithm> algorithms, bool recursive,
                               const std::filesystem::path &output)>;

// Runs between writing an evidence package and its independent check; a
// test alters the package there as a failing disk or another program could.
using EvidenceWrittenFunc = std::function<void(const std::filesystem::path &package)>;

// The clock export names are stamped with.
using ClockFunc = std::function<base::SysTime()>;

struct Hooks {
  // Runs systemctl for the timer entries: platform::SystemctlRunner.
  platform::CommandRunner taskRunner;
  // The command-line program the timer entries start: platform::FindCLI.
  std::function<std::string()> findCLI;
  // Writes checksum lists: the hashing core's writer.
  ManifestWriterFunc manifestWriter;
  // Between writing an evidence package and checking it: nothing.
  EvidenceWrittenFunc evidenceWritten;
  // The user's Documents folder, where the default report folder lies:
  // userDocumentsFolder.
  DocumentsFolderFunc documentsFolder;
  // The time in default export names: base::Now.
  ClockFunc clock;
};

// The time for an export name now: the hooks' clock, else the system's.
inline base::SysTime ExportTime(const Hooks &hooks) {
  return hooks.clock ? hooks.clock() : base::Now();
}

}  // namespace tallyvane::appliance
