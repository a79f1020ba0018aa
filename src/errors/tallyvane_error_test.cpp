/*
 * Tests the coded error record: its text with and without a cause, code-only comparison,
 * replacement of details, its round trip through base::Error, where its calling chain starts, the
 * user sentence for each code, and the details each named helper fills. Errors made by New and
 * Wrap are turned into base::Error implicitly wherever a test stores them as one.
 */
#include "errors/tallyvane_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/error.h"

namespace tallyvane::errors {
namespace {

TEST(TallyvaneErrorTest, TextIsMessageThenCause) {
  EXPECT_EQ(New(kFileNotFound, "file not found").Error(), "file not found");
  // Message and cause are joined by ": " in Error(), while Unwrap gives the cause alone.
  TallyvaneError wrapped = Wrap(base::Error("stat /x: no such file or directory"),
                                kPermissionDenied, "failed to access path");
  EXPECT_EQ(wrapped.Error(), "failed to access path: stat /x: no such file or directory");
  ASSERT_NE(wrapped.Unwrap(), nullptr);
  EXPECT_EQ(wrapped.Unwrap()->Message(), "stat /x: no such file or directory");
}

TEST(TallyvaneErrorTest, IsComparesCodesOnly) {
  EXPECT_TRUE(New(kFileNotFound, "a").Is(New(kFileNotFound, "b")));
  EXPECT_FALSE(New(kFileNotFound, "a").Is(New(kPermissionDenied, "a")));
}

TEST(TallyvaneErrorTest, ContextIsChainedAndReplaced) {
  TallyvaneError e = New(kFileNotFound, "file not found");
  EXPECT_TRUE(e.Context.empty());
  // Both calls act on the same record through the returned reference; the second value under
  // "path" replaces the first.
  e.WithContext("path", std::string("/a")).WithContext("path", std::string("/b"));
  ASSERT_NE(e.GetContext("path"), nullptr);
  EXPECT_EQ(std::any_cast<std::string>(*e.GetContext("path")), "/b");
  EXPECT_EQ(e.GetContext("missing"), nullptr);
}

TEST(TallyvaneErrorTest, TravelsInsideTheSystemError) {
  base::Error cause = base::Error::Sentinel("root cause");
  // The coded error converts to base::Error through its conversion operator, and Is still finds
  // the sentinel through the cause chain.
  base::Error err = Wrap(cause, kPermissionDenied, "failed to read directory");
  EXPECT_EQ(err.Message(), "failed to read directory: root cause");
  EXPECT_TRUE(err.Is(cause));
  ASSERT_NE(AsTallyvaneError(err), nullptr);
  EXPECT_EQ(AsTallyvaneError(err)->Code, kPermissionDenied);
  // A plain error holds no coded record, so the lookup gives nullptr.
  EXPECT_EQ(AsTallyvaneError(base::Error("plain")), nullptr);
}

// The chain starts in the function that called New or Wrap: it is as deep as
// one taken right there and shares its callers. Where the build has debug
// information, its first line names this file.
TEST(TallyvaneErrorTest, StackTraceStartsAtTheCaller) {
  // A chain taken directly in this test is the reference: New and Wrap must give one of the same
  // depth with the same callers.
  CallStack here = CallStack::Capture(0);
  for (const TallyvaneError& e :
       {New(kFileNotFound, "file not found"), Wrap(base::Error("x"), kInvalidPath, "bad")}) {
    ASSERT_FALSE(e.Stack.empty());
    const auto& got = e.Stack.addresses();
    const auto& want = here.addresses();
    ASSERT_EQ(got.size(), want.size());
    EXPECT_LE(got.size(), size_t{CallStack::kMaxFrames});
    // Only the first address differs, since each call returns to a different place inside this
    // test function; all the frames above it are shared.
    EXPECT_TRUE(std::equal(got.begin() + 1, got.end(), want.begin() + 1));
    std::string trace = e.StackTrace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n');
    std::string first = trace.substr(0, trace.find('\n'));
    // Without debug information a frame reads "?:0" followed by a symbol name, so the file name
    // can be checked only when a line number is known.
    if (!first.starts_with("?:0 ")) {
      EXPECT_NE(first.find("tallyvane_error_test.cpp:"), std::string::npos) << trace;
    }
    TallyvaneError copy = e;
    // Copying keeps the return addresses, so the copy resolves to the same text.
    EXPECT_EQ(copy.StackTrace(), trace);  // a copy keeps the chain
  }
}

TEST(TallyvaneErrorTest, UserSentencePerCode) {
  struct Case {
    base::Error err;
    std::string want;
  };
  // Validation, security and the unknown code 4242 have no sentence of their own, so their Message
  // is expected; for the wrap with 4242 that leaves out the cause's "cause".
  const Case cases[] = {
      {New(kFileNotFound, "file not found"),
       "The specified file could not be found. Please check the file path and try again."},
      {Wrap(base::Error("boom"), kPermissionDenied, "failed to access path"),
       "Permission denied. Please check file permissions or run with sufficient rights."},
      {New(kFileTooLarge, "file size 10 exceeds maximum 5"),
       "The file is too large to process. Please try with a smaller file."},
      {New(kInvalidAlgorithm, "invalid hash algorithm: x"),
       "Invalid hash algorithm specified. Supported algorithms: MD5, SHA1, SHA256, SHA512, "
       "BLAKE3, SHA3-256, SHA3-512, BLAKE2b, Keccak-256, RIPEMD-160, KangarooTwelve, XXH64, "
       "XXH3, XXH128. Separate several with commas, for example -a sha256,blake3."},
      {HashMismatchError("aa", "bb"),
       "Hash verification failed. The file may have been modified or corrupted."},
      {New(kInvalidPath, "x"),
       "Invalid file or directory path. Please check the path and try again."},
      {New(kApplicationStartFailed, "x"),
       "Could not start application. Please check if required resources are available."},
      {New(kPathTraversal, "x"),
       "Security violation: Path traversal detected. Operation blocked for safety."},
      {ValidationError("path", std::string(), "path cannot be empty"),
       "validation failed for path: path cannot be empty"},
      {SecurityError("path validation", "null byte detected in path"),
       "security violation in path validation: null byte detected in path"},
      {Wrap(base::Error("cause"), 4242, "own message"), "own message"},
      {base::Error("plain error"), "plain error"},
  };
  // The last case is a plain error, whose own text comes back unchanged.
  for (const Case& c : cases) EXPECT_EQ(GetUserFriendlyMessage(c.err), c.want);
}

// std::any_cast needs the exact stored type, which is why the value detail is read back as
// int64_t, the type it was stored as.
TEST(TallyvaneErrorTest, ConstructorsFillTheirDetails) {
  TallyvaneError p = PermissionError("/x", "read");
  EXPECT_EQ(p.Code, kPermissionDenied);
  EXPECT_EQ(p.Message, "permission denied for read");
  EXPECT_EQ(std::any_cast<std::string>(*p.GetContext("path")), "/x");
  EXPECT_EQ(std::any_cast<std::string>(*p.GetContext("operation")), "read");

  TallyvaneError m = HashMismatchError("aa", "bb");
  EXPECT_EQ(m.Message, "hash mismatch");
  EXPECT_EQ(std::any_cast<std::string>(*m.GetContext("expected")), "aa");
  EXPECT_EQ(std::any_cast<std::string>(*m.GetContext("actual")), "bb");

  TallyvaneError v = ValidationError("size", int64_t{7}, "too big");
  EXPECT_EQ(v.Code, kValidationFailed);
  EXPECT_EQ(std::any_cast<int64_t>(*v.GetContext("value")), 7);
  EXPECT_EQ(std::any_cast<std::string>(*v.GetContext("reason")), "too big");

  TallyvaneError s = SecurityError("op", "why");
  EXPECT_EQ(s.Code, kSecurityViolation);
  EXPECT_EQ(std::any_cast<std::string>(*s.GetContext("operation")), "op");
}

}  // namespace
}  // namespace tallyvane::errors
