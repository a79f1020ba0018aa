// The support text: version, system, a coarse view of the remembered
// settings, the running jobs and the last lines of the application log,
// with personal values, addresses, secrets and long tokens masked.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "logger/redact.h"

namespace tallyvane::desktop {

class DesktopBindings;

struct SupportInfo {
  std::string Product = "Tallyvane";
  std::string Version;
  std::string OS;
  std::string OSVersion;  // left out when empty
  std::string Arch;
  std::string ToolchainVersion;
  std::string GeneratedAt;
  std::map<std::string, std::string> Settings;  // byte order of the keys
  std::vector<std::string> ActiveJobs;
  std::vector<std::string> LogLines;
  std::string LogNote;  // left out when empty
  std::string Text;
};

struct SupportInfoExport {
  std::string Path;
  SupportInfo Info;
};

void WriteJson(base::JsonWriter& w, const SupportInfo& info);
void WriteJson(base::JsonWriter& w, const SupportInfoExport& e);

// Lines kept from the log, bytes read from the end of each generation, and
// the characters (code points) a shown line keeps before "…".
inline constexpr size_t kSupportLogLines = 200;
inline constexpr int64_t kLogTailBytes = 262144;
inline constexpr size_t kSupportLineChars = 500;

struct LogTail {
  std::vector<std::string> Lines;
  std::string Note;
};

// At most `count` of the file's last lines, oldest first; a note instead
// when there is no file or it cannot be read.
LogTail readLogTail(const std::filesystem::path& path, size_t count);
// The same over the log and, for what is missing, its older generation.
LogTail readSupportLog(const std::filesystem::path& path, size_t count);

// Masks one line for showing: this user's home folder, names and host, then
// the application log's own redaction patterns, then the length cap.
class Sanitizer {
 public:
  explicit Sanitizer(logger::PersonalReplacer personal) : personal_(std::move(personal)) {}
  std::string line(std::string_view text) const;

 private:
  logger::PersonalReplacer personal_;
};
Sanitizer newSanitizer();

// The whole text of the record's fields.
std::string supportText(const SupportInfo& info);

SupportInfo gatherSupportInfo(DesktopBindings& b);
[[nodiscard]] base::Result<SupportInfoExport> exportSupportInfo(DesktopBindings& b);

}  // namespace tallyvane::desktop
