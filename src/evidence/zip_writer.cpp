#include <zip.h>

#include <algorithm>
#include <limits>
#include <string>

#include "evidence/zip.h"
#include "evidence/zip_format.h"

namespace tallyvane::evidence {

using namespace zipformat;

namespace {

constexpr int kVersion20 = 20;         // "version made by": ZIP 2.0
constexpr int kCreatorUnix = 3 << 8;   // ...on Unix, so the mode bits count
constexpr uint16_t kFlagUtf8 = 0x800;  // the name is UTF-8, not code page 437

// DOS date and time of a UTC instant, held to the range the format has.
uLong DosDateTime(platform::FileTime t) {
  using namespace std::chrono;
  auto secs = t.Seconds();
  auto day = floor<days>(secs);
  year_month_day ymd{day};
  int y = int(ymd.year());
  if (y < 1980) return (1 << 5 | 1) << 16;  // 1980-01-01 00:00:00
  if (y > 2107) return uLong(127 << 9 | 12 << 5 | 31) << 16 | (23 << 11 | 59 << 5 | 29);
  hh_mm_ss hms{secs - day};
  uLong date = uLong(y - 1980) << 9 | unsigned(ymd.month()) << 5 | unsigned(ymd.day());
  uLong time = uLong(hms.hours().count()) << 11 | uLong(hms.minutes().count()) << 5 |
               uLong(hms.seconds().count() / 2);
  return date << 16 | time;
}

// The extended-timestamp field: the modification time in Unix seconds, for
// readers that want more than the DOS fields' two-second local time.
std::string ExtendedTimestamp(platform::FileTime t) {
  int64_t secs = t.sec;
  if (secs < 0 || secs > int64_t{kMax32}) return {};
  std::string field = {'\x55', '\x54', 5, 0, 1};
  for (int i = 0; i < 4; ++i) field += static_cast<char>((secs >> (8 * i)) & 0xFF);
  return field;
}

bool NeedsZip64(uint64_t size) {
  // Deflate may grow data that does not compress by a little.
  return size >= kMax32 - (size >> 10) - 65536;
}

}  // namespace

struct ZipWriter::Impl {
  explicit Impl(platform::File& f) : file(f) {}

  platform::File& file;
  int64_t pos = 0;
  int64_t end = 0;
  std::optional<base::Error> io_error;
  zipFile zip = nullptr;
  bool in_entry = false;
  uint64_t entries = 0;
  // What minizip writes while closing (the central directory and the end
  // records), kept so the end records can be written again; see Close.
  bool closing = false;
  int64_t closing_start = 0;
  std::string closing_bytes;

  static voidpf OpenFile(voidpf opaque, const void*, int) { return opaque; }
  static uLong ReadFile(voidpf, voidpf, void*, uLong) { return 0; }
  static uLong WriteFile(voidpf opaque, voidpf, const void* buf, uLong size) {
    auto* self = static_cast<Impl*>(opaque);
    auto data = std::span(static_cast<const uint8_t*>(buf), size);
    if (self->closing) self->KeepClosingBytes(data);
    while (!data.empty()) {
      auto n = self->file.WriteAt(data, self->pos);
      if (!n || *n == 0) {
        if (!self->io_error) self->io_error = n ? base::Error("short write") : n.error();
        break;
      }
      data = data.subspan(*n);
      self->pos += static_cast<int64_t>(*n);
    }
    self->end = std::max(self->end, self->pos);
    return size - data.size();
  }
  static ZPOS64_T Tell(voidpf opaque, voidpf) {
    return static_cast<ZPOS64_T>(static_cast<Impl*>(opaque)->pos);
  }
  static long Seek(voidpf opaque, voidpf, ZPOS64_T offset, int origin) {
    auto* self = static_cast<Impl*>(opaque);
    int64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? self->pos
                   : origin == ZLIB_FILEFUNC_SEEK_END ? self->end
                                                      : 0;
    self->pos = base + static_cast<int64_t>(offset);
    return 0;
  }
  static int CloseFile(voidpf, voidpf) { return 0; }
  static int TestError(voidpf opaque, voidpf) {
    return static_cast<Impl*>(opaque)->io_error ? 1 : 0;
  }

  void KeepClosingBytes(std::span<const uint8_t> data) {
    size_t at = static_cast<size_t>(pos - closing_start);
    if (closing_bytes.size() < at + data.size()) closing_bytes.resize(at + data.size());
    std::copy(data.begin(), data.end(), closing_bytes.begin() + static_cast<ptrdiff_t>(at));
  }

  base::Status WriteEndRecords();

