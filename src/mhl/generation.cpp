/*
 * Produces the exact text of a generation file and of a chain file, line by line, in one fixed
 * order. MarshalInto writes creator info, then process info with the root hash and ignore
 * patterns, then the file and folder blocks, then the references. marshal runs it into one string
 * reserved from EstimatedSize, while marshalTo passes a spill callback that hands the text on
 * after each entry. File blocks are appended directly and reuse cached date texts through
 * dateTexts; the other parts use fmt::format. Paths, values and creator texts are escaped through
 * AppendEscaped, which esc wraps.
 */
#include "mhl/generation.h"

#include <algorithm>
#include <array>
#include <chrono>

#include <fmt/format.h>

#include "base/file_time.h"
#include "mhl/text.h"

namespace tallyvane::mhl {
namespace {

namespace chr = std::chrono;
using namespace std::string_view_literals;

// The date and time of the second last asked for, kept: a card's files were
// mostly written, and are hashed, within a few seconds of each other.
class secondText {
 public:
  // An empty text_ forces formatting on the first call, so the initial sec_ of 0 is never taken as
  // a cached second.
  void Append(std::string& out, int64_t sec) {
    if (!text_.empty() && sec == sec_) {
      out += text_;
      return;
    }
    text_.clear();
    base::AppendDateTimeUTC(text_, sec);
    sec_ = sec;
    out += text_;
  }

 private:
  int64_t sec_ = 0;
  std::string text_;
};

// isoMicro appended to `out`.
void AppendIsoMicro(std::string& out, SysTime t, secondText* seconds = nullptr) {
  // Flooring both ways keeps the fraction between 0 and 999999, also before the epoch. The
  // fraction is cut rather than rounded, so .9999999 gives .999999 and never carries into the next
  // second.
  auto micros = static_cast<unsigned>(
      (chr::floor<chr::microseconds>(t) - chr::floor<chr::seconds>(t)).count());
  const int64_t sec = chr::floor<chr::seconds>(t).time_since_epoch().count();
  if (seconds) {
    seconds->Append(out, sec);
  } else {
    base::AppendDateTimeUTC(out, sec);
  }
  // Digits overwrite the six zeros from the last one backward. For example, 1234 µs writes 4, 3,
  // 2, 1, 0, 0 into positions 6 to 1 and leaves ".001234+00:00".
  char fraction[] = ".000000+00:00";
  for (char* at = fraction + 7; at != fraction + 1; micros /= 10) *--at = '0' + micros % 10;
  out.append(fraction, sizeof fraction - 1);
}

void Line(std::string& out, std::string_view text) {
  out += text;
  out += '\n';
}

// Appends the escaped text (see esc).
void AppendEscaped(std::string& out, std::string_view text);

// A 24-byte buffer holds any int64_t in decimal (at most 20 characters with the sign), so
// format_to_n never truncates here.
void AppendDecimal(std::string& out, int64_t value) {
  char digits[24];
  auto written = fmt::format_to_n(digits, sizeof digits, "{}", value);
  out.append(digits, written.size);
}

// Written by appending, without a formatted temporary per line: a
// generation holds one block for every file of the card.
// The texts of the last modification and hash dates written.
struct dateTexts {
  secondText modified;
  secondText hashed;
};

// The size attribute is written only for sizes above zero, and the modification date only in whole
// seconds. Hash values are sorted by format name, and the sort is stable, so two values of one
// format keep their record order; for example, xxh64, md5, c4 come out as c4, md5, xxh64. A single
// value skips the sort.
void FileBlock(std::string& out, const fileRecord& f, dateTexts& dates) {
  out += "    <hash>\n      <path"sv;
  if (f.Size > 0) {
    out += " size=\""sv;
    AppendDecimal(out, f.Size);
    out += '"';
  }
  if (f.ModTime) {
    out += " lastmodificationdate=\""sv;
    dates.modified.Append(out, f.ModTime->sec);
    out += "+00:00\""sv;
  }
  out += '>';
  AppendEscaped(out, f.Path);
  out += "</path>\n"sv;
  auto line = [&](const hashValue& v) {
    const std::string& name = v.Format.str();
    out += "      <"sv;
    out += name;
    out += " action=\""sv;
    out += v.Action;
    out += "\" hashdate=\""sv;
    AppendIsoMicro(out, v.Date, &dates.hashed);
    out += "\">"sv;
    AppendEscaped(out, v.Value);
    out += "</"sv;
    out += name;
    out += ">\n"sv;
  };
  if (f.Hashes.size() == 1) {
    line(f.Hashes.front());
  } else {
    std::vector<const hashValue*> values;
    for (const hashValue& v : f.Hashes) values.push_back(&v);
    std::stable_sort(values.begin(), values.end(),
                     [](const hashValue* a, const hashValue* b) { return a->Format < b->Format; });
    for (const hashValue* v : values) line(*v);
  }
  out += "    </hash>\n"sv;
}

void DirBlock(std::string& out, const dirRecord& d) {
  Line(out, "    <directoryhash>");
  Line(out, fmt::format("      <path lastmodificationdate=\"{}\">{}</path>", isoSeconds(d.ModTime),
                        esc(d.Path)));
  writeDirHashes(out, "      ", dirFormats(d), d);
  Line(out, "    </directoryhash>");
}

}  // namespace

std::string isoSeconds(FileTime t) { return base::FormatDateTimeUTC(t.sec) + "+00:00"; }

std::string isoMicro(SysTime t) {
  std::string out;
  AppendIsoMicro(out, t);
  return out;
}

namespace {

// Bytes written as they are: printable ASCII other than the five XML
// specials.
constexpr auto kPlain = [] {
  // Only bytes 0x20 to 0x7F can be plain. Bytes from 0x80 up go through UTF-8 decoding, and
  // controls below 0x20 go through the escape or replacement cases.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c)
    plain[c] = c != '"' && c != '\'' && c != '&' && c != '<' && c != '>';
  return plain;
}();
bool Plain(unsigned char c) { return kPlain[c]; }

// Copies each run of plain bytes with one append, then decodes one UTF-8 character where the run
// stops. Specials, tab, LF and CR become references, characters XML 1.0 forbids and undecodable
// bytes become U+FFFD, and any other character is copied as its raw bytes.
void AppendEscaped(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t plain = i;
    while (plain < text.size() && Plain(static_cast<unsigned char>(text[plain]))) ++plain;
    out.append(text.data() + i, plain - i);
    i = plain;
    if (i == text.size()) break;
    auto [rune, length] = base::DecodeRune(text, i);
    // U+FFFD with length 1 marks a byte that is not UTF-8. A real U+FFFD spans three bytes and is
    // copied unchanged.
    bool invalid = rune == U'\uFFFD' && length == 1;
    std::string_view raw = text.substr(i, length);
    i += length;
    switch (rune) {
      case U'"':
        out += "&#34;";
        // continue moves the outer loop on to the next run; the break below leaves only the
        // switch.
        continue;
      case U'\'':
        out += "&#39;";
        continue;
      case U'&':
        out += "&amp;";
        continue;
      case U'<':
        out += "&lt;";
        continue;
      case U'>':
        out += "&gt;";
        continue;
      case U'\t':
        out += "&#x9;";
        continue;
      case U'\n':
        out += "&#xA;";
        continue;
      case U'\r':
        out += "&#xD;";
        continue;
      default:
        break;
    }
    if (invalid || !isXmlChar(rune)) {
      out += "\uFFFD";
    } else {
      out += raw;
    }
  }
}

}  // namespace

