/*
 * Parses ASC MHL XML with pugixml under stricter checks of its own. Document::Load first scans the
 * raw bytes for valid UTF-8 and legal XML characters. It then parses without entity decoding,
 * checks the XML declaration, and checks every entity or character reference. It also requires
 * exactly one root element with the expected local name. The readers match names by local part
 * with any prefix dropped, and decode text and attributes through Unescape. From these they build
 * either the typed hash-list and chain structures or a generic xmlElement tree. Syntax errors
 * carry a line number counted from the byte offset where they were found.
 */
#include "mhl/parse.h"

#include <fmt/format.h>

#include <algorithm>
#include <pugixml.hpp>

#include "base/format.h"
#include "mhl/generation.h"
#include "mhl/text.h"

namespace tallyvane::mhl {
namespace {

// Text and attribute entities are decoded by us (pugixml would leave an
// unknown reference in place), so every reference is checked.
constexpr unsigned kParseFlags = pugi::parse_cdata | pugi::parse_eol | pugi::parse_wconv_attribute |
                                 pugi::parse_declaration | pugi::parse_ws_pcdata;

// Drops a namespace prefix: "ns:hash" gives "hash", and a name without a colon is returned whole.
std::string_view Local(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The value of one character reference body ("#65", "#x41"), or 0.
char32_t CharRef(std::string_view ref) {
  // Only a lower-case "#x" marks hexadecimal; "#X41" is read as decimal digits, meets the 'X', and
  // is rejected.
  bool hex = ref.starts_with("#x");
  std::string_view digits = ref.substr(hex ? 2 : 1);
  // At most eight digits keeps the value within uint32_t in both bases. Since 0 also signals
  // failure, a reference to code 0 is never accepted.
  if (digits.empty() || digits.size() > 8) return 0;
  uint32_t value = 0;
  for (char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return 0;
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
  }
  return isXmlChar(value) ? value : 0;
}

// Decodes the five predefined entities and character references; anything
// else is an error naming the reference.
base::Result<std::string> Unescape(std::string_view raw) {
  // Copies bytes until a '&', then takes the text up to the next ';' and tries the named entities,
  // then a character reference. For example, "a&amp;b" gives "a&b" and "&#x41;" gives "A".
  // "&nbsp;" fails with "invalid character entity &nbsp;". Without any later ';', up to 12 bytes
  // from the '&' are shown in the error.
  std::string out;
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] != '&') {
      out += raw[i++];
      continue;
    }
    size_t semi = raw.find(';', i);
    std::string_view ref =
        raw.substr(i + 1, semi == std::string_view::npos ? std::string_view::npos : semi - i - 1);
    static const std::pair<std::string_view, char> kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    bool done = false;
    if (semi != std::string_view::npos) {
      for (auto [name, c] : kNamed) {
        if (ref == name) {
          out += c;
          done = true;
        }
      }
      if (!done && ref.starts_with('#')) {
        if (char32_t r = CharRef(ref)) {
          base::AppendRune(out, r);
          done = true;
        }
      }
    }
    if (!done) {
      std::string shown(raw.substr(i, semi == std::string_view::npos ? 12 : semi - i + 1));
      return base::Fail(fmt::format("invalid character entity {}", shown));
    }
    // This is reached only when a reference was decoded, so `semi` is a real position and `i`
    // moves past the ';'.
    i = semi + 1;
  }
  return out;
}

// Wraps one parse. The byte view is kept because ScanCharacters and Line read the raw bytes, so
// the caller's buffer must outlive the Document.
class Document {
 public:
  explicit Document(std::string_view bytes) : bytes_(bytes) {}

