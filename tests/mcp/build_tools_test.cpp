// The app-name rules of create_app: the canonical name that makes a create
// idempotent, and which refusals count as "the app already exists".
#include "mcp/build_tools.h"

#include <gtest/gtest.h>

#include "api/errors.h"

namespace tamso::mcp {
namespace {

TEST(CanonicalizeAppName, FoldsCaseSeparatorsAndPunctuation) {
  struct Case {
    const char* name;
    const char* want;
  };
  const Case cases[] = {
      {"My_App (iOS)!", "my app ios"},
      {"my app ios", "my app ios"},
      {"  Shop  ", "shop"},
      {"stand-in.shop", "stand in shop"},
      {"a__b--c..d", "a b c d"},
      {"caf\xc3\xa9 bar", "caf bar"},
      {"!!!", ""},
      {"   ", ""},
      {"Release 2", "release 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canonicalizeAppName(c.name), c.want) << c.name;
  }
}

TEST(IsAppAlreadyExistsError, A409OrTheWordsAlreadyExists) {
  EXPECT_TRUE(isAppAlreadyExistsError(
      base::Error::Of(api::APIError{.StatusCode = 409, .Message = "Conflict"})));
  EXPECT_TRUE(isAppAlreadyExistsError(base::Error("App Already Exists for this platform")));
  EXPECT_FALSE(isAppAlreadyExistsError(
      base::Error::Of(api::APIError{.StatusCode = 422, .Message = "Invalid app"})));
  EXPECT_FALSE(isAppAlreadyExistsError(base::Error("connection refused")));
}

}  // namespace
}  // namespace tamso::mcp
