/*
 * Reads and writes the baseline as JSON lines. writeBaseline streams a header, the entries that a
 * fill callback adds through baselineWriter, and a closing line into a bufferedOutput inside the
 * atomic writer, hashing every line except the closing one with XXH64. Every reader goes through
 * lineReader, which hands back one line at a time from a fixed buffer. openBaseline decodes the
 * header and returns a baselineReader that streams entries. verifyBaseline rereads the whole file
 * and checks order, count, byte total and sum, while readBaselineTrailer decodes only the last
 * line of the file's tail.
 */
#include "archive/baseline.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/errors.h"
#include "archive/json_fields.h"
#include "archive/paths.h"
#include "base/format.h"
#include "base/json.h"
#include "safeio/atomic.h"

namespace tallyvane::archive {

// One size serves both the output buffer and each read from the file.
constexpr size_t kBufferSize = 256 * 1024;
// No sound line comes near this; a longer one is damage, not a reason to
// read a whole damaged file into memory.
constexpr size_t kMaxLine = 16 * 1024 * 1024;
// A line that begins with these bytes is taken as the closing line, so it is told apart from an
// entry before any JSON parse.
constexpr std::string_view kClosingPrefix = "{\"end\":";

// Output through one 256 KiB buffer.
class bufferedOutput {
 public:
  explicit bufferedOutput(platform::File& f) : f_(f) { buf_.reserve(kBufferSize); }
  // Data that would overflow the buffer first flushes what is held, and data at least a whole
  // buffer long then goes straight to the file instead of being copied. Example: with 200 KiB
  // held, a 100 KiB write flushes the 200 KiB and keeps the 100 KiB; a 300 KiB write flushes and
  // then writes the 300 KiB directly.
  base::Status Write(std::string_view data) {
    if (buf_.size() + data.size() > kBufferSize) {
      if (auto st = Flush(); !st) return st;
      if (data.size() >= kBufferSize) return f_.WriteAll(data);
    }
    buf_.append(data);
    return {};
  }
  base::Status Flush() {
    if (buf_.empty()) return {};
    auto st = f_.WriteAll(std::string_view(buf_));
    // The buffer is cleared whether or not the write succeeded, so the held bytes are never sent
    // twice.
    buf_.clear();
    return st;
  }

 private:
  platform::File& f_;
  std::string buf_;
};

// Input through one 256 KiB buffer, a line at a time.
class lineReader {
 public:
  // buf_ is sized, not just reserved, because each Read fills the vector's whole span.
  explicit lineReader(platform::File f) : f_(std::move(f)), buf_(kBufferSize) {}
  enum Got { kLine, kEnd, kCut, kTooLong };
  // kLine: `line` holds a line and its line feed; kEnd: nothing was left;
  // kCut: the file ended inside `line`.
  base::Result<Got> ReadLine(std::string& line) {
    // Each call starts a fresh line, and a line spans as many buffer refills as it needs; pos_ and
    // len_ mark the unread part of buf_.
    line.clear();
    for (;;) {
      if (pos_ == len_) {
        auto n = f_.Read(buf_);
        if (!n) return std::unexpected(n.error());
        // At end of file the result is kEnd if nothing of this line was read, else kCut with the
        // partial line kept in `line`.
        if (*n == 0) return line.empty() ? kEnd : kCut;
        pos_ = 0;
        len_ = *n;
      }
      const uint8_t* start = buf_.data() + pos_;
      const void* nl = memchr(start, '\n', len_ - pos_);
      // take runs through the line feed if the buffer holds one, else through the rest of the
      // buffer, which the next pass refills.
      size_t take = nl ? static_cast<const uint8_t*>(nl) - start + 1 : len_ - pos_;
      line.append(reinterpret_cast<const char*>(start), take);
      pos_ += take;
      if (nl) return kLine;
      // The limit is checked only after a chunk that had no line feed, so a runaway line is
      // stopped within one buffer of kMaxLine.
      if (line.size() > kMaxLine) return kTooLong;
    }
  }
  // Returns 1 if unread bytes remain in the buffer; otherwise it reads one byte from the file,
  // which gives 0 at its end. verifyBaseline uses this to find anything after the closing line.
  base::Result<size_t> ReadByte() {
    if (pos_ < len_) return 1;
    uint8_t c;
    return f_.Read(std::span<uint8_t>(&c, 1));
  }
  void Close() { (void)f_.Close(); }  // a read-only file loses nothing on a failed close

