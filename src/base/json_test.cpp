/*
 * Checks JsonWriter and JsonQuote against Go's encoding/json forms: indented and compact layout,
 * key order, the null-or-empty choice for string lists, escaping and float text.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace tallyvane::base {
namespace {

TEST(JsonWriter, KeepsKeyOrderAndIndentsLikeGo) {
  JsonWriter w({.indent = 2});
  w.BeginObject().Key("zeta").Int(1).Key("alpha").BeginArray().String("a").Bool(true).EndArray();
  w.Key("empty").BeginArray().EndArray().Key("none").Null().Key("obj").BeginObject().EndObject();
  w.EndObject();
  // Empty containers stay "[]" and "{}" with no newline inside, and keys keep the order written,
  // zeta before alpha.
  EXPECT_EQ(w.str(),
            "{\n  \"zeta\": 1,\n  \"alpha\": [\n    \"a\",\n    true\n  ],\n"
            "  \"empty\": [],\n  \"none\": null,\n  \"obj\": {}\n}");
}

TEST(JsonWriter, CompactAndStringListNullChoice) {
  JsonWriter w;
  w.BeginObject().Key("a").Strings({}, true).Key("b").Strings({}, false).Key("c").Strings({"x"});
  w.EndObject();
  EXPECT_EQ(w.str(), R"({"a":null,"b":[],"c":["x"]})");
}

TEST(JsonQuote, EscapesLikeGoEncodingJson) {
  EXPECT_EQ(JsonQuote("<a & b>"), R"("\u003ca \u0026 b\u003e")");
  EXPECT_EQ(JsonQuote("<a & b>", false), R"("<a & b>")");
  EXPECT_EQ(JsonQuote("q\"\\\n\r\t\b\f"), R"("q\"\\\n\r\t\b\f")");
  EXPECT_EQ(JsonQuote(std::string("\x01\x1f", 2)), R"("\u0001\u001f")");
  // é passes through as UTF-8, while U+2028 is escaped.
  EXPECT_EQ(JsonQuote("é\u2028"), "\"é\\u2028\"");
  // With the default options, an invalid byte becomes U+FFFD.
  EXPECT_EQ(JsonQuote("bad\xff"), R"("bad\ufffd")");
}

TEST(JsonWriter, DoublesUseGoForms) {
  auto one = [](double d) { return JsonWriter().Double(d).str(); };
  EXPECT_EQ(one(1.5), "1.5");
  EXPECT_EQ(one(100), "100");
  EXPECT_EQ(one(0.1), "0.1");
  // Small and large values switch to exponent form without zero-padded exponent digits, giving
  // 1e-7 and 1e+21.
  EXPECT_EQ(one(1e-7), "1e-7");
  EXPECT_EQ(one(1e21), "1e+21");
}

}  // namespace
}  // namespace tallyvane::base
