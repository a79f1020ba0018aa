// The records of one generation to be written and the exact text written for
// a generation file and for a history's chain file. The bytes are the
// identity of a generation (chains record their C4), so they are produced
// line by line rather than by a general XML serialiser.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file_time.h"
#include "base/format.h"
#include "mhl/format.h"

namespace tallyvane::mhl {

using base::FileTime;
using base::SysTime;

inline constexpr std::string_view kHistoryFolder = "ascmhl";
inline constexpr std::string_view kChainFile = "ascmhl_chain.xml";
inline constexpr std::string_view kHashListNamespace = "urn:ASC:MHL:v2.0";
inline constexpr std::string_view kChainNamespace = "urn:ASC:MHL:DIRECTORY:v2.0";

// One recorded hash of a file.
struct hashValue {
  mhl::Format Format;
  std::string Value;   // in the format's recorded form
  std::string Action;  // "original", "verified" or "failed"
  SysTime Date;        // when the value was established
};

// One file entry; paths are relative to the history's folder with "/".
struct fileRecord {
  std::string Path;
  int64_t Size = 0;
  std::optional<FileTime> ModTime;  // none: no modification date is written
  std::vector<hashValue> Hashes;
};

// One folder entry ("." for the history's own folder).
struct dirRecord {
  std::string Path;
  FileTime ModTime;
  std::map<Format, std::string> Content;
  std::map<Format, std::string> Structure;
  SysTime Date;  // the hash date of all its values
};

// A reference to a new generation of a nested history: its path relative to
// the referencing history's folder (sub/ascmhl/NAME) and its C4.
struct hashListRef {
  std::string Path;
  std::string C4;
};

// One generation to write.
struct generation {
  SysTime Created;
  std::string HostName;
  std::string Tool;
  std::string Version;
  std::string Author;    // written only when not empty
  std::string Location;  // written only when not empty
  std::string Comment;   // written only when not empty
  std::string Process;   // "in-place" or "transfer"
  std::vector<std::string> Ignore;
  std::optional<dirRecord> Root;
  std::vector<fileRecord> Files;
  std::vector<dirRecord> Dirs;
  std::vector<hashListRef> Refs;
};

// One line of a chain: the generation file's name inside "ascmhl".
struct chainEntry {
  int64_t Sequence = 0;
  std::string Path;
  std::string C4;
};

// The generation file's text (UTF-8, LF line ends, no byte-order mark).
std::string marshal(const generation& g);
// The same text handed to `emit` in order, in pieces of about `piece` bytes
// as it is produced, so that a generation of many files is never held
// whole. An error from `emit` ends the writing and is returned.
[[nodiscard]] base::Status marshalTo(const generation& g, size_t piece,
                                     const std::function<base::Status(std::string_view)>& emit);
// The chain file's text, entries in the order given.
std::string marshalChain(const std::vector<chainEntry>& entries);

// UTC with whole seconds: 2025-03-14T09:30:15+00:00; any year a file can
// carry (a modification date), not only those a SysTime holds.
std::string isoSeconds(FileTime t);
// UTC with six digits of microseconds, cut: 2025-03-14T09:30:15.123456+00:00.
std::string isoMicro(SysTime t);
// Escapes the markup characters, tab, LF and CR as references, and turns
// characters outside XML 1.0 and bytes that are not UTF-8 into U+FFFD.
std::string esc(std::string_view text);

// The formats a folder record writes: those of its content, by name.
std::vector<Format> dirFormats(const dirRecord& d);
// The content and structure block of a folder record at `indent`.
void writeDirHashes(std::string& out, std::string_view indent, const std::vector<Format>& formats,
                    const dirRecord& d);

}  // namespace tallyvane::mhl
