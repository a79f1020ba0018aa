// Reading generation files and chain files into plain records, by the local
// names of elements and attributes. Only UTF-8 XML 1.0 is accepted; document
// type declarations are skipped, never expanded, and nothing external is
// ever fetched.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "mhl/format.h"

namespace tallyvane::mhl {

// One hash value element: its local name names the format.
struct xmlValue {
  std::string XMLName;
  std::string Action;
  std::string HashDate;
  std::string Value;
};

struct xmlPath {
  std::string Size;
  std::string LastMod;
  std::string Value;
};

struct xmlFileHash {
  xmlPath Path;
  std::string PreviousPath;
  bool HasMetadata = false;  // its content is not used
  std::vector<xmlValue> Values;
};

struct xmlHashContainer {
  std::vector<xmlValue> Values;
};

struct xmlDirHash {
  xmlPath Path;
  xmlHashContainer Content;
  xmlHashContainer Structure;
  std::string PreviousPath;
};

struct xmlRootHash {
  xmlHashContainer Content;
  xmlHashContainer Structure;
};

struct xmlReference {
  std::string Path;
  std::string C4;
};

struct xmlCreator {
  std::string CreationDate;
  std::string HostName;
  std::string Tool;
  std::string Comment;
};

struct xmlProcess {
  std::string Process;
  std::optional<xmlRootHash> RootHash;
  std::vector<std::string> IgnorePatterns;
};

struct xmlHashList {
  std::string Version;
  xmlCreator Creator;
  xmlProcess Process;
  std::vector<xmlFileHash> Files;
  std::vector<xmlDirHash> Dirs;
  std::vector<xmlReference> References;
};

struct xmlChainList {
  std::string Sequence;  // as written; users turn it into a number
  std::string Path;
  std::string C4;
};

struct xmlChain {
  std::vector<xmlChainList> Lists;
};

// A generation file. Fails with "not a readable ASC MHL file: ..." or
// "unsupported ASC MHL version %q" (versions 2.x pass).
[[nodiscard]] base::Result<xmlHashList> parseHashList(std::string_view bytes);
// A chain file. Fails with "cannot read ascmhl_chain.xml: ...".
[[nodiscard]] base::Result<xmlChain> parseChain(std::string_view bytes);

// The values of a content or structure element: element names that are
// exactly a format's name, the first of each format, trimmed.
std::map<Format, std::string> dirValues(const std::vector<xmlValue>& values);

// Any element of a document read with the same rules, by local names: used
// where the root element is not known in advance (MHL 1.1 lists, the version
// of a stand-alone file).
struct xmlElement {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Attrs;
  std::string Text;  // character data directly inside the element
  std::vector<xmlElement> Children;

  xmlElement() = default;
  xmlElement(xmlElement&&) = default;
  xmlElement& operator=(xmlElement&&) = default;
  xmlElement(const xmlElement&) = default;
  xmlElement& operator=(const xmlElement&) = default;
  // Takes the tree apart without recursion: a document nested hundreds of
  // thousands of levels deep must not exhaust the stack on its way out.
  ~xmlElement();

  std::string_view Attr(std::string_view local) const;
};
[[nodiscard]] base::Result<xmlElement> parseXMLDocument(std::string_view bytes);

}  // namespace tallyvane::mhl
