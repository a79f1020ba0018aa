/*
 * Tests baseline.cpp on real files in a TempDir. The exact written bytes and sums are checked
 * against the external xxhsum tool. Entries with awkward names make a round trip through
 * verifyBaseline, openBaseline and readBaselineTrailer. The writer must refuse bad entries and
 * leave the old file in place. A table gives each kind of damage the message expected from each of
 * the three readers, and a missing file must come back as the open error, not as damage.
 */
#include "archive/baseline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "archive/errors.h"
#include "archive/test_support.h"
#include "base/testing.h"

namespace tallyvane::archive {
namespace {

// A fixed header whose encoding the empty-baseline test compares byte for byte; the quarter second
// shows that the fraction survives the round trip.
baselineHeader Header() {
  baselineHeader h;
  h.Folder = "0123456789abcdef";
  h.Algorithm = "xxh64";
  h.Source = BaselineSource::Disk;
  h.Created = base::ParseRFC3339("2024-05-01T10:00:00.25Z").value();
  h.Applied = 3;
  return h;
}

// Listed in the order comparePaths requires. The names hold a space, an &, two names that differ
// only in case and a non-ASCII name; one entry has size -1 and carries its own algorithm and
// origin.
const std::vector<Entry> kAwkward = {
    {"a b/c & d.mov", 10, 1700000000123456789, "00000000000000aa", "", ""},
    {"A.txt", 0, 0, "00000000000000bb", "", ""},
    {"a.txt", -1, 0, "00000000000000cc", "md5", "ascmhl:md5:2"},
    {"Ünïcode/<x>.mov", 5, 1, "00000000000000dd", "", ""},
};

// Writes the entries through the public writer and returns the path. A failed write is a test
// failure, but the path is still returned.
std::string Write(const testing::TempDir& tmp, const std::vector<Entry>& entries) {
  std::string path = (tmp / "baseline.jsonl").string();
  auto info = writeBaseline(path, Header(), [&](baselineWriter& w) -> base::Status {
    for (const auto& e : entries) {
      if (auto st = w.add(e); !st) return st;
    }
    return {};
  });
  EXPECT_TRUE(info) << info.error().Message();
  return path;
}

// The sum comes from the xxhsum tool with -H1, so the file's own XXH64 is checked against an
// independent implementation.
std::string XXHSum(const std::string& path) { return testsupport::Digest({"xxhsum", "-H1", path}); }

template <class T>
std::string Damage(const base::Result<T>& r) {
  return r ? "" : r.error().Message();
}
// Every damage message carries this prefix; expect below adds it to each wanted text.
const std::string kDamaged = "the stored record of this folder is damaged: ";

TEST(Baseline, EmptyBaselineIsHeaderAndClosingLine) {
  testing::TempDir tmp;
  std::string path = Write(tmp, {});
  std::string text = testing::ReadText(path);
  const std::string header =
      R"({"tallyvaneArchiveBaseline":1,"folder":"0123456789abcdef","algorithm":"xxh64",)"
      R"("source":"disk","created":"2024-05-01T10:00:00.25Z","applied":3})"
      "\n";
  ASSERT_TRUE(text.starts_with(header)) << text;
  // Writes the header on its own so that its independent sum can be compared with the sum in the
  // closing line.
  testing::WriteText(tmp / "header-only", header);
  EXPECT_EQ(text.substr(header.size()),
            R"({"end":true,"count":0,"bytes":0,"sum":")" + XXHSum((tmp / "header-only").string()) +
                "\"}\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto info = verifyBaseline(path);
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(info->Count, 0);
  EXPECT_EQ(info->Header, Header());
}

TEST(Baseline, RoundTripOfAwkwardNames) {
  testing::TempDir tmp;
  std::string path = Write(tmp, kAwkward);
  std::string text = testing::ReadText(path);
  EXPECT_NE(text.find(R"({"p":"a b/c \u0026 d.mov","s":10,"m":1700000000123456789,)"
                      R"("h":"00000000000000aa"})"),
            std::string::npos);
  EXPECT_NE(text.find(R"({"p":"a.txt","s":-1,"m":0,"h":"00000000000000cc","a":"md5",)"
                      R"("o":"ascmhl:md5:2"})"),
            std::string::npos);
  // The sum covers every byte before the closing line.
  std::string body = text.substr(0, text.rfind("{\"end\""));
  testing::WriteText(tmp / "body", body);
  EXPECT_NE(text.find("\"sum\":\"" + XXHSum((tmp / "body").string()) + "\""), std::string::npos);

  auto info = verifyBaseline(path);
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(info->Count, 4);
  EXPECT_EQ(info->Bytes, 15);  // sizes 0 and -1 add nothing

  auto r = openBaseline(path);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->header(), Header());
  std::vector<Entry> read;
  for (;;) {
    auto e = r->peek();
    ASSERT_TRUE(e) << e.error().Message();
    if (*e == nullptr) break;
    // A second peek returns the same pointer rather than moving on to a new entry.
    EXPECT_EQ(r->peek().value(), *e) << "peek does not consume";
    read.push_back(**e);
    r->next();
  }
  EXPECT_EQ(read, kAwkward);
  auto t = readBaselineTrailer(path);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->End);
  EXPECT_EQ(t->Count, 4);
  EXPECT_EQ(t->Bytes, 15);
}

