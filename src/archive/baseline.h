// A watched folder's baseline file: a header line, one entry line per file
// in strictly increasing path order, and a closing line with the entry
// count, the byte total and an XXH64 of everything before it. Written in
// one stream through the atomic writer, read in one stream by checks, and
// verified whole before it is trusted. Nothing holds more than one line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archive/records.h"
#include "base/error.h"
#include "hash/algorithm.h"
#include "platform/files.h"

namespace tallyvane::archive {

struct baselineHeader {
  int64_t Format = 1;
  std::string Folder;
  std::string Algorithm;
  BaselineSource Source = BaselineSource::None;
  Time Created{};
  int64_t Applied = 0;  // highest history seq whose changes it contains
  bool operator==(const baselineHeader&) const = default;
};

struct baselineTrailer {
  bool End = false;
  int64_t Count = 0;
  int64_t Bytes = 0;
  std::string Sum;
};

struct baselineInfo {
  baselineHeader Header;
  int64_t Count = 0;
  int64_t Bytes = 0;
};

class bufferedOutput;

// Appends entries in order; valid only inside the fill of writeBaseline.
class baselineWriter {
 public:
  baselineWriter(bufferedOutput& out);
  ~baselineWriter();
  [[nodiscard]] base::Status add(const std::string& path, int64_t size, int64_t modTime,
                                 const std::string& hash, const std::string& alg,
                                 const std::string& origin);
  [[nodiscard]] base::Status add(const Entry& e) {
    return add(e.Path, e.Size, e.ModTime, e.Hash, e.Alg, e.Origin);
  }
  // Writes one encoded record and its line feed, through the running sum.
  [[nodiscard]] base::Status line(const std::string& json);

  int64_t count() const { return count_; }
  int64_t bytes() const { return bytes_; }
  std::string sum() const;

 private:
  bufferedOutput& out_;
  std::unique_ptr<hash::Hasher> hasher_;
  int64_t count_ = 0;
  int64_t bytes_ = 0;
  std::string last_;
};

using baselineFill = std::function<base::Status(baselineWriter& w)>;

// Writes the baseline at `path` (permission 0600) atomically: an error of
// `fill` or of writing leaves the previous file as it was.
[[nodiscard]] base::Result<baselineInfo> writeBaseline(const std::string& path,
                                                       baselineHeader header,
                                                       const baselineFill& fill);

class lineReader;

// Streams the entries of a baseline; the first error is sticky.
class baselineReader {
 public:
  ~baselineReader();
  baselineReader(baselineReader&&) noexcept;
  baselineReader& operator=(baselineReader&&) noexcept;

  const baselineHeader& header() const { return header_; }
  // The next entry without consuming it; nullptr once the closing line is
  // reached.
  [[nodiscard]] base::Result<const Entry*> peek();
  void next();
  void close();

 private:
  friend base::Result<baselineReader> openBaseline(const std::string& path);
  baselineReader();
  std::unique_ptr<lineReader> in_;
  baselineHeader header_;
  std::optional<Entry> cur_;
  bool done_ = false;
  std::optional<base::Error> err_;
};

// Opens a baseline positioned after its header. A missing file gives the
// open error (ENOENT) unchanged.
[[nodiscard]] base::Result<baselineReader> openBaseline(const std::string& path);

// Reads the whole file and checks everything the format promises.
[[nodiscard]] base::Result<baselineInfo> verifyBaseline(const std::string& path);

// The closing line alone, read from the last 4096 bytes; the sum is not
// checked.
[[nodiscard]] base::Result<baselineTrailer> readBaselineTrailer(const std::string& path);

void WriteJson(base::JsonWriter& w, const baselineHeader& h);

}  // namespace tallyvane::archive
