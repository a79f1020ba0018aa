/*
 * Exercises ParseJson's strict grammar and its byte and depth limits, then JsonFields' reading
 * rules. The rules tested are: missing and null keep values, the wrong type names the member, and
 * only the first failure is reported.
 */
#include "base/json_read.h"

#include <gtest/gtest.h>

namespace tallyvane::base {
namespace {

TEST(StrictJson, RefusesUnknownFieldsAndTrailingData) {
  auto j = ParseJson(R"({"name":"x","extra":1})");
  ASSERT_TRUE(j.has_value());
  auto st = RequireKnownFields(*j, {"name"});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), R"(json: unknown field "extra")");
  // Once every member is listed as known, the same object passes.
  EXPECT_TRUE(RequireKnownFields(*j, {"name", "extra"}).has_value());
  // Two top-level values and a comment are both refused by the strict parse.
  EXPECT_FALSE(ParseJson("{} {}").has_value());
  EXPECT_FALSE(ParseJson("{/*c*/}").has_value());
}

TEST(BoundedJson, RefusesTextOverTheCallersSizeBeforeReadingIt) {
  // 40 << 20 is 41943040 bytes of "[", the number in the message. The 1 MiB cap (1048576) refuses
  // it before depth is ever counted.
  std::string brackets(40u << 20, '[');
  auto r = ParseJson(brackets, {.max_bytes = 1u << 20});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "invalid JSON: 41943040 bytes is more than the 1048576 allowed");
  // "[1]" is exactly 3 bytes, at the cap, but one trailing space makes 4 and is refused.
  EXPECT_TRUE(ParseJson("[1]", {.max_bytes = 3}).has_value());
  EXPECT_FALSE(ParseJson("[1] ", {.max_bytes = 3}).has_value());
}