 private:
  platform::File f_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
};

namespace {

// Matching is by prefix alone, so a line such as {"end":false,... still counts as the closing line
// and is rejected later by DecodeTrailer.
bool IsClosing(std::string_view line) {
  return line.size() > 6 && line.starts_with(kClosingPrefix);
}

// Strips only the single line feed that ReadLine leaves on a complete line.
std::string_view Body(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

std::optional<baselineHeader> DecodeHeader(std::string_view line) {
  auto json = base::ParseJson(Body(line));
  if (!json) return std::nullopt;
  Fields f(*json, "baselineHeader");
  baselineHeader h;
  // Format is cleared before parsing, so a header without the field fails the check below instead
  // of keeping the default of 1.
  h.Format = 0;
  f.Int("tallyvaneArchiveBaseline", h.Format);
  f.Str("folder", h.Folder);
  f.Str("algorithm", h.Algorithm);
  // A source name that ParseBaselineSource does not know leaves f not ok, so the header is
  // refused.
  Named(f, "source", h.Source, ParseBaselineSource, "baselineHeader", "source of a baseline");
  f.Time("created", h.Created);
  f.Int("applied", h.Applied);
  // Any field that failed to decode, or any format other than 1, rejects the whole header.
  if (!f.ok() || h.Format != 1) return std::nullopt;
  return h;
}

std::optional<baselineTrailer> DecodeTrailer(std::string_view line) {
  auto json = base::ParseJson(Body(line));
  if (!json) return std::nullopt;
  Fields f(*json, "baselineTrailer");
  baselineTrailer t;
  f.Bool("end", t.End);
  f.Int("count", t.Count);
  f.Int("bytes", t.Bytes);
  f.Str("sum", t.Sum);
  // A closing line must carry end true; {"end":false,...} is refused here.
  if (!f.ok() || !t.End) return std::nullopt;
  return t;
}

std::optional<Entry> DecodeEntryLine(std::string_view line) {
  auto json = base::ParseJson(Body(line));
  if (!json) return std::nullopt;
  auto e = DecodeEntry(*json);
  if (!e) return std::nullopt;
  return *e;
}

// Built from the writer's totals after fill has run. The closing line goes out through
// bufferedOutput directly, not through line(), so it is left out of the sum it carries.
std::string TrailerJson(const baselineWriter& w) {
  base::JsonWriter j;
  j.BeginObject();
  j.Key("end").Bool(true);
  j.Key("count").Int(w.count());
  j.Key("bytes").Int(w.bytes());
  j.Key("sum").String(w.sum());
  j.EndObject();
  return j.Take() + "\n";
}

// All three readers open through here, so a missing file reaches callers as this open error and
// not as damage.
base::Result<platform::File> OpenForReading(const std::string& path) {
  return platform::OpenRegular(path, /*follow_links=*/false);
}

}  // namespace

void WriteJson(base::JsonWriter& w, const baselineHeader& h) {
  w.BeginObject();
  w.Key("tallyvaneArchiveBaseline").Int(h.Format);
  w.Key("folder").String(h.Folder);
  w.Key("algorithm").String(h.Algorithm);
  w.Key("source").String(Text(h.Source));
  w.Key("created").String(base::FormatRFC3339(h.Created, true));
  w.Key("applied").Int(h.Applied);
  w.EndObject();
}

// The running sum is always XXH64, whatever algorithm the header names; it guards the file's
// bytes, not the entries' own hashes.
baselineWriter::baselineWriter(bufferedOutput& out) : out_(out), hasher_(hash::NewHasher("xxh64")) {}
baselineWriter::~baselineWriter() = default;

// The line feed is hashed together with the record, so the sum covers every byte before the
// closing line.
base::Status baselineWriter::line(const std::string& json) {
  std::string l = json + "\n";
  hasher_->Write(std::string_view(l));
  return out_.Write(l);
}

std::string baselineWriter::sum() const { return hash::formatHash(hasher_->Sum()); }

base::Status baselineWriter::add(const std::string& path, int64_t size, int64_t modTime,
                                 const std::string& hash, const std::string& alg,
                                 const std::string& origin) {
  // Each path must sort strictly after the previous one under comparePaths, so a duplicate path is
  // refused too; the first entry has nothing to follow.
  if (count_ > 0 && comparePaths(last_, path) >= 0) {
    return base::Fail("internal error: baseline entries out of order (" + base::Quote(path) +
                      " after " + base::Quote(last_) + ")");
  }
  if (hash.empty()) {
    return base::Fail("internal error: baseline entry " + base::Quote(path) + " has no hash");
  }
  // last_ and count_ change only after both checks have passed.
  last_ = path;
  ++count_;
  // Sizes of 0 or below add nothing to the byte total; verifyBaseline applies the same rule when
  // it recounts.
  if (size > 0) bytes_ += size;
  return line(CompactJson(Entry{path, size, modTime, hash, alg, origin}));
}

base::Result<baselineInfo> writeBaseline(const std::string& path, baselineHeader header,
                                         const baselineFill& fill) {
  // Format is forced to 1 whatever the caller passed, matching the only format DecodeHeader
  // accepts.
  header.Format = 1;
  baselineInfo info;
  info.Header = header;
  // An error from the header line, from fill, from the closing line or from the final Flush
  // returns out of this callback. The totals are copied into info only after the closing line is
  // queued.
  auto st = safeio::Write(path, 0600, [&](platform::File& file) -> base::Status {
    bufferedOutput out(file);
    baselineWriter w(out);
    if (auto s = w.line(CompactJson(header)); !s) return s;
    if (auto s = fill(w); !s) return s;
    if (auto s = out.Write(TrailerJson(w)); !s) return s;
    info.Count = w.count();
    info.Bytes = w.bytes();
    return out.Flush();
  });
  if (!st) return base::Fail(safeio::NameUnflushed(st.error()));
  return info;
}

baselineReader::baselineReader() = default;
// Destroying a reader closes its file.
baselineReader::~baselineReader() { close(); }
baselineReader::baselineReader(baselineReader&&) noexcept = default;
baselineReader& baselineReader::operator=(baselineReader&&) noexcept = default;

base::Result<baselineReader> openBaseline(const std::string& path) {
  auto file = OpenForReading(path);
  if (!file) return std::unexpected(file.error());
  baselineReader r;
  r.in_ = std::make_unique<lineReader>(std::move(*file));
  std::string line;
  auto got = r.in_->ReadLine(line);
  // An empty file, a first line without its line feed, or an overlong first line all give this
  // error.
  if (!got || *got != lineReader::kLine) return base::Fail(damaged("the first line is missing"));
  auto header = DecodeHeader(line);
  if (!header) return base::Fail(damaged("it is not a Tallyvane archive baseline"));
  r.header_ = *header;
  return r;
}

base::Result<const Entry*> baselineReader::peek() {
  // Once an entry is held or reading has stopped, peek repeats its last answer: the held entry,
  // nullptr after the closing line, or the saved error. This is why peek does not consume and why
  // the first error is sticky.
  if (cur_ || done_) {
    if (err_) return base::Fail(*err_);
    return cur_ ? &*cur_ : nullptr;
  }
  std::string line;
  // A reader without a file, after close or a move, reads as if the file had ended, which gives
  // the missing-closing-line error.
  auto got = in_ ? in_->ReadLine(line) : base::Result<lineReader::Got>(lineReader::kEnd);
  // done_ is set before the outcome is known and cleared only when an entry decodes, so every
  // other outcome ends the stream.
  done_ = true;
  if (got && *got == lineReader::kTooLong) {
    err_ = damaged("a line cannot be read");
  } else if (!got || *got != lineReader::kLine) {
    err_ = damaged("it ends without its closing line");
  } else if (IsClosing(line)) {
    return nullptr;
  } else if (auto e = DecodeEntryLine(line)) {
    cur_ = std::move(*e);
    done_ = false;
    return &*cur_;
  } else {
    err_ = damaged("a line cannot be read");
  }
  return base::Fail(*err_);
}

// Dropping the held entry lets the next peek read a new line.
void baselineReader::next() { cur_.reset(); }

void baselineReader::close() {
  if (in_) in_->Close();
  in_.reset();
}

base::Result<baselineInfo> verifyBaseline(const std::string& path) {
  auto file = OpenForReading(path);
  if (!file) return std::unexpected(file.error());
  lineReader in(std::move(*file));
  auto hasher = hash::NewHasher("xxh64");
  baselineInfo info;
  std::string line, last;
  int64_t lineNo = 0;
  for (;;) {
    auto got = in.ReadLine(line);
    if (!got) return std::unexpected(got.error());
    ++lineNo;
    // Any ending before the closing line is "cut short", including a closing line that lacks its
    // line feed and an empty file on its first read.
    if (*got == lineReader::kEnd || *got == lineReader::kCut) {
      return base::Fail(damaged("it is cut short"));
    }
    if (lineNo == 1) {
      // Apart from kLine, only kTooLong reaches this point, and it fails as a header.
      auto header = *got == lineReader::kLine ? DecodeHeader(line) : std::nullopt;
      if (!header) return base::Fail(damaged("it is not a Tallyvane archive baseline"));
      info.Header = *header;
      // The header line, line feed included, starts the sum exactly as baselineWriter::line did
      // when writing.
      hasher->Write(std::string_view(line));
      continue;
    }
    if (*got == lineReader::kLine && IsClosing(line)) {
      auto t = DecodeTrailer(line);
      if (!t) return base::Fail(damaged("its closing line cannot be read"));
      // The sum is compared as an exact string, so an upper-case sum counts as a mismatch.
      if (t->Count != info.Count || t->Bytes != info.Bytes ||
          t->Sum != hash::formatHash(hasher->Sum())) {
        return base::Fail(damaged("its checksum does not match its contents"));
      }
      // Any further byte, buffered or not, is data after the closing line; a single extra line
      // feed counts.
      auto more = in.ReadByte();
      if (!more) return std::unexpected(more.error());
      if (*more != 0) return base::Fail(damaged("there is data after its closing line"));
      return info;
    }
    // An overlong line is neither decoded nor hashed, and it fails as an unreadable line.
    auto e = *got == lineReader::kLine ? DecodeEntryLine(line) : std::nullopt;
    if (*got == lineReader::kLine) hasher->Write(std::string_view(line));
    if (!e || e->Path.empty() || e->Hash.empty()) {
      return base::Fail(damaged("line " + std::to_string(info.Count + 2) + " cannot be read"));
    }
    // This is the same strict order the writer enforces, so duplicate paths fail as well.
    if (info.Count > 0 && comparePaths(last, e->Path) >= 0) {
      return base::Fail(damaged("its entries are out of order"));
    }
    last = std::move(e->Path);
    ++info.Count;
    if (e->Size > 0) info.Bytes += e->Size;
  }
}

base::Result<baselineTrailer> readBaselineTrailer(const std::string& path) {
  auto file = OpenForReading(path);
  if (!file) return std::unexpected(file.error());
  auto st = file->Stat();
  if (!st) return std::unexpected(st.error());
  // At most the last 4096 bytes are read; a shorter file is read whole from offset 0.
  int64_t length = std::min<int64_t>(4096, st->size);
  std::string tail(static_cast<size_t>(length), '\0');
  size_t have = 0;
  while (have < tail.size()) {
    // Positional reads continue at size - length + have until the window is full or a read returns
    // 0.
    auto n = file->ReadFullAt(
        std::span<uint8_t>(reinterpret_cast<uint8_t*>(tail.data()) + have, tail.size() - have),
        st->size - length + static_cast<int64_t>(have));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    have += *n;
  }
  tail.resize(have);
  while (!tail.empty() && tail.back() == '\n') tail.pop_back();
  size_t nl = tail.rfind('\n');
  // With no line feed left in the window, the whole window is taken as the last line.
  std::string_view last = nl == std::string::npos ? std::string_view(tail)
                                                  : std::string_view(tail).substr(nl + 1);
  auto t = DecodeTrailer(last);
  if (!t) return base::Fail(damaged("its closing line cannot be read"));
  return *t;
}

}  // namespace tallyvane::archive