  // Parses and checks the whole document; the root element must be `root`.
  base::Result<pugi::xml_node> Load(std::string_view root) {
    // Characters are checked before pugixml sees the bytes, so malformed UTF-8 or a forbidden code
    // point is reported with its own message and line.
    if (auto s = ScanCharacters(); !s) return std::unexpected(s.error());
    pugi::xml_parse_result parsed =
        doc_.load_buffer(bytes_.data(), bytes_.size(), kParseFlags, pugi::encoding_utf8);
    if (!parsed) return SyntaxError(parsed.offset, parsed.description());
    if (auto s = CheckDeclaration(); !s) return std::unexpected(s.error());
    if (auto s = CheckReferences(); !s) return std::unexpected(s.error());
    pugi::xml_node element;
    // At the top level, exactly one element is allowed; text is allowed only when blank, such as
    // the newline after the root.
    for (pugi::xml_node n : doc_.children()) {
      if (n.type() == pugi::node_element) {
        if (element) return SyntaxError(n.offset_debug(), "more than one root element");
        element = n;
      } else if ((n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) &&
                 !base::TrimSpace(n.value()).empty()) {
        return SyntaxError(n.offset_debug(), "character data outside the root element");
      }
    }
    if (!element) return SyntaxError(static_cast<ptrdiff_t>(bytes_.size()), "no root element");
    // An empty `root` accepts any root element, as parseXMLDocument needs.
    if (!root.empty() && Local(element.name()) != root) {
      return base::Fail(
          fmt::format("expected element type <{}> but have <{}>", root, Local(element.name())));
    }
    return element;
  }

 private:
  size_t Line(ptrdiff_t offset) const {
    size_t end = offset < 0 ? 0 : std::min(static_cast<size_t>(offset), bytes_.size());
    return 1 + static_cast<size_t>(std::count(bytes_.begin(), bytes_.begin() + end, '\n'));
  }

  std::unexpected<base::Error> SyntaxError(ptrdiff_t offset, std::string_view what) const {
    return base::Fail(fmt::format("XML syntax error on line {}: {}", Line(offset), what));
  }

  base::Status ScanCharacters() const {
    for (size_t i = 0; i < bytes_.size();) {
      auto [rune, length] = base::DecodeRune(bytes_, i);
      // U+FFFD with length 1 marks a byte that could not be decoded; a genuine U+FFFD takes three
      // bytes in UTF-8 and is not rejected here.
      if (rune == U'\uFFFD' && length == 1) {
        return SyntaxError(static_cast<ptrdiff_t>(i), "invalid UTF-8");
      }
      if (!isXmlChar(rune)) {
        return SyntaxError(static_cast<ptrdiff_t>(i), fmt::format("illegal character code U+{:04X}",
                                                                  static_cast<uint32_t>(rune)));
      }
      i += length;
    }
    return {};
  }

  base::Status CheckDeclaration() const {
    for (pugi::xml_node n : doc_.children()) {
      // A declaration without version or encoding passes. The encoding is compared
      // case-insensitively, so "UTF-8" and "utf-8" both pass.
      if (n.type() != pugi::node_declaration) continue;
      std::string_view version = n.attribute("version").value();
      if (!version.empty() && version != "1.0") {
        return base::Fail(fmt::format("xml: unsupported version {}; only version 1.0 is supported",
                                      base::Quote(version)));
      }
      std::string_view encoding = n.attribute("encoding").value();
      if (!encoding.empty() && base::AsciiLower(encoding) != "utf-8") {
        return base::Fail(fmt::format("xml: encoding {} declared but only UTF-8 is supported",
                                      base::Quote(encoding)));
      }
    }
    return {};
  }

  // Every text and attribute value, also of elements nobody reads, must hold
  // only known references; walked without recursion so depth cannot exhaust
  // the stack.
  base::Status CheckReferences() const {
    // Pre-order walk: it goes to the first child if there is one; otherwise it climbs to the
    // nearest node with a next sibling. CDATA is not checked because it holds no references.
    pugi::xml_node n = doc_.first_child();
    while (n) {
      if (n.type() == pugi::node_pcdata) {
        if (auto r = Unescape(n.value()); !r)
          return SyntaxError(n.offset_debug(), r.error().Message());
      }
      if (n.type() == pugi::node_element) {
        for (pugi::xml_attribute a : n.attributes()) {
          if (auto r = Unescape(a.value()); !r) {
            return SyntaxError(n.offset_debug(), r.error().Message());
          }
        }
      }
      if (n.first_child()) {
        n = n.first_child();
        continue;
      }
      while (n && !n.next_sibling()) n = n.parent();
      if (n) n = n.next_sibling();
    }
    return {};
  }

  std::string_view bytes_;
  pugi::xml_document doc_;
};

// Character data directly inside the element (checked already by Load).
std::string Text(pugi::xml_node e) {
  // Joins the decoded text and the CDATA of direct children in order; text inside nested elements
  // is not included. value_or("") cannot drop text, because Load has already rejected bad
  // references.
  std::string out;
  for (pugi::xml_node n : e.children()) {
    if (n.type() == pugi::node_pcdata) out += Unescape(n.value()).value_or("");
    if (n.type() == pugi::node_cdata) out += n.value();
  }
  return out;
}

