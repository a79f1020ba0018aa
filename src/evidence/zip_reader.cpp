#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "base/format.h"

#include "evidence/zip.h"
#include "evidence/zip_format.h"

namespace tallyvane::evidence {
namespace {

using namespace zipformat;

const char kNotZip[] = "zip: not a valid zip file";
const char kShort[] = "unexpected EOF";

constexpr size_t kBuffer = 256 * 1024;
constexpr uint64_t kMaxDeflateRatio = 1032;

// Unix file-type bits as ZIP writers on Unix record them.
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTypeRegular = 0100000;
constexpr uint32_t kDosFolder = 0x10;
enum Creator : unsigned { kFat = 0, kUnix = 3, kNtfs = 11, kVfat = 14, kMacOsX = 19 };

bool Regular(const std::string& name, uint16_t made_by, uint32_t attrs) {
  if (!name.empty() && name.back() == '/') return false;
  switch (made_by >> 8) {
    case kUnix:
    case kMacOsX: {
      uint32_t type = (attrs >> 16) & kTypeMask;
      // A writer that leaves the type bits out means a plain file.
      return type == 0 || type == kTypeRegular;
    }
    case kFat:
    case kNtfs:
    case kVfat:
      return (attrs & kDosFolder) == 0;
    default:
      return true;
  }
}

}  // namespace

struct ZipReader::Impl {
  platform::File file;
  int64_t size = 0;
  std::vector<ZipMember> members;

  base::Result<std::vector<ZipMember>> ReadDirectory();
  base::Status CheckLocalHeaders(const std::vector<ZipMember>& members, uint64_t dir_at);

  // The member being read.
  bool open = false;
  bool ended = false;
  std::optional<base::Error> end_error;
  ZipMember member;
  uint64_t data_at = 0;  // next compressed byte to fetch
  uint64_t compressed_left = 0;
  uint64_t produced = 0;
  uLong crc = 0;
  bool inflating = false;
  z_stream zs{};
  std::vector<uint8_t> input;

  ~Impl() { EndInflate(); }

  void EndInflate() {
    if (inflating) inflateEnd(&zs);
    inflating = false;
  }

  // Exactly `n` bytes at `at`, or "unexpected EOF" when the file ends first.
  base::Status ReadExactly(uint64_t at, std::span<uint8_t> out) {
    while (!out.empty()) {
      auto n = file.ReadFullAt(out, static_cast<int64_t>(at));
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return base::Fail(kShort);
      out = out.subspan(*n);
      at += *n;
    }
    return {};
  }