  base::Error Failure(int code) const {
    if (io_error) return *io_error;
    switch (code) {
      case ZIP_PARAMERROR:
        return base::Error("zip: invalid entry");
      case ZIP_BADZIPFILE:
        return base::Error("zip: entry too large for its header");
      case ZIP_INTERNALERROR:
        return base::Error("zip: internal error");
      default:
        return base::Error("zip: write failed");
    }
  }
  base::Status Check(int code) const {
    if (code == ZIP_OK && !io_error) return {};
    return std::unexpected(Failure(code));
  }
};

// minizip writes ZIP64 end records only when the central directory starts
// beyond 4 GiB, and otherwise cuts the number of entries to 16 bits, which
// loses entries past 65,535. With that many entries the end records are
// written again after the central directory: a ZIP64 end record and its
// locator with the true figures, and a classic end record that points to
// them.
base::Status ZipWriter::Impl::WriteEndRecords() {
  const std::string& b = closing_bytes;
  Fields f(b);
  if (b.size() < kEndLength || f.Get(b.size() - kEndLength, 4) != kEndSignature) {
    return base::Fail("zip: end of central directory not found");
  }
  size_t end = b.size() - kEndLength;
  uint64_t dir_size = f.Get(end + 12, 4);
  uint64_t dir_offset = f.Get(end + 16, 4);
  size_t tail = kZip64EndLength + kZip64LocatorLength + kEndLength;
  if (b.size() >= tail && f.Get(b.size() - tail, 4) == kZip64EndSignature) {
    dir_size = f.Get(b.size() - tail + 40, 8);
    dir_offset = f.Get(b.size() - tail + 48, 8);
  }
  uint64_t zip64_end = dir_offset + dir_size;
  std::string out;
  PutLittle(out, kZip64EndSignature, 4);
  PutLittle(out, kZip64EndLength - 12, 8);
  PutLittle(out, 45, 2);  // made by and needed: ZIP 4.5, which has ZIP64
  PutLittle(out, 45, 2);
  PutLittle(out, 0, 4);  // this disk, and the disk where the directory starts
  PutLittle(out, 0, 4);
  PutLittle(out, entries, 8);
  PutLittle(out, entries, 8);
  PutLittle(out, dir_size, 8);
  PutLittle(out, dir_offset, 8);
  PutLittle(out, kZip64LocatorSignature, 4);
  PutLittle(out, 0, 4);
  PutLittle(out, zip64_end, 8);
  PutLittle(out, 1, 4);  // disks in all
  PutLittle(out, kEndSignature, 4);
  PutLittle(out, 0, 4);
  PutLittle(out, 0xFFFF, 2);
  PutLittle(out, 0xFFFF, 2);
  PutLittle(out, std::min<uint64_t>(dir_size, kMax32), 4);
  PutLittle(out, std::min<uint64_t>(dir_offset, kMax32), 4);
  PutLittle(out, 0, 2);  // no comment
  pos = static_cast<int64_t>(zip64_end);
  if (WriteFile(this, this, out.data(), out.size()) != out.size()) return Check(ZIP_ERRNO);
  return {};
}

ZipWriter::ZipWriter(platform::File& file) : impl_(std::make_unique<Impl>(file)) {
  zlib_filefunc64_def io{};
  io.zopen64_file = &Impl::OpenFile;
  io.zread_file = &Impl::ReadFile;
  io.zwrite_file = &Impl::WriteFile;
  io.ztell64_file = &Impl::Tell;
  io.zseek64_file = &Impl::Seek;
  io.zclose_file = &Impl::CloseFile;
  io.zerror_file = &Impl::TestError;
  io.opaque = impl_.get();
  impl_->zip = zipOpen2_64(impl_.get(), APPEND_STATUS_CREATE, nullptr, &io);
}

ZipWriter::~ZipWriter() {
  // A destructor cannot report; callers that care call Close.
  if (impl_ && impl_->zip) (void)Close();
}

base::Status ZipWriter::Begin(const std::string& name, const EntryOptions& options) {
  if (!impl_->zip) return std::unexpected(impl_->Failure(ZIP_INTERNALERROR));
  if (auto st = End(); !st) return st;
  if (name.size() > std::numeric_limits<uint16_t>::max()) return base::Fail("zip: name too long");
  zip_fileinfo info{};
  // Both DOS fields stay zero without a time: an all-zero tmz_date would
  // encode a day, and minizip computes the fields when dosDate is zero.
  info.tmz_date.tm_mon = std::numeric_limits<uInt>::max();
  std::string extra;
  if (options.modified) {
    info.dosDate = DosDateTime(*options.modified);
    extra = ExtendedTimestamp(*options.modified);
  }
  int made_by = kVersion20;
  if (options.mode) {
    made_by |= kCreatorUnix;
    info.external_fa = uLong{*options.mode} << 16;
  }
  uLong flags = 0;
  for (unsigned char c : name) {
    if (c >= 0x80) flags = kFlagUtf8;
  }
  ++impl_->entries;
  int rc = zipOpenNewFileInZip4_64(
      impl_->zip, name.c_str(), &info, extra.data(), static_cast<uInt>(extra.size()), extra.data(),
      static_cast<uInt>(extra.size()), nullptr, Z_DEFLATED, Z_BEST_SPEED, 0, -MAX_WBITS,
      DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, made_by, flags,
      NeedsZip64(options.size_hint) ? 1 : 0);
  if (auto st = impl_->Check(rc); !st) return st;
  impl_->in_entry = true;
  return {};
}

base::Status ZipWriter::Write(std::span<const uint8_t> data) {
  if (!impl_->in_entry) return base::Fail("zip: write outside an entry");
  constexpr size_t kMaxChunk = size_t{1} << 30;
  while (!data.empty()) {
    auto chunk = data.first(std::min(data.size(), kMaxChunk));
    int rc = zipWriteInFileInZip(impl_->zip, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (auto st = impl_->Check(rc); !st) return st;
    data = data.subspan(chunk.size());
  }
  return {};
}

base::Status ZipWriter::Write(std::string_view text) {
  return Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

base::Status ZipWriter::End() {
  if (!impl_->in_entry) return {};
  impl_->in_entry = false;
  return impl_->Check(zipCloseFileInZip(impl_->zip));
}

base::Status ZipWriter::Close() {
  if (!impl_->zip) return std::unexpected(impl_->Failure(ZIP_INTERNALERROR));
  auto ended = End();
  impl_->closing = impl_->entries >= 0xFFFF;
  impl_->closing_start = impl_->pos;
  int rc = zipClose(impl_->zip, nullptr);
  impl_->zip = nullptr;
  if (!ended) return ended;
  if (auto st = impl_->Check(rc); !st) return st;
  if (impl_->closing) {
    impl_->closing = false;
    return impl_->WriteEndRecords();
  }
  return {};
}

}  // namespace tallyvane::evidence
