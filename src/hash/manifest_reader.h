// Reading checksum lists: the current and first versions of our own format and
// the plain "digest  name" lists of common checksum tools, checked strictly so
// that a malformed list is refused as a whole before anything is verified.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "hash/algorithm.h"
#include "hash/manifest.h"

namespace tallyvane::hash {

struct ParsedManifest {
  ManifestHeader header;
  std::vector<ManifestEntry> entries;  // in file order
};

// Reads and checks a whole list. Errors name the offending line ("line 7: ...").
[[nodiscard]] base::Result<ParsedManifest> parseManifest(ByteSource& source);

// Parses and checks a list completely and returns its header.
[[nodiscard]] base::Result<ManifestHeader> ValidateManifestFile(ByteSource& source);
// The same for a list file; an open failure gives "open manifest: ...".
[[nodiscard]] base::Result<ManifestHeader> ValidateManifestFileFromPath(
    const std::filesystem::path& path);

// The parts of parseManifest, open for tests.

// Applies one "#" line to the header. Lines that are no header key are
// comments and change nothing. `entries_seen` tells whether an entry came first.
[[nodiscard]] base::Status parseManifestHeaderLine(std::string_view line, ManifestHeader& header,
                                                   std::vector<std::string>& keys_seen,
                                                   bool entries_seen);
// One digest line, read against the header declared so far.
[[nodiscard]] base::Result<ManifestEntry> parseManifestEntry(std::string_view line,
                                                             const ManifestHeader& header);
// md5, sha1, sha256 or sha512 from the number of digits; empty otherwise.
Algorithm determineAlgorithmFromHash(std::string_view hex);
// Lower-case hexadecimal of 16, 32, 40, 64 or 128 digits.
bool isValidHashFormat(std::string_view hex);
// The key that tells two entries apart. Two names that differ only in letter
// case are two files here, so the key is the exact path.
std::string manifestPathKey(std::string_view path);

}  // namespace tallyvane::hash