// Returns the first attribute whose local name matches, skipping namespace declarations. An absent
// attribute and an empty one both give "".
std::string Attr(pugi::xml_node e, std::string_view local) {
  for (pugi::xml_attribute a : e.attributes()) {
    std::string_view name = a.name();
    if (name.starts_with("xmlns")) continue;
    if (Local(name) == local) return Unescape(a.value()).value_or("");
  }
  return {};
}

// Element children with the local name, in document order.
std::vector<pugi::xml_node> Children(pugi::xml_node e, std::string_view local) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c : e.children()) {
    if (c.type() == pugi::node_element && Local(c.name()) == local) out.push_back(c);
  }
  return out;
}

// The character data of the last child with that name (a repeated element
// replaces the earlier one's value); empty when absent.
std::string ChildText(pugi::xml_node e, std::string_view local) {
  std::string value;
  for (pugi::xml_node c : Children(e, local)) value = Text(c);
  return value;
}

// A value keeps the element's local name, its action and hashdate attributes, and its text.
xmlValue ReadValue(pugi::xml_node e) {
  return xmlValue{std::string(Local(e.name())), Attr(e, "action"), Attr(e, "hashdate"), Text(e)};
}

// Collects the element children of every child named `local`, so values from repeated containers
// are appended in document order.
xmlHashContainer ReadContainer(pugi::xml_node e, std::string_view local) {
  xmlHashContainer out;
  for (pugi::xml_node c : Children(e, local)) {
    for (pugi::xml_node v : c.children()) {
      if (v.type() == pugi::node_element) out.Values.push_back(ReadValue(v));
    }
  }
  return out;
}

// As with ChildText, a repeated <path> replaces the earlier one.
xmlPath ReadPath(pugi::xml_node e) {
  xmlPath out;
  for (pugi::xml_node p : Children(e, "path")) {
    out = xmlPath{Attr(p, "size"), Attr(p, "lastmodificationdate"), Text(p)};
  }
  return out;
}

// Every element child other than path, previousPath and metadata becomes a value, so unrecognised
// elements also appear in Values; metadata only sets the flag.
xmlFileHash ReadFileHash(pugi::xml_node e) {
  xmlFileHash out;
  out.Path = ReadPath(e);
  out.PreviousPath = ChildText(e, "previousPath");
  for (pugi::xml_node c : e.children()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view local = Local(c.name());
    if (local == "metadata") out.HasMetadata = true;
    if (local == "path" || local == "previousPath" || local == "metadata") continue;
    out.Values.push_back(ReadValue(c));
  }
  return out;
}

// For repeated process and roothash elements the last one wins, while ignore patterns from all
// ignore elements accumulate.
void ReadProcess(pugi::xml_node process, xmlProcess& out) {
  for (pugi::xml_node p : Children(process, "process")) out.Process = Text(p);
  for (pugi::xml_node r : Children(process, "roothash")) {
    out.RootHash = xmlRootHash{ReadContainer(r, "content"), ReadContainer(r, "structure")};
  }
  for (pugi::xml_node ignore : Children(process, "ignore")) {
    for (pugi::xml_node p : Children(ignore, "pattern")) out.IgnorePatterns.push_back(Text(p));
  }
}

}  // namespace

// Reads every section first and checks the version last. Any version that does not start with "2."
// after trimming, such as "1.1" or an absent one, fails as unsupported.
base::Result<xmlHashList> parseHashList(std::string_view bytes) {
  Document doc(bytes);
  auto root = doc.Load("hashlist");
  if (!root) return base::Fail(base::Error::Wrap("not a readable ASC MHL file", root.error()));
  xmlHashList out;
  out.Version = Attr(*root, "version");
  // With repeated creatorinfo elements, each later one overwrites every field, even with an empty
  // value.
  for (pugi::xml_node c : Children(*root, "creatorinfo")) {
    out.Creator.CreationDate = ChildText(c, "creationdate");
    out.Creator.HostName = ChildText(c, "hostname");
    out.Creator.Tool = ChildText(c, "tool");
    out.Creator.Comment = ChildText(c, "comment");
  }
  for (pugi::xml_node p : Children(*root, "processinfo")) ReadProcess(p, out.Process);
  for (pugi::xml_node hashes : Children(*root, "hashes")) {
    for (pugi::xml_node h : Children(hashes, "hash")) out.Files.push_back(ReadFileHash(h));
    for (pugi::xml_node d : Children(hashes, "directoryhash")) {
      out.Dirs.push_back(xmlDirHash{ReadPath(d), ReadContainer(d, "content"),
                                    ReadContainer(d, "structure"), ChildText(d, "previousPath")});
    }
  }
  for (pugi::xml_node refs : Children(*root, "references")) {
    for (pugi::xml_node r : Children(refs, "hashlistreference")) {
      out.References.push_back(xmlReference{ChildText(r, "path"), ChildText(r, "c4")});
    }
  }
  std::string_view version = base::TrimSpace(out.Version);
  if (!version.starts_with("2.")) {
    return base::Fail(fmt::format("unsupported ASC MHL version {}", base::Quote(out.Version)));
  }
  return out;
}