  base::Result<std::vector<uint8_t>> Bytes(uint64_t at, size_t n) {
    std::vector<uint8_t> b(n);
    if (auto st = ReadExactly(at, b); !st) return std::unexpected(st.error());
    return b;
  }
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipReader::~ZipReader() = default;
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;

base::Result<ZipReader> ZipReader::Open(const std::filesystem::path& path) {
  auto impl = std::make_unique<Impl>();
  auto file = platform::OpenRegular(path);
  if (!file) return std::unexpected(file.error());
  auto info = file->Stat();
  if (!info) return std::unexpected(info.error());
  impl->file = std::move(*file);
  impl->size = info->size;
  // The central directory is read once here, so a file that is no archive
  // fails at the open.
  auto members = impl->ReadDirectory();
  if (!members) return std::unexpected(members.error());
  impl->members = std::move(*members);
  return ZipReader(std::move(impl));
}

const std::vector<ZipMember>& ZipReader::Members() const { return impl_->members; }

base::Result<std::vector<ZipMember>> ZipReader::Impl::ReadDirectory() {
  Impl& z = *this;
  auto bad = [] { return base::Fail(kNotZip); };
  uint64_t size = static_cast<uint64_t>(z.size);
  if (size < kEndLength) return bad();
  // The end record sits in the last 64 KiB + 22 bytes (its comment is at
  // most 65,535 bytes); the last signature whose comment fits wins.
  uint64_t tail = std::min<uint64_t>(size, 65535 + kEndLength);
  auto block = z.Bytes(size - tail, tail);
  if (!block) return std::unexpected(block.error());
  Fields t(*block);
  std::optional<size_t> end;
  for (size_t i = block->size() - kEndLength + 1; i-- > 0;) {
    if (t.U32(i) == kEndSignature && i + kEndLength + t.U16(i + 20) <= block->size()) {
      end = i;
      break;
    }
  }
  if (!end) return bad();
  uint64_t end_at = size - tail + *end;
  uint64_t count = t.U16(*end + 10);
  uint64_t dir_size = t.U32(*end + 12);
  uint64_t dir_at = t.U32(*end + 16);
  if (end_at >= kZip64LocatorLength) {
    auto loc = z.Bytes(end_at - kZip64LocatorLength, kZip64LocatorLength);
    if (loc && Fields(*loc).U32(0) == kZip64LocatorSignature) {
      uint64_t at = Fields(*loc).U64(8);
      if (at > size || size - at < kZip64EndLength) return bad();
      auto rec = z.Bytes(at, kZip64EndLength);
      if (!rec) return std::unexpected(rec.error());
      Fields r(*rec);
      if (r.U32(0) != kZip64EndSignature) return bad();
      count = r.U64(32);
      dir_size = r.U64(40);
      dir_at = r.U64(48);
    }
  }
  if (dir_at > end_at || dir_size > end_at - dir_at) return bad();

  std::vector<ZipMember> members;
  std::vector<uint8_t> buf;
  uint64_t at = dir_at;
  uint64_t dir_end = dir_at + dir_size;
  for (uint64_t i = 0; i < count; ++i) {
    if (dir_end - at < kCentralLength) return bad();
    auto head = z.Bytes(at, kCentralLength);
    if (!head) return std::unexpected(head.error());
    Fields h(*head);
    if (h.U32(0) != kCentralSignature) return bad();
    size_t name_len = h.U16(28), extra_len = h.U16(30), comment_len = h.U16(32);
    if (dir_end - at - kCentralLength < name_len + extra_len + comment_len) return bad();
    auto var = z.Bytes(at + kCentralLength, name_len + extra_len);
    if (!var) return std::unexpected(var.error());
    ZipMember m;
    m.name.assign(var->begin(), var->begin() + static_cast<ptrdiff_t>(name_len));
    m.method = h.U16(10);
    m.crc32 = h.U32(16);
    m.compressed_size = h.U32(20);
    m.size = h.U32(24);
    m.local_header_offset = h.U32(42);
    m.regular = Regular(m.name, h.U16(4), h.U32(38));
    // The ZIP64 field holds, in this order, each of the three values whose
    // classic field is all ones.
    Fields x(std::span<const uint8_t>(*var).subspan(name_len));
    for (size_t e = 0; x.Has(e, 4);) {
      uint16_t id = x.U16(e), len = x.U16(e + 2);
      if (!x.Has(e + 4, len)) return bad();
      if (id == kZip64Extra) {
        size_t f = e + 4, f_end = e + 4 + len;
        for (uint64_t* v : {&m.size, &m.compressed_size, &m.local_header_offset}) {
          if (*v != kMax32) continue;
          if (f_end - f < 8) return bad();
          *v = x.U64(f);
          f += 8;
        }
      }
      e += 4 + len;
    }
    members.push_back(std::move(m));
    at += kCentralLength + name_len + extra_len + comment_len;
  }
  if (auto st = CheckLocalHeaders(members, dir_at); !st) return std::unexpected(st.error());
  return members;
}

// What other ZIP readers refuse, refused here too: a local header that
// tells another story than the central directory (another name, method,
// sizes or CRC-32), and members whose bytes overlap each other or the
// directory, which would let a small file stand for many large members.
// Each local header is read once, so the cost follows the file's size.
base::Status ZipReader::Impl::CheckLocalHeaders(const std::vector<ZipMember>& members,
                                                uint64_t dir_at) {
  struct span {
    uint64_t begin, end;
    size_t member;
  };
  std::vector<span> spans;
  spans.reserve(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    const ZipMember& m = members[i];
    const std::string q = base::Quote(m.name);
    if (m.local_header_offset > dir_at || dir_at - m.local_header_offset < kLocalLength) {
      return base::Fail("zip: the local header of " + q + " lies outside the archive's data");
    }
    auto head = Bytes(m.local_header_offset, kLocalLength);
    if (!head) return std::unexpected(head.error());
    Fields h(*head);
    if (h.U32(0) != kLocalSignature) return base::Fail(kNotZip);
    const size_t name_len = h.U16(26), extra_len = h.U16(28);
    const uint64_t data_at = m.local_header_offset + kLocalLength + name_len + extra_len;
    if (data_at > dir_at || dir_at - data_at < m.compressed_size) {
      return base::Fail("zip: the data of " + q + " runs into the central directory");
    }
    auto var = Bytes(m.local_header_offset + kLocalLength, name_len + extra_len);
    if (!var) return std::unexpected(var.error());
    auto mismatch = [&](const char* what) {
      return base::Fail("zip: the local header of " + q + " records another " + what +
                        " than the central directory");
    };
    if (std::string_view(reinterpret_cast<const char*>(var->data()), name_len) != m.name) {
      return mismatch("name");
    }
    if (h.U16(8) != m.method) return mismatch("compression method");
    // With a data descriptor (flag bit 3) the sizes and CRC-32 follow the
    // data and the header holds zeros; the data is checked against the
    // directory's values as it is read.
    if ((h.U16(6) & 0x8) == 0) {
      if (h.U32(14) != m.crc32) return mismatch("CRC-32");
      uint64_t size = h.U32(22), compressed = h.U32(18);
      Fields x(std::span<const uint8_t>(*var).subspan(name_len));
      for (size_t e = 0; x.Has(e, 4);) {
        uint16_t id = x.U16(e), len = x.U16(e + 2);
        if (!x.Has(e + 4, len)) return base::Fail(kNotZip);
        if (id == kZip64Extra) {
          size_t f = e + 4, f_end = e + 4 + len;
          for (uint64_t* v : {&size, &compressed}) {
            if (*v != kMax32) continue;
            if (f_end - f < 8) return base::Fail(kNotZip);
            *v = x.U64(f);
            f += 8;
          }
        }
        e += 4 + len;
      }
      if (size != m.size || compressed != m.compressed_size) return mismatch("size");
    }
    // Deflate never packs more than 1032 bytes into one, and stored data is
    // its own size: a member claiming more would make reading it cost more
    // than the package's size can account for.
    const bool stored = m.method == 0;
    if (stored ? m.size != m.compressed_size
               : m.size / kMaxDeflateRatio > m.compressed_size + 1) {
      return base::Fail("zip: " + q + " claims more bytes than its compressed data can hold");
    }
    spans.push_back({m.local_header_offset, data_at + m.compressed_size, i});
  }
  std::sort(spans.begin(), spans.end(),
            [](const span& a, const span& b) { return a.begin < b.begin; });
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].begin < spans[i - 1].end) {
      return base::Fail("zip: members " + base::Quote(members[spans[i - 1].member].name) +
                        " and " + base::Quote(members[spans[i].member].name) + " overlap");
    }
  }
  return {};
}

