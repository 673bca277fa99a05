/*
 * Pins down how the run options given as text are parsed: runtime variables, launch environment
 * entries and a location. Both KEY=VALUE parsers return an optional map inside a result, so no
 * entries, good entries and a bad entry are three separate outcomes. Their key rules differ, and
 * the tables hold the exact error text because users see it. The location parser splits, converts
 * and then range-checks two numbers, and the order of those steps shows in which error comes
 * first.
 */
#include "cmd/run_start/run_options.h"

#include <gtest/gtest.h>

namespace tamso::cmd {
namespace {

TEST(RunOptionsTest, VariableNames) {
  for (const char* ok : {"a", "A1", "a-b_c", "api_key", "x-y-z", "9"}) {
    EXPECT_TRUE(isValidVariableName(ok)) << ok;
  }
  // Separators may stand only between letters or digits, so mixed neighbours such as "a-_b" fail
  // just like "a__b". Letters outside ASCII and dots are refused too.
  for (const char* bad : {"", "_a", "a_", "-a", "a-", "a__b", "a-_b", "a--b", "a b", "é", "a.b"}) {
    EXPECT_FALSE(isValidVariableName(bad)) << bad;
  }
}

TEST(RunOptionsTest, RuntimeVars) {
  // No entries give a successful result with no map in it, which is different from an empty map.
  auto none = parseRuntimeVars({});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  // Each entry is split at its first '=', so "a=b=c" gives the value "b=c". Keys are trimmed but
  // values are not, so " user =1" and "user= two " share the key "user"; the later one wins and
  // keeps its spaces. An empty value is allowed.
  auto vars = parseRuntimeVars({"a=b=c", " user =1", "user= two ", "empty="});
  ASSERT_TRUE(vars.ok()) << vars.error().text();
  EXPECT_EQ(**vars, (StringMap{{"a", "b=c"}, {"user", " two "}, {"empty", ""}}));

  struct Case {
    std::string value, error;
  };
  const Case cases[] = {
      {"novalue", "invalid --var \"novalue\": expected KEY=VALUE"},
      {"=1", "invalid --var \"=1\": empty key"},
      {"  =1", "invalid --var \"  =1\": empty key"},
      {"_a=1",
       "invalid --var \"_a=1\": key \"_a\" must use letters, numbers, hyphens, or underscores; "
       "hyphens and underscores cannot be first, last, or adjacent"},
      {"a__b=1",
       "invalid --var \"a__b=1\": key \"a__b\" must use letters, numbers, hyphens, or "
       "underscores; hyphens and underscores cannot be first, last, or adjacent"},
  };
  for (const Case& c : cases) {
    // The good entry comes first to show that one bad entry fails the whole call, with no partial
    // map returned.
    auto r = parseRuntimeVars({"ok=1", c.value});
    ASSERT_FALSE(r.ok()) << c.value;
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(RunOptionsTest, LaunchEnv) {
  // Launch keys may contain dots and begin with an underscore, which runtime variable names may
  // not. A repeated key keeps the last value, so "A.B-C" ends as "2", and "_x" keeps the spaces
  // around its value.
  auto vars = parseLaunchEnvVars({"A.B-C=1", "_x = y ", "A.B-C=2"});
  ASSERT_TRUE(vars.ok()) << vars.error().text();
  EXPECT_EQ(**vars, (StringMap{{"A.B-C", "2"}, {"_x", " y "}}));
  EXPECT_FALSE(parseLaunchEnvVars({})->has_value());

  struct Case {
    std::string value, error;
  };
  // The reserved prefixes are matched without regard to case, so "dyld_insert" and "Dravimel_X"
  // are refused, and the message repeats the key as it was typed.
  const Case cases[] = {
      {"X", "invalid --launch-env \"X\": expected KEY=VALUE"},
      {" =v", "invalid --launch-env \" =v\": empty key"},
      {"1A=v", "invalid --launch-env \"1A=v\": key \"1A\" must match [A-Za-z_][A-Za-z0-9_.-]*"},
      {"A B=v", "invalid --launch-env \"A B=v\": key \"A B\" must match [A-Za-z_][A-Za-z0-9_.-]*"},
      {"dyld_insert=v",
       "invalid --launch-env \"dyld_insert=v\": key \"dyld_insert\" uses a reserved prefix "
       "(DYLD_, SIMCTL_CHILD_, DRAVIMEL_) and is not allowed"},
      {"Dravimel_X=v",
       "invalid --launch-env \"Dravimel_X=v\": key \"Dravimel_X\" uses a reserved prefix "
       "(DYLD_, SIMCTL_CHILD_, DRAVIMEL_) and is not allowed"},
      {"SIMCTL_CHILD_FOO=v",
       "invalid --launch-env \"SIMCTL_CHILD_FOO=v\": key \"SIMCTL_CHILD_FOO\" uses a reserved "
       "prefix (DYLD_, SIMCTL_CHILD_, DRAVIMEL_) and is not allowed"},
  };
  for (const Case& c : cases) {
    auto r = parseLaunchEnvVars({c.value});
    ASSERT_FALSE(r.ok()) << c.value;
    EXPECT_EQ(r.error().text(), c.error);
  }
  // The key is trimmed before the prefix test. The underscore is part of the prefix, so "DYLDX" is
  // an ordinary key.
  EXPECT_TRUE(isReservedLaunchEnvKey(" dyld_x"));
  EXPECT_FALSE(isReservedLaunchEnvKey("DYLDX"));
}

TEST(RunOptionsTest, Location) {
  struct Case {
    std::string value;
    double lat, lng;
    std::string error;
  };
  // Limits are inclusive and spaces around each number are dropped. "1E-400" is too small for a
  // double and becomes 0, while "1e400" is an error. The split is at the first comma, so "1,2,3"
  // leaves "2,3" as a bad longitude. "91,500" is wrong twice but reports the latitude, which is
  // checked first. NaN and inf count as bad syntax, so they never reach the range check.
  const Case cases[] = {
      {"37.7749,-122.4194", 37.7749, -122.4194, ""},
      {" 90 , 180 ", 90, 180, ""},
      {"-90,-180", -90, -180, ""},
      {"+1e1,.5", 10, 0.5, ""},
      {"1E-400,0", 0, 0, ""},
      {"37.7749", 0, 0, "invalid --location format: expected lat,lng (e.g. 37.7749,-122.4194)"},
      {"90.000001,0", 0, 0, "latitude must be between -90 and 90 (got 90.000001)"},
      {"0,-180.5", 0, 0, "longitude must be between -180 and 180 (got -180.500000)"},
      {"91,500", 0, 0, "latitude must be between -90 and 90 (got 91.000000)"},
      {"abc,1", 0, 0, "invalid latitude: strconv.ParseFloat: parsing \"abc\": invalid syntax"},
      {"1,", 0, 0, "invalid longitude: strconv.ParseFloat: parsing \"\": invalid syntax"},
      {"NaN,1", 0, 0, "invalid latitude: strconv.ParseFloat: parsing \"NaN\": invalid syntax"},
      {"1,inf", 0, 0, "invalid longitude: strconv.ParseFloat: parsing \"inf\": invalid syntax"},
      {"1e400,1", 0, 0,
       "invalid latitude: strconv.ParseFloat: parsing \"1e400\": value out of range"},
      {"1,2,3", 0, 0, "invalid longitude: strconv.ParseFloat: parsing \"2,3\": invalid syntax"},
  };
  for (const Case& c : cases) {
    auto r = parseLocation(c.value);
    // An empty error marks a case that must parse; lat and lng are compared only then, so the
    // zeros in the failing rows mean nothing.
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.value << ": " << r.error().text();
      EXPECT_DOUBLE_EQ(r->latitude, c.lat) << c.value;
      EXPECT_DOUBLE_EQ(r->longitude, c.lng) << c.value;
    } else {
      ASSERT_FALSE(r.ok()) << c.value;
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace tamso::cmd