// Sequence numbers, paths and C4 values are kept as text; nothing here checks them.
base::Result<xmlChain> parseChain(std::string_view bytes) {
  Document doc(bytes);
  auto root = doc.Load("ascmhldirectory");
  if (!root) {
    return base::Fail(base::Error::Wrap(fmt::format("cannot read {}", kChainFile), root.error()));
  }
  xmlChain out;
  for (pugi::xml_node h : Children(*root, "hashlist")) {
    out.Lists.push_back(
        xmlChainList{Attr(h, "sequencenr"), ChildText(h, "path"), ChildText(h, "c4")});
  }
  return out;
}

// Values whose XML name is not a valid Format are dropped, and emplace keeps the first value of
// each format.
std::map<Format, std::string> dirValues(const std::vector<xmlValue>& values) {
  std::map<Format, std::string> out;
  for (const xmlValue& v : values) {
    Format f(v.XMLName);
    if (!f.valid()) continue;
    out.emplace(f, std::string(base::TrimSpace(v.Value)));  // the first of a format wins
  }
  return out;
}

// Destroys the tree without recursion. Children are moved into `pending`, and each popped element
// hands over its own children before it is destroyed. As a result, every nested destructor finds
// Children empty and returns at once.
xmlElement::~xmlElement() {
  if (Children.empty()) return;
  std::vector<xmlElement> pending = std::move(Children);
  while (!pending.empty()) {
    xmlElement last = std::move(pending.back());
    pending.pop_back();
    for (xmlElement& c : last.Children) pending.push_back(std::move(c));
    last.Children.clear();
  }
}

// Attrs already holds local names, so names compare directly; the first match wins, and "" means
// absent.
std::string_view xmlElement::Attr(std::string_view local) const {
  for (const auto& [name, value] : Attrs) {
    if (name == local) return value;
  }
  return {};
}

// Accepts any root element and copies the whole tree: names without prefixes, decoded text and
// attributes, and child elements in document order.
base::Result<xmlElement> parseXMLDocument(std::string_view bytes) {
  Document doc(bytes);
  auto root = doc.Load("");
  if (!root) return std::unexpected(root.error());
  // Built with an explicit stack so a deeply nested document cannot
  // exhaust the call stack.
  xmlElement top;
  std::vector<std::pair<pugi::xml_node, xmlElement*>> todo = {{*root, &top}};
  while (!todo.empty()) {
    // The pair is copied before pop_back. The `out` pointer stays valid because a parent's
    // Children vector is fully sized before any pointer into it is taken, and it is never resized
    // afterwards.
    auto [node, out] = todo.back();
    todo.pop_back();
    out->Name = std::string(Local(node.name()));
    out->Text = Text(node);
    for (pugi::xml_attribute a : node.attributes()) {
      std::string_view name = a.name();
      if (name.starts_with("xmlns")) continue;
      out->Attrs.emplace_back(std::string(Local(name)), Unescape(a.value()).value_or(""));
    }
    // Counting pass: all slots are created before pointers are taken, since growing the vector
    // later could reallocate it and leave earlier pointers dangling.
    for (pugi::xml_node c : node.children()) {
      if (c.type() == pugi::node_element) out->Children.emplace_back();
    }
    size_t i = 0;
    for (pugi::xml_node c : node.children()) {
      // Each child is given its own slot index, so the tree keeps document order even though the
      // stack processes the last child first.
      if (c.type() == pugi::node_element) todo.emplace_back(c, &out->Children[i++]);
    }
  }
  return top;
}

}  // namespace tallyvane::mhl