TEST(BoundedJson, RefusesDeepNestingWithoutBuildingIt) {
  // With no size cap the depth limit alone keeps 40 MiB of "[" cheap.
  std::string brackets(40u << 20, '[');
  auto r = ParseJson(brackets);
  ASSERT_FALSE(r.has_value());
  // Byte 256 holds the 257th "[", the first to pass depth 256.
  EXPECT_EQ(r.error().Message(), "invalid JSON: nested deeper than 256 levels at byte 256");

  std::string deep;
  // Each "{\"a\":" is 5 bytes and opens one object, so the 257th opener sits at byte 1280, long
  // before any closer.
  for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
  deep += "1";
  deep.append(100000, '}');
  r = ParseJson(deep);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find("nested deeper than 256 levels"), std::string::npos);

  // Three levels equal max_depth 3 and pass, while four are refused by CheckDepth.
  EXPECT_TRUE(ParseJson("[[[1]]]", {.max_depth = 3}).has_value());
  EXPECT_FALSE(ParseJson("[[[[1]]]]", {.max_depth = 3}).has_value());
  // Brackets inside strings, escaped quotes included, are not nesting.
  EXPECT_TRUE(ParseJson(R"(["[[[[\"[[[[", "{{{{"])", {.max_depth = 1}).has_value());
}

TEST(BoundedJson, MalformedTextIsAnErrorNeverAThrow) {
  // The cases are empty text, unbalanced brackets, missing values, trailing commas, an invalid
  // UTF-8 byte, an exponent out of range, a truncated literal, a lone surrogate escape and
  // trailing garbage. Each must come back as an error, never as an exception.
  const char* bad[] = {"", "[", "]", "{\"a\"}", "[1,]", "\"\xff\"", "1e999999", "nul",
                       "{\"a\":1,}", "\"\\ud800\"", "[1] x"};
  for (const char* text : bad) {
    auto r = ParseJson(text);
    ASSERT_FALSE(r.has_value()) << text;
    // rfind from position 0 finds the prefix only at the start, so this checks that every message
    // begins with it.
    EXPECT_EQ(r.error().Message().rfind("invalid JSON: ", 0), 0u) << r.error().Message();
  }
}

struct Inner {
  std::string name;
};
// This decoder has the shape Object and List expect, and it passes a field failure on through
// Fail.
Result<Inner> ReadInner(const JsonValue& v) {
  Inner in;
  JsonFields f(v, "Inner");
  f.Str("Name", in.name);
  if (!f.ok()) return Fail(f.error());
  return in;
}

TEST(JsonFields, KeepsMissingValuesAndNamesTheWrongField) {
  // N is null, Unknown is never asked for and the second Os element lacks Name, so none of them
  // may cause a failure.
  auto j = ParseJson(
      R"({"S":"s","I":-3,"U":7,"D":1.5,"B":true,"L":["a"],"N":null,"O":{"Name":"n"},)"
      R"("Os":[{"Name":"x"},{}],"Unknown":{}})");
  ASSERT_TRUE(j.has_value());
  JsonFields f(*j, "Rec");
  std::string s, missing = "kept", null_kept = "kept";
  int64_t i = 0;
  int small = 0;
  uint64_t u = 0;
  double d = 0;
  bool b = false;
  std::vector<std::string> l;
  Inner o;
  std::vector<Inner> os;
  f.Str("S", s);
  f.Str("Missing", missing);
  f.Str("N", null_kept);
  f.Int("I", i);
  // The same member is read again into an int, and -3 is in range.
  f.Int("I", small);
  f.Uint("U", u);
  f.Double("D", d);
  f.Bool("B", b);
  f.Strings("L", l);
  f.Object("O", o, ReadInner);
  f.List("Os", os, ReadInner);
  ASSERT_TRUE(f.ok()) << f.error().Message();
  EXPECT_EQ(s, "s");
  EXPECT_EQ(missing, "kept");
  EXPECT_EQ(null_kept, "kept");
  EXPECT_EQ(i, -3);
  EXPECT_EQ(small, -3);
  EXPECT_EQ(u, 7u);
  EXPECT_EQ(d, 1.5);
  EXPECT_TRUE(b);
  EXPECT_EQ(l, std::vector<std::string>{"a"});
  EXPECT_EQ(o.name, "n");
  ASSERT_EQ(os.size(), 2u);
  // os[1].name stays empty because {} has no Name.
  EXPECT_EQ(os[0].name, "x");

  struct Case {
    const char* json;
    const char* message;
  };
  // Each case fails on one member, yet the loop reads every key. The exact message shows that
  // later reads after the first failure change nothing.
  const Case cases[] = {
      {R"({"S":1})", R"(json: field "S" of Rec must be a string)"},
      {R"({"I":1.5})", R"(json: field "I" of Rec must be a whole number)"},
      {R"({"I":"1"})", R"(json: field "I" of Rec must be a whole number)"},
      {R"({"U":-1})", R"(json: field "U" of Rec must be a whole number not below zero)"},
      {R"({"B":"true"})", R"(json: field "B" of Rec must be true or false)"},
      {R"({"L":["a",1]})", R"(json: field "L" of Rec must be a list of strings)"},
      {R"({"O":[]})", R"(json: field "O" of Rec must be an object)"},
      {R"({"Os":[{"Name":2}]})", R"(json: field "Name" of Inner must be a string)"},
      {R"([])", R"(json: cannot read Rec from a non-object value)"},
  };
  for (const auto& c : cases) {
    auto v = ParseJson(c.json);
    ASSERT_TRUE(v.has_value()) << c.json;
    JsonFields g(*v, "Rec");
    g.Str("S", s);
    g.Int("I", i);
    g.Uint("U", u);
    g.Bool("B", b);
    g.Strings("L", l);
    g.Object("O", o, ReadInner);
    g.List("Os", os, ReadInner);
    ASSERT_FALSE(g.ok()) << c.json;
    EXPECT_EQ(g.error().Message(), c.message);
  }
}

}  // namespace
}  // namespace tallyvane::base