base::Status ZipReader::OpenMember(const ZipMember& member) {
  Impl& z = *impl_;
  if (auto st = CloseMember(); !st) return st;
  if (member.method != 0 && member.method != Z_DEFLATED) {
    return base::Fail("zip: unsupported compression algorithm");
  }
  auto head = z.Bytes(member.local_header_offset, kLocalLength);
  if (!head)
    return base::Fail(head.error().Message() == kShort ? base::Error(kNotZip) : head.error());
  Fields h(*head);
  if (h.U32(0) != kLocalSignature) return base::Fail(kNotZip);
  z.data_at = member.local_header_offset + kLocalLength + h.U16(26) + h.U16(28);
  z.member = member;
  z.compressed_left = member.compressed_size;
  z.produced = 0;
  z.crc = crc32(0, nullptr, 0);
  z.ended = false;
  z.end_error.reset();
  if (member.method == Z_DEFLATED) {
    z.zs = z_stream{};
    if (inflateInit2(&z.zs, -MAX_WBITS) != Z_OK) return base::Fail("zip: out of memory");
    z.inflating = true;
    z.input.resize(kBuffer);
  }
  z.open = true;
  return {};
}

base::Result<size_t> ZipReader::Read(std::span<uint8_t> buf) {
  Impl& z = *impl_;
  if (!z.open) return base::Fail("zip: no member open");
  if (z.ended) {
    if (z.end_error) return base::Fail(*z.end_error);
    return size_t{0};
  }
  if (buf.empty()) return size_t{0};
  buf = buf.first(std::min<size_t>(buf.size(), 1u << 30));
  size_t n = 0;
  bool stream_end = false;
  if (!z.inflating) {
    n = static_cast<size_t>(std::min<uint64_t>(buf.size(), z.compressed_left));
    if (auto st = z.ReadExactly(z.data_at, buf.first(n)); !st) return std::unexpected(st.error());
    z.data_at += n;
    z.compressed_left -= n;
    stream_end = z.compressed_left == 0;
  } else {
    z.zs.next_out = buf.data();
    z.zs.avail_out = static_cast<uInt>(buf.size());
    while (z.zs.avail_out == buf.size()) {
      if (z.zs.avail_in == 0) {
        if (z.compressed_left == 0) return base::Fail(kShort);
        size_t want = static_cast<size_t>(std::min<uint64_t>(z.input.size(), z.compressed_left));
        if (auto st = z.ReadExactly(z.data_at, std::span(z.input).first(want)); !st) {
          return std::unexpected(st.error());
        }
        z.data_at += want;
        z.compressed_left -= want;
        z.zs.next_in = z.input.data();
        z.zs.avail_in = static_cast<uInt>(want);
      }
      int rc = inflate(&z.zs, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        stream_end = true;
        break;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) return base::Fail("flate: corrupt input");
    }
    n = buf.size() - z.zs.avail_out;
  }
  z.crc = crc32(z.crc, buf.data(), static_cast<uInt>(n));
  z.produced += n;
  if (z.produced > z.member.size) return base::Fail(kNotZip);
  if (stream_end) {
    // The end: the member must have held what its record says, with the
    // CRC-32 the record gives. The bytes of this read come first.
    z.ended = true;
    if (z.produced != z.member.size) {
      z.end_error = base::Error(kShort);
    } else if (z.crc != z.member.crc32) {
      z.end_error = base::Error("zip: checksum error");
    }
    if (n == 0 && z.end_error) return base::Fail(*z.end_error);
  }
  return n;
}

base::Status ZipReader::CloseMember() {
  impl_->EndInflate();
  impl_->open = false;
  return {};
}

}  // namespace tallyvane::evidence