std::string esc(std::string_view text) {
  std::string out;
  // Every input byte yields at least one output byte, so the input size is a lower bound on the
  // result.
  out.reserve(text.size());
  AppendEscaped(out, text);
  return out;
}

// Formats come only from Content, so a value held in Structure alone is not written.
std::vector<Format> dirFormats(const dirRecord& d) {
  std::vector<Format> formats;
  for (const auto& [format, value] : d.Content) formats.push_back(format);
  return formats;  // the map keeps them in byte order of their names
}

void writeDirHashes(std::string& out, std::string_view indent, const std::vector<Format>& formats,
                    const dirRecord& d) {
  std::string date = isoMicro(d.Date);
  auto values = [&](const std::map<Format, std::string>& m) {
    for (const Format& f : formats) {
      auto it = m.find(f);
      // A format missing from the map still gets an empty element, so content and structure list
      // the same formats.
      std::string value = it == m.end() ? "" : esc(it->second);
      Line(out,
           fmt::format("{}  <{} hashdate=\"{}\">{}</{}>", indent, f.str(), date, value, f.str()));
    }
  };
  Line(out, fmt::format("{}<content>", indent));
  values(d.Content);
  Line(out, fmt::format("{}</content>", indent));
  Line(out, fmt::format("{}<structure>", indent));
  values(d.Structure);
  Line(out, fmt::format("{}</structure>", indent));
}

