/*
 * Checks the quick YAML reader against yaml-cpp. Settings texts, both written by EncodeYaml and
 * typed by hand, are varied line by line. Each variant is decoded as is and again with a trailing
 * comment, which the quick reader must decline, so that copy goes to yaml-cpp. The two results
 * must match, and more than half the variants must have been taken by the quick reader. Two
 * further tests check that written settings are taken and that a fixed set of texts is declined.
 */
#include "config/plain_yaml.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/codec.h"
#include "config/config.h"

namespace tallyvane::config {
namespace {

std::string DefaultText() {
  // On a failed encode, the test is marked failed and an empty text is returned.
  auto text = EncodeYaml(GetDefaultConfig());
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

struct Decoded {
  Config config;
  std::string error;
};

Decoded Decode(const std::string& text) {
  Decoded d;
  // The message is kept so that two failed decodes compare equal only when they fail alike.
  if (auto st = DecodeYaml(text, d.config); !st) d.error = st.error().Message();
  return d;
}

// Splits on '\n', keeping blank lines but with no empty last element. For example, "a\n\nb\n"
// gives {"a", "", "b"}, and Join turns that back into the same text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// Variants of a settings file: every value swapped for texts YAML reads in
// surprising ways, and lines dropped, doubled or moved in and out.
std::vector<std::string> Variants(const std::string& base) {
  // Each value replaces whatever follows the line's first colon. The empty one turns "key: v" into
  // a bare "key:".
  const std::vector<std::string> values = {
      "",      "~",    "null", "Null", "NULL",  "\"null\"", "\"\"",   "yes",  "No",
      "on",    "OFF",  "y",    "n",    "True",  "FALSE",    "0x10",   "010",  "0o10",
      "-5",    "+5",   "1e3",  "1.5",  "100GB", ".inf",     "a b",    "a  b", "\"a b\"",
      "[]",    "x-y",  "-x",   "-",    "~x",    "sha256",   "blake3", "csv",  "9999999999999999999",
      "\"7\"", "true", "1",    "json", "---",   "...",      "xxh128", "- a"};
  std::vector<std::string> out = {base};
  const auto lines = Lines(base);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      for (const auto& v : values) {
        auto changed = lines;
        // For example, "  algorithm: xxh3" with "yes" becomes "  algorithm: yes". A list item such
        // as "    - md5" has no colon and is only dropped, doubled or shifted.
        changed[i] = line.substr(0, colon + 1) + (v.empty() ? "" : " " + v);
        out.push_back(Join(changed));
      }
    }
    auto dropped = lines;
    dropped.erase(dropped.begin() + static_cast<long>(i));
    out.push_back(Join(dropped));
    auto doubled = lines;
    doubled.insert(doubled.begin() + static_cast<long>(i), line);
    out.push_back(Join(doubled));
    for (const char* shift : {" ", "    ", "        "}) {
      auto deeper = lines;
      deeper[i] = shift + line;
      out.push_back(Join(deeper));
    }
    // Only lines indented four or more lose two blanks, so a nested key moves one level out.
    if (line.starts_with("    ")) {
      auto shallower = lines;
      shallower[i] = line.substr(2);
      out.push_back(Join(shallower));
    }
  }
  return out;
}

// Whatever the quick reader takes, it reads as yaml-cpp does. A trailing
// comment sends the same text to yaml-cpp, so each variant is read both
// ways and the settings (or the error) compared.
TEST(PlainYaml, ReadsEveryTextItTakesAsYamlCppDoes) {
  const std::string written = DefaultText();
  // Covers a quoted value, "no", a blank line, a double blank inside a plain text, an empty list,
  // a list item and a three-space indent.
  const std::string hand =
      "version: 1.0.0\n"
      "defaults:\n"
      "  algorithm: \"xxh3\"\n"
      "  show_progress: no\n"
      "\n"
      "gui:\n"
      "  window:\n"
      "    width: 1920\n"
      "  studio_name: Studio  North\n"
      "security:\n"
      "  blocked_paths: []\n"
      "algorithms:\n"
      "  preferred_order:\n"
      "    - md5\n"
      "logging:\n"
      "   level: debug\n";
  int quick = 0;
  int total = 0;
  for (const std::string& base : {written, hand}) {
    for (const std::string& text : Variants(base)) {
      const std::string commented = text + "# read by yaml-cpp\n";
      // This proves the commented copy really goes to yaml-cpp, so the two decodes below compare
      // the two readers.
      ASSERT_FALSE(ReadPlainYaml(commented).has_value()) << commented;
      Decoded a = Decode(text);
      Decoded b = Decode(commented);
      EXPECT_EQ(a.error, b.error) << text;
      EXPECT_EQ(a.config, b.config) << text;
      ++total;
      if (ReadPlainYaml(text).has_value()) ++quick;
    }
  }
  // The comparison means something only if the quick reader took many.
  EXPECT_GT(quick, total / 2) << quick << " of " << total;
}

TEST(PlainYaml, TakesTheSettingsAsWritten) {
  std::optional<PlainNode> root = ReadPlainYaml(DefaultText());
  ASSERT_TRUE(root.has_value());
  ASSERT_EQ(root->kind, PlainNode::Kind::kMapping);
  EXPECT_EQ(root->keys.front(), "version");
  Config changed = GetDefaultConfig();
  // The written text then holds a studio_name line and an empty blocked_paths list, and the quick
  // reader must still take it.
  changed.GUI.StudioName = "North";
  changed.Security.BlockedPaths.clear();
  auto text = EncodeYaml(changed);
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(ReadPlainYaml(*text).has_value()) << *text;
}

TEST(PlainYaml, DeclinesWhatItIsNotSureOf) {
  std::string deep;
  // Line i is indented i blanks, giving 40 nested mappings, past the reader's depth limit of 16.
  for (int i = 0; i < 40; ++i) deep += std::string(static_cast<size_t>(i), ' ') + "k:\n";
  // Each text shows one thing the quick reader declines. These include no lines at all, comments,
  // anchors, tags, flow collections, escapes, single quotes, non-ASCII text, tabs, carriage
  // returns, trailing blanks, repeated keys, list items at or left of their key, mixed
  // indentation, keys without values, colons inside values, document markers, null keys, null or
  // empty list items and block scalars.
  const std::string cases[] = {
      "",
      "\n  \n",
      "a: 1 # note\n",
      "# note\na: 1\n",
      "a: &x 1\nb: *x\n",
      "a: !!str 1\n",
      "a: [1, 2]\n",
      "a: {b: 1}\n",
      "a: \"x\\ny\"\n",
      "a: 'x'\n",
      "a: \xc3\xa9\n",
      "a:\t1\n",
      "a: 1\r\n",
      "a: 1 \n",
      "a: 1\na: 2\n",
      "a:\n- x\n",
      "a:\n  - x\n  b: 1\n",
      "a: 1\n  b: 2\n",
      "a:\n    b: 1\n  c: 2\n",
      "a:\n  b\n",
      "a: x: y\n",
      "a:b\n",
      "- a\n",
      "just text\n",
      "---\na: 1\n",
      "null: 1\n",
      "a:\n  - ~\n",
      "a:\n  - \n",
      "a: |\n  x\n",
      deep,
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(ReadPlainYaml(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace tallyvane::config
