/*
 * Tests that wrapping joins texts and keeps causes for Is() and As(), that sentinels match only by
 * identity, and that path and link errors read like system messages and keep errno.
 */
#include "base/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace tallyvane::base {
namespace {

struct Payload {
  int code;
};

TEST(Error, WrapJoinsTextsAndKeepsTheCause) {
  Error sentinel = Error::Sentinel("files were not verified by this run");
  Error wrapped = Error::Wrap("record generation", Error::Wrap("copy", sentinel));
  EXPECT_EQ(wrapped.Message(), "record generation: copy: files were not verified by this run");
  EXPECT_TRUE(wrapped.Is(sentinel));
  // Equal text does not make a sentinel: only the identity from Sentinel() counts, and a second
  // Sentinel() call with the same text has another one.
  EXPECT_FALSE(Error("files were not verified by this run").Is(sentinel));
  EXPECT_FALSE(wrapped.Is(Error::Sentinel("files were not verified by this run")));
}

TEST(Error, TypedPayloadIsFoundThroughWraps) {
  Error typed = Error::Typed("bad request", Payload{7});
  Error outer = Error::Wrap("copy", typed);
  ASSERT_NE(outer.As<Payload>(), nullptr);
  EXPECT_EQ(outer.As<Payload>()->code, 7);
  EXPECT_EQ(Error("x").As<Payload>(), nullptr);
}

TEST(Error, PathAndLinkErrorsReadLikeTheSystemAndKeepErrno) {
  Error p = MakePathError("open", "/x/a.mov", ENOENT);
  EXPECT_EQ(p.Message(), "open /x/a.mov: no such file or directory");
  EXPECT_EQ(p.Errno(), ENOENT);
  ASSERT_NE(p.As<PathError>(), nullptr);
  EXPECT_EQ(p.As<PathError>()->path, "/x/a.mov");

  Error l = MakeLinkError("rename", "/a", "/b", EXDEV);
  EXPECT_EQ(l.Message(), "rename /a /b: invalid cross-device link");
  // The errno survives a Wrap because WithCause copies it from the cause.
  EXPECT_EQ(Error::Wrap("move", l).Errno(), EXDEV);
  EXPECT_EQ(ErrnoText(EACCES), "permission denied");
}

}  // namespace
}  // namespace tallyvane::base
