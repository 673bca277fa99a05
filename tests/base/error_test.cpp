/*
 * Checks how errors are built, chained and searched, and how Result and Status carry them. Parse,
 * Doubled and Chain form a small call chain in which TAMSO_TRY hands a failure up and each level
 * wraps it with its own text. The other tests look into such chains by kind with As and by
 * identity with Is.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <string>

namespace tamso::base {
namespace {

// A plain struct can serve as an error's kind; Error::Of takes the error's text from its Text().
struct SampleKind {
  std::string code;
  std::string Text() const { return "sample: " + code; }
};

struct OtherKind {
  int n = 0;
  std::string Text() const { return "other " + std::to_string(n); }
};

Result<int> Parse(bool fail) {
  if (fail) return Error("bad number");
  return 42;
}

Result<int> Doubled(bool fail) {
  // On success this yields the value, here 42; on failure it returns the wrapped error from
  // Doubled, and the multiplication is not reached.
  int v = TAMSO_TRY(Parse(fail).Wrap("failed to parse"));
  return v * 2;
}

Status Chain(bool fail) {
  // The int is dropped, as a Status carries just success or an error.
  TAMSO_TRY(Doubled(fail).Wrap("failed to list tests"));
  return Ok();
}

TEST(ErrorTest, WrapBuildsGoText) {
  Error cause("connection refused");
  Error wrapped = Error::Wrap("failed to list tests", cause);
  EXPECT_EQ(wrapped.text(), "failed to list tests: connection refused");
  ASSERT_TRUE(wrapped.cause().has_value());
  EXPECT_EQ(wrapped.cause()->text(), "connection refused");
  EXPECT_FALSE(cause.cause().has_value());
}

TEST(ErrorTest, TryPropagatesAndWrapsAlongTheChain) {
  Result<int> ok = Doubled(false);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 84);

  Status st = Chain(true);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "failed to list tests: failed to parse: bad number");
  EXPECT_TRUE(Chain(false).ok());
}

TEST(ErrorTest, AsFindsKindAnywhereInChain) {
  Error typed = Error::Of(SampleKind{"no_config"});
  EXPECT_EQ(typed.text(), "sample: no_config");
  Error outer = Error::Wrap("b", Error::Wrap("a", typed));
  EXPECT_EQ(outer.text(), "b: a: sample: no_config");

  const SampleKind* k = As<SampleKind>(outer);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->code, "no_config");
  EXPECT_EQ(As<OtherKind>(outer), nullptr);
  // payload looks at the outermost error alone, while As walks down the causes.
  EXPECT_EQ(outer.payload<SampleKind>(), nullptr);
  EXPECT_NE(typed.payload<SampleKind>(), nullptr);
}

TEST(ErrorTest, KindWithCauseKeepsBoth) {
  Error cause = Error::Of(OtherKind{7});
  Error typed = Error::Of(SampleKind{"x"}, cause);
  // Unlike Wrap, a kind with a cause does not add the cause's text to its own.
  EXPECT_EQ(typed.text(), "sample: x");
  ASSERT_NE(As<OtherKind>(typed), nullptr);
  EXPECT_EQ(As<OtherKind>(typed)->n, 7);
}

TEST(ErrorTest, IsMatchesSentinelIdentityNotText) {
  static const Error sentinel("not found");
  Error same_text("not found");
  Error wrapped = Error::Wrap("lookup", sentinel);
  EXPECT_TRUE(Is(wrapped, sentinel));
  EXPECT_TRUE(Is(sentinel, sentinel));
  // Equal text is not enough: Is looks for the sentinel itself or an error that has it in its
  // chain.
  EXPECT_FALSE(Is(same_text, sentinel));
  EXPECT_FALSE(Is(Error::Wrap("lookup", same_text), sentinel));
}

TEST(ErrorTest, WithCauseKeepsCustomTextAndCause) {
  static const Error sentinel("boom");
  Error e = Error::WithCause("boom (see the logs)", sentinel);
  EXPECT_EQ(e.text(), "boom (see the logs)");
  EXPECT_TRUE(Is(e, sentinel));
}

TEST(ErrorTest, ResultOfMoveOnlyValue) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(5);
  ASSERT_TRUE(r.ok());
  // The result has to be moved from, since a unique_ptr cannot be copied out.
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 5);
}

}  // namespace
}  // namespace tamso::base