namespace {

// About the length of the generation's text: reserved up front, the text is
// written once instead of being copied at every doubling, each copy onto
// pages never touched before.
size_t EstimatedSize(const generation& g) {
  // Worked example: one file with a 20-byte path and one xxh64 value of 16 characters with action
  // "original" gives 4096 + 148 + 130 = 4374, plus an eighth (546), for 4920.
  size_t size = 4096;
  for (const fileRecord& f : g.Files) {
    size += 128 + f.Path.size();
    for (const hashValue& v : f.Hashes) {
      size += 96 + 2 * v.Format.str().size() + v.Action.size() + v.Value.size();
    }
  }
  for (const dirRecord& d : g.Dirs) {
    size += 256 + d.Path.size() + 2 * d.Content.size() * 128;
  }
  return size + size / 8;
}

// Writes the generation's text into `out`, calling `spill` (when given)
// after each entry so that it may hand the text on; its error ends the
// writing.
base::Status MarshalInto(const generation& g, std::string& out,
                         const std::function<base::Status()>& spill) {
  auto spilled = [&]() -> base::Status { return spill ? spill() : base::Status(); };
  Line(out, R"(<?xml version="1.0" encoding="UTF-8"?>)");
  Line(out, fmt::format(R"(<hashlist version="2.0" xmlns="{}">)", kHashListNamespace));
  Line(out, "  <creatorinfo>");
  Line(out, fmt::format("    <creationdate>{}</creationdate>", isoSeconds(g.Created)));
  Line(out, fmt::format("    <hostname>{}</hostname>", esc(g.HostName)));
  Line(out, fmt::format(R"(    <tool version="{}">{}</tool>)", esc(g.Version), esc(g.Tool)));
  if (!g.Author.empty()) Line(out, fmt::format("    <author>{}</author>", esc(g.Author)));
  if (!g.Location.empty()) Line(out, fmt::format("    <location>{}</location>", esc(g.Location)));
  if (!g.Comment.empty()) Line(out, fmt::format("    <comment>{}</comment>", esc(g.Comment)));
  Line(out, "  </creatorinfo>");
  Line(out, "  <processinfo>");
  Line(out, fmt::format("    <process>{}</process>", esc(g.Process)));
  // The root hash is written only when the root has content values; a root with only structure
  // values is left out.
  if (g.Root && !g.Root->Content.empty()) {
    Line(out, "    <roothash>");
    writeDirHashes(out, "      ", dirFormats(*g.Root), *g.Root);
    Line(out, "    </roothash>");
  }
  // The schema wants at least one pattern inside <ignore>, so an empty list
  // leaves the element out rather than writing an invalid empty pair.
  if (!g.Ignore.empty()) {
    Line(out, "    <ignore>");
    for (const std::string& p : g.Ignore) {
      Line(out, fmt::format("      <pattern>{}</pattern>", esc(p)));
    }
    Line(out, "    </ignore>");
  }
  Line(out, "  </processinfo>");
  // The hashes element is opened only if at least one block will go inside it.
  bool dirsWithContent = std::any_of(g.Dirs.begin(), g.Dirs.end(),
                                     [](const dirRecord& d) { return !d.Content.empty(); });
  if (!g.Files.empty() || dirsWithContent) {
    Line(out, "  <hashes>");
    dateTexts dates;
    for (const fileRecord& f : g.Files) {
      FileBlock(out, f, dates);
      // Spill runs after every file and every folder, including folders skipped for having no
      // content. Its first error ends the document unfinished.
      if (auto st = spilled(); !st) return st;
    }
    for (const dirRecord& d : g.Dirs) {
      if (!d.Content.empty()) DirBlock(out, d);
      if (auto st = spilled(); !st) return st;
    }
    Line(out, "  </hashes>");
  }
  if (!g.Refs.empty()) {
    Line(out, "  <references>");
    for (const hashListRef& r : g.Refs) {
      Line(out, "    <hashlistreference>");
      Line(out, fmt::format("      <path>{}</path>", esc(r.Path)));
      Line(out, fmt::format("      <c4>{}</c4>", esc(r.C4)));
      Line(out, "    </hashlistreference>");
    }
    Line(out, "  </references>");
  }
  Line(out, "</hashlist>");
  return {};
}

}  // namespace

std::string marshal(const generation& g) {
  std::string out;
  out.reserve(EstimatedSize(g));
  (void)MarshalInto(g, out, nullptr);  // appending to a string cannot fail
  return out;
}

base::Status marshalTo(const generation& g, size_t piece,
                       const std::function<base::Status(std::string_view)>& emit) {
  std::string out;
  // Text is handed on only once an entry has taken the buffer to piece bytes or more, so a piece
  // can run over by up to one entry; the extra quarter of capacity covers that.
  out.reserve(piece + piece / 4);
  auto spill = [&]() -> base::Status {
    if (out.size() < piece) return {};
    auto st = emit(out);
    out.clear();
    return st;
  };
  if (auto st = MarshalInto(g, out, spill); !st) return st;
  // Whatever follows the last spill, closing tags and references included, goes out in this final
  // emit. When piece exceeds the whole text, this is the only emit.
  return out.empty() ? base::Status() : emit(out);
}

std::string marshalChain(const std::vector<chainEntry>& entries) {
  std::string out;
  Line(out, R"(<?xml version="1.0" encoding="UTF-8"?>)");
  Line(out, fmt::format(R"(<ascmhldirectory xmlns="{}">)", kChainNamespace));
  for (const chainEntry& e : entries) {
    // Sequence numbers are written as plain decimal, and entries are neither sorted nor checked.
    Line(out, fmt::format(R"(  <hashlist sequencenr="{}">)", e.Sequence));
    Line(out, fmt::format("    <path>{}</path>", esc(e.Path)));
    Line(out, fmt::format("    <c4>{}</c4>", esc(e.C4)));
    Line(out, "  </hashlist>");
  }
  Line(out, "</ascmhldirectory>");
  return out;
}

}  // namespace tallyvane::mhl
