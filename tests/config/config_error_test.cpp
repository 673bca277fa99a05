/*
 * Checks the text and JSON form of ConfigError, and that it can be found again inside a wrapped
 * base::Error.
 */
#include "config/config_error.h"

#include <gtest/gtest.h>

#include "base/json/codec.h"

namespace tamso::config {
namespace {

TEST(ConfigError, TextIsMessageOrStageAndCode) {
  ConfigError e{.Stage = "contract", .Code = "unknown_field", .Path = {"build", "x"}};
  EXPECT_EQ(e.Error(), "contract: unknown_field");
  // A message replaces the stage and code in the text; it is not added to them.
  e.Message = "profile names must be unique";
  EXPECT_EQ(e.Error(), "profile names must be unique");
}

TEST(ConfigError, JSONForm) {
  ConfigError bare{.Stage = "read", .Code = "config_too_large"};
  // The path is written even when empty, while an unset message, line and column are left out.
  EXPECT_EQ(*base::json::Encode(bare), R"({"stage":"read","code":"config_too_large","path":[]})");

  ConfigError full{.Stage = "yaml_syntax",
                   .Code = "invalid_yaml",
                   .Path = {"build", "caches", "1", "key"},
                   .Message = "a sentence",
                   .Line = 3,
                   .Column = 7};
  EXPECT_EQ(*base::json::Encode(full),
            R"({"stage":"yaml_syntax","code":"invalid_yaml","path":["build","caches","1","key"],)"
            R"("message":"a sentence","line":3,"column":7})");

  // Line and column are left out independently, so a known line without a column is kept.
  ConfigError line_only{.Stage = "yaml_syntax", .Code = "invalid_yaml", .Line = 2};
  EXPECT_EQ(*base::json::Encode(line_only),
            R"({"stage":"yaml_syntax","code":"invalid_yaml","path":[],"line":2})");

  auto back = base::json::Decode<ConfigError>(*base::json::Encode(full));
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, full);
}

TEST(ConfigError, FoundThroughWrapping) {
  ConfigError e{.Stage = "yaml_syntax", .Code = "duplicate_mapping_key", .Line = 4, .Column = 1};
  // The wrapper puts its own text in front, yet the typed error stays reachable, so callers can
  // still read its stage and line; a plain error gives null.
  base::Error err = base::Error::Wrap("failed to load config", e.ToError());
  EXPECT_EQ(err.text(), "failed to load config: yaml_syntax: duplicate_mapping_key");
  const ConfigError* found = AsConfigError(err);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, e);
  EXPECT_EQ(AsConfigError(base::Error("plain")), nullptr);
}

}  // namespace
}  // namespace tamso::config
