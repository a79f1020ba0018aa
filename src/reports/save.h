// Report files: the standard name of a report file, the rule that turns any
// text into a safe file name, the writer of each format, and saving one
// report in one or several formats side by side. Files are written through
// the atomic writer, so a failed save leaves no partial file and keeps any
// file that was there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "reports/output.h"
#include "reports/report.h"
#include "reports/writers.h"

namespace tallyvane::reports {

// Permission bits of saved reports.
inline constexpr uint32_t kReportFileMode = 0600;
// Permission bits of the report folders the program makes.
inline constexpr uint32_t kReportFolderMode = 0755;

// "2026-12-13 1805": date, hour and minute in the time's own zone.
std::string FileStamp(const Time& t);

// The most bytes a safe name holds (one more with a "_" before a device
// name): with " (999)" and the longest extension, ".json", a name made from
// it stays within the 255 bytes a file system allows for one name.
inline constexpr size_t kMaxStemBytes = 255 - 6 - 5 - 1;

// `text` as a safe file name of at most 110 characters.
std::string SafeFileName(std::string_view text);
// `text` as a safe file name of at most `limit` characters and
// kMaxStemBytes bytes, cut at a character boundary (one more when a reserved
// device name gets "_" in front); may be empty.
std::string sanitizeFileName(std::string_view text, size_t limit);

// "2026-12-13 1805 copy A001 PASSED.pdf".
std::string DefaultFileName(const Report& report, std::string_view format);

// Writes the report in `format` ("csv", "pdf", "txt" or "json", exactly);
// any other value fails with "unsupported report format %q".
[[nodiscard]] base::Status Write(const Sink& out, const Report& report, std::string_view format);

// Saves the report in `format` at `path` with the bits 0600. With `given`,
// the folder the user named (links in it are followed, below it none is, and
// missing folders are made 0755), as SaveAll; without, no link is followed.
[[nodiscard]] base::Status Save(const std::filesystem::path& path, const Report& report,
                                std::string_view format, const std::filesystem::path& given = {});

// The formats SaveAll writes when given none.
const std::vector<Format>& DefaultFormats();

struct SaveAllResult {
  std::vector<std::filesystem::path> Paths;  // written, in the order of the formats
  base::Status Status;                       // the first failure, if any
};

// Saves the report into `folder` once per format (none: the defaults) under
// one stem that is free for all of them. A format that fails leaves no file
// and the others are still saved; Status holds the first failure and Paths
// lists what was written (a file whose folder could not be flushed too).
// `given` is the folder the user named (empty: none, the home folder counts
// as named): links in it are followed, below it none is, and missing report
// folders are made 0755.
SaveAllResult SaveAll(const std::filesystem::path& folder, const Report& report,
                      std::vector<Format> formats, const std::filesystem::path& given = {});

// The report's standard stem, or the first of "stem (2)" to "stem (999)"
// for which no file of any format exists, or "stem <nanoseconds>".
std::string freeStem(const std::filesystem::path& folder, const Report& report,
                     const std::vector<Format>& formats);

}  // namespace tallyvane::reports
