// ZIP archives through descriptors we own: a streaming writer whose entries
// are Deflate-compressed, with ZIP64 records wherever a size, an offset or
// the number of entries needs them, and a reader that walks the central
// directory in its order and opens members by their place in it. The writer
// wraps minizip; the reader is our own over zlib, since minizip's reader
// ignores ZIP64 sizes and offsets on 64-bit systems. All file access goes
// through platform::File.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/files.h"

namespace tallyvane::evidence {

// What an entry records besides its name and data.
struct EntryOptions {
  // Stored as the DOS time fields (in UTC) and an extended-timestamp field;
  // none: both left out.
  std::optional<platform::FileTime> modified;
  // Unix type and permission bits (S_IFREG | 0600); none: no mode recorded
  // and the entry is marked as made on FAT, as plain writers do.
  std::optional<uint32_t> mode;
  // The expected uncompressed size: entries that could reach 4 GiB get
  // room for ZIP64 sizes in their local header.
  uint64_t size_hint = 0;
};

// Writes one archive into `file`, which must be empty. Not thread-safe;
// `file` must outlive the writer and stay open while it is used.
class ZipWriter {
 public:
  explicit ZipWriter(platform::File& file);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts an entry, finishing the one before.
  [[nodiscard]] base::Status Begin(const std::string& name, const EntryOptions& options);
  // Compresses bytes into the current entry.
  [[nodiscard]] base::Status Write(std::span<const uint8_t> data);
  [[nodiscard]] base::Status Write(std::string_view text);
  // Finishes the current entry (its sizes and CRC-32 go into its header).
  [[nodiscard]] base::Status End();
  // Finishes any entry and writes the central directory. Also what the
  // destructor does, quietly, when Close was not called.
  [[nodiscard]] base::Status Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One member as the central directory records it (ZIP64 sizes and offsets
// already applied).
struct ZipMember {
  std::string name;   // the recorded name's bytes
  uint64_t size = 0;  // recorded uncompressed size
  uint64_t compressed_size = 0;
  uint32_t crc32 = 0;
  uint16_t method = 0;
  // False for folders, links, devices, pipes and sockets, judged by the
  // recorded attributes as the writing system meant them (Unix mode bits,
  // or the DOS folder bit), and for names ending in "/".
  bool regular = true;
  uint64_t local_header_offset = 0;
};

// Reads one archive. Not thread-safe.
class ZipReader {
 public:
  ~ZipReader();
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;

  // Opens the regular file at `path` (a FIFO or device is refused before
  // reading) and reads its central directory. A file that holds none, or
  // one that does not add up, fails with "zip: not a valid zip file"; a
  // member whose local header records another name, method, size or CRC-32
  // than the directory, or whose bytes overlap another member's or the
  // directory, fails with a "zip: " sentence naming it.
  [[nodiscard]] static base::Result<ZipReader> Open(const std::filesystem::path& path);

  // Every member in central-directory order.
  const std::vector<ZipMember>& Members() const;

  // Opens a member for reading; one member at a time. "zip: unsupported
  // compression algorithm" for methods other than Store and Deflate.
  [[nodiscard]] base::Status OpenMember(const ZipMember& member);
  // Reads the next bytes of the open member; 0 at its end. At the end the
  // size and the CRC-32 are checked, and the read after the last bytes
  // fails with "unexpected EOF" when fewer bytes came than recorded, or
  // "zip: checksum error". Damaged data: "flate: corrupt
  // input", or "zip: not a valid zip file" for more bytes than recorded.
  [[nodiscard]] base::Result<size_t> Read(std::span<uint8_t> buf);
  [[nodiscard]] base::Status CloseMember();

 private:
  struct Impl;
  explicit ZipReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallyvane::evidence