TEST(Baseline, WriterRefusesDisorderAndKeepsTheOldFile) {
  testing::TempDir tmp;
  std::string path = Write(tmp, kAwkward);
  std::string before = testing::ReadText(path);
  // In each case the second path sorts at or before the first under comparePaths: "A/b" before
  // "a/b", an equal "x", and "a/b" before "a b/c". An empty hash is refused separately.
  struct Case {
    std::vector<Entry> entries;
    const char* want;
  } cases[] = {
      {{{"a/b", 1, 0, "aa"}, {"A/b", 1, 0, "bb"}},
       "internal error: baseline entries out of order (\"A/b\" after \"a/b\")"},
      {{{"x", 1, 0, "aa"}, {"x", 1, 0, "bb"}},
       "internal error: baseline entries out of order (\"x\" after \"x\")"},
      {{{"a b/c", 1, 0, "aa"}, {"a/b", 1, 0, "bb"}},
       "internal error: baseline entries out of order (\"a/b\" after \"a b/c\")"},
      {{{"x", 1, 0, ""}}, "internal error: baseline entry \"x\" has no hash"},
  };
  for (const auto& c : cases) {
    auto info = writeBaseline(path, Header(), [&](baselineWriter& w) -> base::Status {
      for (const auto& e : c.entries) {
        if (auto st = w.add(e); !st) return st;
      }
      return {};
    });
    EXPECT_EQ(Damage(info), c.want);
    // Each refused write leaves the previous baseline unchanged byte for byte.
    EXPECT_EQ(testing::ReadText(path), before);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1)
      << "no temporary file is left";
}

// Drains a reader the way a check would. It returns the first error message, or "" once the
// closing line is reached; a failed open returns its own message.
std::string Streamed(const std::string& path) {
  auto r = openBaseline(path);
  if (!r) return r.error().Message();
  for (;;) {
    auto e = r->peek();
    if (!e) {
      std::string msg = e.error().Message();
      // Peeking again after an error must repeat the same error.
      EXPECT_EQ(Damage(r->peek()), msg) << "the error is sticky";
      return msg;
    }
    if (*e == nullptr) return "";
    r->next();
  }
}

