// The checksum-list ("manifest") text format shared by its writer, reader and
// verifier: header and entry records, the line texts, the relative-path rules,
// the unreadable-items error and the byte source and sink the lists move through.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "hash/algorithm.h"
#include "safeio/tempfile.h"

namespace tallyvane::hash {

// What a list's header lines declared.
struct ManifestHeader {
  std::string Version;                // "v1" or "v2"; empty when the list has none
  std::string Generated;              // the generated line's value as written; empty when absent
  std::string BasePath;               // the base path line's value; empty when absent
  std::vector<Algorithm> Algorithms;  // canonical, in declared order
  bool Recursive = false;

  bool operator==(const ManifestHeader&) const = default;
};

// One digest line.
struct ManifestEntry {
  std::string Hash;           // lower-case hexadecimal
  std::string Path;           // relative to the base folder, "/" between components
  hash::Algorithm Algorithm;  // canonical

  bool operator==(const ManifestEntry&) const = default;
};

// A byte source read in pieces; Read returns 0 at the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  [[nodiscard]] virtual base::Result<size_t> Read(std::span<char> buffer) = 0;
};

// A byte sink; Write takes all of `data` or fails.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  [[nodiscard]] virtual base::Status Write(std::string_view data) = 0;
};

// A source over text held in memory.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string text) : text_(std::move(text)) {}
  [[nodiscard]] base::Result<size_t> Read(std::span<char> buffer) override;

 private:
  std::string text_;
  size_t pos_ = 0;
};

// A sink collecting everything into a string.
class StringSink : public ByteSink {
 public:
  [[nodiscard]] base::Status Write(std::string_view data) override {
    text_.append(data);
    return {};
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Reads nothing once the context is cancelled, so that a long read of a list
// or a file stops between pieces.
class manifestContextReader : public ByteSource {
 public:
  manifestContextReader(const base::Context& ctx, ByteSource& reader)
      : ctx_(ctx), reader_(reader) {}
  [[nodiscard]] base::Result<size_t> Read(std::span<char> buffer) override;

 private:
  base::Context ctx_;
  ByteSource& reader_;
};

inline constexpr std::string_view kManifestVersionLine = "# Tallyvane manifest v2";
inline constexpr std::string_view kManifestTempPrefix = safeio::kManifestTemp.prefix;
inline constexpr std::string_view kManifestTempSuffix = safeio::kManifestTemp.suffix;

// True for a name Tallyvane gives its own files while it works on them
// (atomic writes, checksum lists, evidence packages, ASC MHL files, the
// copy's probe of a destination and its partial copies), each in the exact
// form its writer makes. A killed run can leave one behind in a folder that
// is later listed; it never belongs to the card, and the next run removes it.
bool isOwnTemporaryName(std::string_view name);

// The items that could not be read while a list was written; the list holds
// everything else. Errors carrying it match ErrUnreadableEntries().
struct UnreadableEntriesError {
  std::vector<std::string> Entries;  // "relative/path: reason"
};
// "some files could not be read"
const base::Error& ErrUnreadableEntries();
// "%d item(s) could not be read and are not in the manifest (%s%s)".
base::Error MakeUnreadableEntriesError(std::vector<std::string> entries);

// Upper-case names joined by ", " ("SHA256, XXH64").
std::string formatAlgorithmList(std::span<const Algorithm> algorithms);
// The upper-case form written in headers and brackets ("SHA3-256").
std::string manifestAlgorithmName(const Algorithm& algorithm);

// Carriage returns, line feeds and NUL characters replaced by blanks.
std::string oneLine(std::string_view text);

// The "# Base path:" value: the folder's own name, or "/" for the root.
std::string manifestFolderName(std::string_view absolute_path);

// The five header lines and the empty line that start every list written.
std::string formatManifestHeader(std::string_view generated_rfc3339, std::string_view base_name,
                                 std::span<const Algorithm> algorithms, bool recursive);
// "digest  path  [ALGORITHM]\n"
std::string formatManifestEntry(std::string_view digest, std::string_view path,
                                const Algorithm& algorithm);
// "# UNREADABLE: \"path\" (reason)\n"
std::string formatUnreadableLine(std::string_view path, std::string_view reason);

// The rules every relative path in a list obeys, for the writer and reader
// alike: UTF-8, relative, no component that names nothing, climbs out or
// that another system could not store.
[[nodiscard]] base::Status validateManifestPath(std::string_view path);

}  // namespace tallyvane::hash
