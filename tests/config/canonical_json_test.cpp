/*
 * Checks the exact text of canonical JSON and the hashes taken over it. Since a hash covers the
 * bytes, a change in escaping, key order or number form would change it for the same content,
 * which is why whole strings are compared. Values, records and ready JSON text are each tried as
 * input.
 */
#include "config/canonical_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/encoding.h"
#include "config/normalize.h"
#include "config_test_support.h"

namespace tamso::config {
namespace {

using base::json::Value;

// Gives an empty string after recording a failure, so a table loop goes on to its next row.
std::string Canonical(const Value& v) {
  auto r = CanonicalTamsoJSON(v);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
  return r.ok() ? *r : "";
}

TEST(CanonicalTamsoJSON, Escapes) {
  // Invalid UTF-8 is replaced byte by byte: the cut-off sequence \xe2\x82 gives two U+FFFD marks,
  // not one. Valid text such as the umlauts and the emoji is kept as it is, but U+2028 and U+2029
  // are escaped.
  const std::pair<std::string, std::string> cases[] = {
      {"a && b", R"("a \u0026\u0026 b")"},
      {"<x>", R"("\u003cx\u003e")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f/", "\"\x7f/\""},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"grüße — «é» 😀", "\"grüße — «é» 😀\""},
      {"bad\xff\xc3", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xe2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(Canonical(Value(in)), want) << in;
  }
}

TEST(CanonicalTamsoJSON, LayoutAndOrder) {
  Value v = Value::object();
  v["run"] = "make";
  v["name"] = "Build";
  v["ios-signing"] = Value::object();
  v["Z"] = Value::array({3, -1, true, false, nullptr, 1.5, 1e21, 1e-7, 5.0});
  v["é"] = 1;
  v["e"] = Value::object();
  // Keys sort by byte, so Z comes before e and é comes last; 5.0 loses its fraction.
  EXPECT_EQ(
      Canonical(v),
      R"({"Z":[3,-1,true,false,null,1.5,1e+21,1e-7,5],"e":{},"ios-signing":{},"name":"Build",)"
      R"("run":"make","é":1})");

  // Insertion order does not matter; list order does.
  Value a = Value::object(), b = Value::object();
  a["x"] = 1;
  a["y"] = 2;
  b["y"] = 2;
  b["x"] = 1;
  EXPECT_EQ(Canonical(a), Canonical(b));
  EXPECT_NE(Canonical(Value::array({1, 2})), Canonical(Value::array({2, 1})));
}

TEST(CanonicalTamsoJSON, RecordsAndFailures) {
  EffectiveBuildRecipe r;
  r.Framework = "ios";
  r.SelectedProjectRoot = ".";
  r.ExecutionDirectory = ".";
  r.BuildCommands = {BuildStepItem::Mapping({{"run", "a"}, {"name", "n"}})};
  r.TimeoutSeconds = 60;
  auto text = CanonicalTamsoJSON(r);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({"build_commands":[{"name":"n","run":"a"}],"caches":[],"env":{},)"
                   R"("execution_directory":".","framework":"ios","secret_refs":[],)"
                   R"("selected_project_root":".","setup_commands":[],"timeout_seconds":60})");

  // NaN has no JSON form, so encoding must fail instead of yielding text to hash.
  r.BuildCommands = {BuildStepItem::Mapping({{"ios-signing", {{"n", std::nan("")}}}})};
  auto failed = CanonicalTamsoJSON(r);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().text().starts_with("marshal canonical configuration: "))
      << failed.error().text();

  EXPECT_EQ(canonicalizeJSONText("{").error().text().substr(0, 30),
            "decode canonical configuration");
  // Numbers given as text keep their spelling: 1.50 stays 1.50, while a Value of 5.0 prints as 5.
  EXPECT_EQ(canonicalizeJSONText(R"({"b": 1.50, "a": [1e2]})").value(), R"({"a":[1e2],"b":1.50})");
}

TEST(HashCanonicalTamsoJSON, DomainPrefix) {
  const std::string json = R"({"a":1})";
  std::string input = std::string("tamso:build-definition:v1") + '\0' + json;
  // 25 characters of domain plus the NUL that parts it from the JSON make 26.
  EXPECT_EQ(input.size(), 26u + json.size());
  EXPECT_EQ(hashCanonicalTamsoJSON(kDomainBuildDefinition, json), base::Sha256Hex(input));
  EXPECT_NE(hashCanonicalTamsoJSON(kDomainBuildDefinition, json),
            hashCanonicalTamsoJSON(kDomainBuildProfile, json));

  auto h = HashTamsoProjection(kDomainReviewPolicy, Value{{"b", 1}, {"a", "&"}});
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(*h, hashCanonicalTamsoJSON(kDomainReviewPolicy, R"({"a":"\u0026","b":1})"));
}

}  // namespace
}  // namespace tamso::config