TEST(Baseline, EveryDamageHasItsMessage) {
  testing::TempDir tmp;
  const std::string good = testing::ReadText(Write(tmp, kAwkward));
  const std::string path = (tmp / "damaged.jsonl").string();
  // Each edit assumes that `from` occurs in the text.
  auto replaceFirst = [](std::string s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Upper-cases the sum in place, from just after "sum":" up to its closing quote.
  auto upperSum = [](std::string s) {
    for (size_t i = s.rfind("\"sum\":\"") + 7; s[i] != '"'; ++i) s[i] = static_cast<char>(toupper(s[i]));
    return s;
  };
  // verify, stream and trailer hold each reader's expected message without the prefix. Empty means
  // that reader succeeds, because a reader that does not check a property accepts a file damaged
  // in that way.
  struct Case {
    const char* name;
    std::string text;
    std::string verify, stream, trailer;
  } cases[] = {
      {"one digit of a hash flipped", replaceFirst(good, "00000000000000bb", "00000000000000bc"),
       "its checksum does not match its contents", "", ""},
      {"closing line without its line feed", good.substr(0, good.size() - 1), "it is cut short",
       "it ends without its closing line", ""},
      {"cut inside an entry", good.substr(0, good.find("A.txt")), "it is cut short",
       "it ends without its closing line", "its closing line cannot be read"},
      {"an extra line feed", good + "\n", "there is data after its closing line", "", ""},
      {"a line after the closing line",
       good + "{\"p\":\"zz\",\"s\":1,\"m\":0,\"h\":\"ff\"}\n",
       "there is data after its closing line", "", "its closing line cannot be read"},
      {"an entry with an empty hash", replaceFirst(good, "00000000000000bb", ""),
       "line 3 cannot be read", "", ""},
      {"a line that is not JSON", replaceFirst(good, "{\"p\":\"A.txt\"", "{\"p\":\"A.txt\"]"),
       "line 3 cannot be read", "a line cannot be read", ""},
      {"entries out of order", replaceFirst(good, "\"A.txt\"", "\"zz\""),
       "its entries are out of order", "", ""},
      {"an upper-case sum", upperSum(good),
       "its checksum does not match its contents", "", ""},
      {"another format", replaceFirst(good, "\"tallyvaneArchiveBaseline\":1",
                                      "\"tallyvaneArchiveBaseline\":2"),
       "it is not a Tallyvane archive baseline", "it is not a Tallyvane archive baseline", ""},
      {"a source no version writes",
       replaceFirst(good, "\"source\":\"disk\"", "\"source\":\"tape\""),
       "it is not a Tallyvane archive baseline", "it is not a Tallyvane archive baseline", ""},
      {"an empty file", "", "it is cut short", "the first line is missing",
       "its closing line cannot be read"},
      {"a closing line that is not true", replaceFirst(good, "{\"end\":true", "{\"end\":false"),
       "its closing line cannot be read", "", "its closing line cannot be read"},
  };
  auto expect = [&](const std::string& got, const std::string& want, const char* what,
                    const char* name) {
    EXPECT_EQ(got, want.empty() ? "" : kDamaged + want) << what << ": " << name;
  };
  // Example: "cut inside an entry" ends in an unfinished {"p":" line. verify reads it as kCut, the
  // stream yields one entry and then finds no closing line, and the trailer tries to decode the
  // fragment and fails.
  for (const auto& c : cases) {
    testing::WriteText(path, c.text);
    expect(Damage(verifyBaseline(path)), c.verify, "verify", c.name);
    expect(Streamed(path), c.stream, "stream", c.name);
    expect(Damage(readBaselineTrailer(path)), c.trailer, "trailer", c.name);
    // Every damage that verifyBaseline reports also carries ErrRecordDamaged, which tells it apart
    // from an I/O error.
    auto v = verifyBaseline(path);
    if (!v) {
      EXPECT_TRUE(v.error().Is(ErrRecordDamaged())) << c.name;
    }
  }
}

TEST(Baseline, MissingFileIsNotDamage) {
  testing::TempDir tmp;
  const std::string path = (tmp / "none.jsonl").string();
  // All three readers pass ENOENT through, and none of them calls it damage.
  for (const auto& err : {verifyBaseline(path).error(), openBaseline(path).error(),
                          readBaselineTrailer(path).error()}) {
    EXPECT_EQ(err.Errno(), ENOENT);
    EXPECT_FALSE(err.Is(ErrRecordDamaged()));
  }
}

}  // namespace
}  // namespace tallyvane::archive
