/*
 * Checks the redaction steps and the personal replacer through their results only. The table runs
 * each line through RedactWith with a replacer built for a made-up user, so the expected text
 * never depends on who runs the tests. Smaller tests pin down PersonalReplacer's own rules: the
 * length floor, the three case forms, and that the first added value wins. The last two tests
 * check the process-wide Redact against the real home folder, and check that no part of a mixed
 * secret line survives.
 */
#include "logger/redact.h"

#include <gtest/gtest.h>

#include "platform/user_folders.h"

namespace tallyvane::logger {
namespace {

// One table row: an input line and the exact text RedactWith must return for it.
struct Case {
  const char* in;
  const char* want;
};

// Both a Windows and a POSIX home are added. Add also stores the forward-slash form of the
// backslash path, which is what masks the "C:/Users/someone" row. "SomeOne" yields "someone" and
// "SOMEONE" as well, so the mixed-case "someOne" row stays unchanged.
PersonalReplacer Someone() {
  PersonalReplacer r;
  r.Add("C:\\Users\\someone", "$HOME");
  r.Add("/home/someone", "$HOME");
  r.Add("SomeOne", "<user>");
  r.Add("ws-42", "<computer>");
  return r;
}

TEST(Redact, TableOfLines) {
  const Case cases[] = {
      // Kept: ordinary paths, counts, short words, dates, short hex.
      {"copied /media/card/A001.mov to /mnt/backup (12 files)",
       "copied /media/card/A001.mov to /mnt/backup (12 files)"},
      {"started 2026-01-02 12:00", "started 2026-01-02 12:00"},
      {"crc 1a2b3c4d ok", "crc 1a2b3c4d ok"},
      {"xxh64 0123456789abcdef of clip.mxf", "xxh64 0123456789abcdef of clip.mxf"},
      {"keyboard monkey tokens", "keyboard monkey tokens"},
      // E-mail addresses.
      {"mail to jane.doe+tv@example.co.uk now", "mail to <email> now"},
      {"a@b.c stays", "a@b.c stays"},
      // Secret values keep key and separator.
      {"password: hunter2", "password: <redacted>"},
      {"password=hunter2 next", "password=<redacted> next"},
      {"PASSWORD = hunter2", "PASSWORD = <redacted>"},
      {"token: abc", "token: <redacted>"},
      {"pwd \"two words\" end", "pwd <redacted> end"},
      {"secret='a b c' end", "secret=<redacted> end"},
      {"api key: xyz", "api key: <redacted>"},
      {"license_key=ABCD", "license_key=<redacted>"},
      {"licence key: ABCD", "licence key: <redacted>"},
      {"machine id 7f3a", "machine id <redacted>"},
      {"key_id=7f3a", "key_id=<redacted>"},
      {"nonce: 12", "nonce: <redacted>"},
      {"signature=zz", "signature=<redacted>"},
      {"Bearer abc.def", "Bearer <redacted>"},
      {"Authorization: Bearer abc.def", "Authorization: <redacted>"},
      {"authorization=Basic dXNlcjpw", "authorization=<redacted>"},
      {R"({"password":"hunter 2","user":"x"})", R"({"password":<redacted>,"user":"x"})"},
      {"mytoken=abc", "mytoken=abc"},
      // Dashed keys and identifiers.
      {"id 123e4567-e89b-12d3-a456-426614174000 done", "id <redacted> done"},
      {"serial ABCD-EFGH-IJKL", "serial <redacted>"},
      {"two groups ABCD-EFGH", "two groups ABCD-EFGH"},
      // Long tokens, digests of 128 bits and more.
      {"sha256 e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 a.mov",
       "sha256 <redacted> a.mov"},
      {"md5 d41d8cd98f00b204e9800998ecf8427e", "md5 <redacted>"},
      {"blob aGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8= end", "blob <redacted> end"},
      {"short c2hvcnQ= end", "short c2hvcnQ= end"},
      // Personal data.
      {"opened C:\\Users\\someone\\clip.mov", "opened $HOME\\clip.mov"},
      {"opened C:/Users/someone/clip.mov", "opened $HOME/clip.mov"},
      {"opened /home/someone/clip.mov", "opened $HOME/clip.mov"},
      {"by SomeOne someone SOMEONE someOne", "by <user> <user> <user> someOne"},
      {"host ws-42 WS-42", "host <computer> <computer>"},
  };
  // Built once for all rows. EXPECT_EQ rather than ASSERT lets every row run, and the streamed
  // input names the row that failed.
  const PersonalReplacer personal = Someone();
  for (const Case& c : cases) {
    EXPECT_EQ(RedactWith(personal, c.in), c.want) << "input: " << c.in;
  }
}

// " ab " trims to two characters and "  " trims to none, so both fall under the three-character
// floor and are skipped. " abc " trims to "abc" and adds only "abc" and "ABC", so "Abc" is kept.
TEST(Redact, ShortPersonalValuesAreNotReplaced) {
  PersonalReplacer r;
  r.Add(" ab ", "<user>");
  r.Add("  ", "<user>");
  EXPECT_EQ(r.Replace("ab cd ab"), "ab cd ab");
  r.Add(" abc ", "<user>");
  EXPECT_EQ(r.Replace("abc ABC Abc"), "<user> <user> Abc");
}

// The first added value that starts at a position wins, even when a later one is longer.
// "/home/al" consumes the start of "/home/alice" and leaves "ice/x", so callers must add longer
// values first.
TEST(Redact, EarlierPersonalValueWinsOverLongerLaterOne) {
  PersonalReplacer r;
  r.Add("/home/al", "$HOME");
  r.Add("/home/alice", "<other>");
  EXPECT_EQ(r.Replace("/home/alice/x"), "$HOMEice/x");
}

// Uses this machine's real home folder. The test is skipped below three characters because Add
// would ignore such a value and the line would pass through unmasked.
TEST(Redact, ProcessReplacerMasksThisUsersHome) {
  const std::string home = platform::HomeDir().string();
  if (home.size() < 3) GTEST_SKIP() << "home folder too short to be masked";
  EXPECT_EQ(Redact("wrote " + home + "/clip.mov"), "wrote $HOME/clip.mov");
}

// An empty replacer leaves only the generic steps (e-mail, key/value, bearer and long tokens). The
// test checks that each secret fragment is absent rather than the exact output, so marker wording
// can change freely.
TEST(Redact, NothingSecretSurvivesInAMixedLine) {
  const std::string line =
      "user jane@example.com password=\"p a s s\" token: t0k3n key=k3y "
      "Authorization: Bearer abcdef "
      "digest e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const std::string out = RedactWith(PersonalReplacer(), line);
  for (const char* secret : {"jane", "p a s s", "t0k3n", "k3y", "abcdef", "e3b0c442"}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << secret << " survived in " << out;
  }
}

}  // namespace
}  // namespace tallyvane::logger
