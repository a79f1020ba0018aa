#include "mhl/generation.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "base/file_time.h"
#include "mhl/text.h"

namespace tallyvane::mhl {
namespace {

namespace chr = std::chrono;

std::string DateTime(SysTime t) {
  return base::FormatDateTimeUTC(chr::floor<chr::seconds>(t).time_since_epoch().count());
}

void Line(std::string& out, std::string_view text) {
  out += text;
  out += '\n';
}

void FileBlock(std::string& out, const fileRecord& f) {
  Line(out, "    <hash>");
  std::string path = "      <path";
  if (f.Size > 0) path += fmt::format(" size=\"{}\"", f.Size);
  if (f.ModTime) path += fmt::format(" lastmodificationdate=\"{}\"", isoSeconds(*f.ModTime));
  path += fmt::format(">{}</path>", esc(f.Path));
  Line(out, path);
  std::vector<const hashValue*> values;
  for (const hashValue& v : f.Hashes) values.push_back(&v);
  std::stable_sort(values.begin(), values.end(),
                   [](const hashValue* a, const hashValue* b) { return a->Format < b->Format; });
  for (const hashValue* v : values) {
    const std::string& name = v->Format.str();
    Line(out, fmt::format("      <{} action=\"{}\" hashdate=\"{}\">{}</{}>", name, v->Action,
                          isoMicro(v->Date), esc(v->Value), name));
  }
  Line(out, "    </hash>");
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
  auto micros = chr::floor<chr::microseconds>(t) - chr::floor<chr::seconds>(t);
  return fmt::format("{}.{:06d}+00:00", DateTime(t), micros.count());
}

std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto [rune, length] = base::DecodeRune(text, i);
    bool invalid = rune == U'\uFFFD' && length == 1;
    std::string_view raw = text.substr(i, length);
    i += length;
    switch (rune) {
      case U'"':
        out += "&#34;";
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
  return out;
}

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

std::string marshal(const generation& g) {
  std::string out;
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
  bool dirsWithContent = std::any_of(g.Dirs.begin(), g.Dirs.end(),
                                     [](const dirRecord& d) { return !d.Content.empty(); });
  if (!g.Files.empty() || dirsWithContent) {
    Line(out, "  <hashes>");
    for (const fileRecord& f : g.Files) FileBlock(out, f);
    for (const dirRecord& d : g.Dirs) {
      if (!d.Content.empty()) DirBlock(out, d);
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
  return out;
}

std::string marshalChain(const std::vector<chainEntry>& entries) {
  std::string out;
  Line(out, R"(<?xml version="1.0" encoding="UTF-8"?>)");
  Line(out, fmt::format(R"(<ascmhldirectory xmlns="{}">)", kChainNamespace));
  for (const chainEntry& e : entries) {
    Line(out, fmt::format(R"(  <hashlist sequencenr="{}">)", e.Sequence));
    Line(out, fmt::format("    <path>{}</path>", esc(e.Path)));
    Line(out, fmt::format("    <c4>{}</c4>", esc(e.C4)));
    Line(out, "  </hashlist>");
  }
  Line(out, "</ascmhldirectory>");
  return out;
}

}  // namespace tallyvane::mhl
