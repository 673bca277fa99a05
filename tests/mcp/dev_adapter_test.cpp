// The dev profile's adapter and interact's pure helpers: sanitising, the
// outcome a flat output's "success" gives, refusals, hybrid content, the
// strategy choice, targets and the coordinates read back from a result.
#include "mcp/dev_adapter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json/value.h"
#include "mcp/auth_state.h"
#include "mcp/dev_tools.h"

namespace tamso::mcp {
namespace {

using json = nlohmann::json;

// Lets the cases be written as JSON text and handed over in the map type that the adapter works
// on.
base::json::Object objectOf(const json& j) {
  base::json::Object out;
  for (auto& [k, v] : j.items())
    out.emplace(k, v);
  return out;
}

// Starting from an object makes an empty map compare equal to {}; a default value would be null
// and differ.
json jsonOf(const base::json::Object& o) {
  json j = json::object();
  for (const auto& [k, v] : o)
    j[k] = v;
  return j;
}

// The hidden keys go from the top level and from the step_output directly below it. A step_output
// nested inside that one keeps its image, so the cleaning doesn't recurse.
TEST(DevAdapterTest, SanitisingDropsHiddenKeysOneLevelDeep) {
  base::json::Object result = objectOf(json::parse(R"({
    "success": true, "next_steps": [1], "image": "x",
    "step_output": {"image": 1, "next_steps": 2, "kept": 3,
                    "step_output": {"image": "deeper stays"}}})"));
  sanitizeDevStructuredResult(result);
  EXPECT_EQ(jsonOf(result), json::parse(R"({"success": true, "step_output": {"kept": 3,
                              "step_output": {"image": "deeper stays"}}})"));
  // A step_output that isn't an object is left alone, even when its text happens to equal a hidden
  // key.
  base::json::Object not_object = objectOf(json::parse(R"({"step_output": "image"})"));
  sanitizeDevStructuredResult(not_object);
  EXPECT_EQ(jsonOf(not_object), json::parse(R"({"step_output": "image"})"));
}

TEST(DevAdapterTest, TheOutcomeFollowsABooleanSuccess) {
  // Only a boolean false makes the outcome failed. The string "false" and a missing success both
  // count as completed, whatever the error field says. On a failure the error becomes the reason
  // if it is a string; the number 7 is dropped and no reason is written.
  struct Case {
    const char* flat;
    json outcome;
  } cases[] = {
      {R"({"success": true, "error": "ignored"})",
       {{"operation_status", "completed"}, {"retryable", false}}},
      {R"({"success": false, "error": "tap failed"})",
       {{"operation_status", "failed"},
        {"outcome_code", "operation_failed"},
        {"reason", "tap failed"},
        {"retryable", false}}},
      {R"({"success": false})",
       {{"operation_status", "failed"},
        {"outcome_code", "operation_failed"},
        {"retryable", false}}},
      {R"({"success": false, "error": 7})",
       {{"operation_status", "failed"},
        {"outcome_code", "operation_failed"},
        {"retryable", false}}},
      {R"({"success": "false", "error": "x"})",
       {{"operation_status", "completed"}, {"retryable", false}}},
      {R"({"sessions": [], "error": "x"})",
       {{"operation_status", "completed"}, {"retryable", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flat);
    // The explicit string fills the success side of the argument; the test below passes an error
    // in the same place.
    DevActionAnswer answer = wrapDevProfileActionJSON("tap", std::nullopt, std::string(c.flat));
    ASSERT_FALSE(answer.error);
    EXPECT_EQ(answer.output.Action, "tap");
    // Comparing parsed JSON ignores key order yet still notices an extra key, so a reason that
    // should be absent may not show up as an empty string.
    EXPECT_EQ(json::parse(*outcome::EncodeEnvelope(answer.output.Outcome)), c.outcome);
    // The flat output is carried over whole, so an error that didn't shape the outcome can still
    // be read in the result.
    EXPECT_EQ(jsonOf(answer.output.Result), json::parse(c.flat));
  }
}

TEST(DevAdapterTest, FlatErrorsAndEncodingFailuresPassAsErrors) {
  // An error from the flat tool passes through word for word. The action name is still filled in,
  // while the result stays empty.
  DevActionAnswer failed =
      wrapDevProfileAction("key", std::nullopt, base::Error("worker down"), json::object());
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->text(), "worker down");
  EXPECT_EQ(failed.output.Action, "key");
  EXPECT_TRUE(failed.output.Result.empty());

  // A result that could not be encoded becomes an error that names the action, with the cause
  // after the colon.
  DevActionAnswer unencoded =
      wrapDevProfileActionJSON("swipe", std::nullopt, base::Error("bad float"));
  ASSERT_TRUE(unencoded.error);
  EXPECT_EQ(unencoded.error->text(), "encode swipe result: bad float");
  // "[1]" is valid JSON but no object, so it fails one step later, under the other prefix. Only
  // the prefix is checked, which leaves the wording of the cause free.
  DevActionAnswer unparsed = wrapDevProfileActionJSON("swipe", std::nullopt, std::string("[1]"));
  ASSERT_TRUE(unparsed.error);
  EXPECT_EQ(unparsed.error->text().rfind("normalize swipe result: ", 0), 0u);
}

TEST(DevAdapterTest, ARefusalCarriesTheAuthorizationOnlyWhenPending) {
  devAuthenticationFailure pending{.Code = "auth_required", .Message = "sign in"};
  // The authorization is optional and must be given a value before its fields can be set through
  // the arrow.
  pending.Authorization = api::CreateCLIDeviceAuthorizationResponse{};
  pending.Authorization->UserCode = "ABCD";
  pending.Authorization->VerificationUriComplete = "https://app.example/device?c=ABCD";
  DevActionAnswer refused = devProfileAuthenticationError("interact", pending);
  ASSERT_TRUE(refused.result);
  EXPECT_TRUE(refused.result->is_error);
  // Asserted, not just expected, because the next line dereferences it.
  ASSERT_TRUE(refused.result->meta);
  EXPECT_EQ((*refused.result->meta)["ui"]["resourceUri"], "ui://tamso/authorize.html");
  EXPECT_EQ(jsonOf(refused.output.Result),
            json({{"success", false}, {"error", "sign in"}, {"error_code", "auth_required"}}));
  // The link is the complete verification address, which already carries the code; the bare code
  // is handed over beside it.
  EXPECT_EQ(refused.output.Outcome.AuthorizationURL, "https://app.example/device?c=ABCD");
  EXPECT_EQ(refused.output.Outcome.AuthorizationCode, "ABCD");

  // With no authorization set, the refusal is still marked as an error but points to no page.
  // Comparing the whole outcome shows that no link or code has crept in.
  devAuthenticationFailure context{.Code = "cloud_context_invalid", .Message = "bad context"};
  DevActionAnswer plain = devProfileAuthenticationError("stop", context);
  EXPECT_TRUE(plain.result->is_error);
  EXPECT_FALSE(plain.result->meta);
  EXPECT_EQ(plain.output.Outcome, outcome::Failed("cloud_context_invalid", "bad context", false));
}

TEST(DevAdapterTest, HybridContentPutsTheJSONAheadOfAnImageOnly) {
  toolAnswer<DevScreenshotEvidence> with_image{.result = protocol::ToolResult{},
                                               .output = {.Captured = true, .LatencyMs = 12}};
  with_image.result->content.push_back(
      {.kind = protocol::Content::Kind::kImage, .data = "png", .mime_type = "image/png"});
  // The output is written as compact JSON text at the front, which pushes the image from index 0
  // to index 1. The text is compared as a string, so key order and spacing count.
  toolAnswer<DevScreenshotEvidence> hybrid = withDevHybridContent(std::move(with_image));
  ASSERT_EQ(hybrid.result->content.size(), 2u);
  EXPECT_EQ(hybrid.result->content[0].kind, protocol::Content::Kind::kText);
  EXPECT_EQ(hybrid.result->content[0].text, R"({"captured":true,"latency_ms":12})");
  EXPECT_EQ(hybrid.result->content[1].mime_type, "image/png");

  // With no image there is nothing to go ahead of, so the content stays empty. An answer without
  // any result stays that way too; none is created for it.
  toolAnswer<DevScreenshotEvidence> text_only{.result = protocol::ToolResult{}};
  EXPECT_TRUE(withDevHybridContent(std::move(text_only)).result->content.empty());
  toolAnswer<DevScreenshotEvidence> none{};
  EXPECT_FALSE(withDevHybridContent(std::move(none)).result);
}

TEST(InteractHelpersTest, StrategyAndTarget) {
  // Strategy names are trimmed and matched without regard to case. An empty strategy or "auto"
  // becomes semantic when an interaction type is given and instruction when it is blank, so " AUTO
  // " with a type of two spaces gives instruction. A named strategy wins over the type, as with
  // "instruction" and "tap".
  struct Case {
    std::string strategy, type;
    std::string want;  // "" for the error
  } cases[] = {
      {"", "", "instruction"},         {"", "tap", "semantic"},
      {" AUTO ", "  ", "instruction"}, {"auto", "swipe", "semantic"},
      {" SEMANTIC ", "", "semantic"},  {"instruction", "tap", "instruction"},
      {"coordinate", "tap", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strategy + "/" + c.type);
    base::Result<std::string> got =
        selectInteractionStrategy({.Task = "t", .Strategy = c.strategy, .InteractionType = c.type});
    if (c.want.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().text(), "strategy must be auto, semantic, or instruction");
    } else {
      EXPECT_EQ(*got, c.want);
    }
  }
  // A target of blanks counts as missing, so the trimmed task stands in for it; a real target wins
  // over the task.
  EXPECT_EQ(firstNonEmptyInteractionTarget({.Task = "  the login button ", .Target = "  "}),
            "the login button");
  EXPECT_EQ(firstNonEmptyInteractionTarget({.Task = "tap it", .Target = " Login "}), "Login");
}

TEST(InteractHelpersTest, CoordinatesReadBackFromAResult) {
  // A result with no coordinate keys gives no value at all, rather than a struct with every field
  // unset.
  EXPECT_FALSE(resolvedCoordinatesFromResult({}));
  EXPECT_FALSE(resolvedCoordinatesFromResult(objectOf({{"success", true}, {"latency_ms", 3}})));
  // Zero is a real position and must not be taken for a missing one, whether it arrives as an
  // integer or as a float.
  std::optional<ResolvedInteractionCoordinates> tap =
      resolvedCoordinatesFromResult(objectOf({{"success", true}, {"x", 0}, {"y", 0.0}}));
  ASSERT_TRUE(tap);
  EXPECT_EQ(*tap, (ResolvedInteractionCoordinates{.X = 0, .Y = 0}));
  // Fractions are cut towards zero: 10.9 becomes 10 and -3.7 becomes -3, where rounding down would
  // give -4. The string "7" isn't a number, so the end's Y stays unset while the other three are
  // kept.
  std::optional<ResolvedInteractionCoordinates> drag = resolvedCoordinatesFromResult(
      objectOf({{"start_x", 10.9}, {"start_y", -3.7}, {"end_x", 5}, {"end_y", "7"}}));
  ASSERT_TRUE(drag);
  EXPECT_EQ(*drag, (ResolvedInteractionCoordinates{.StartX = 10, .StartY = -3, .EndX = 5}));
  EXPECT_EQ(numericResultPointer(json(true)), std::nullopt);
  // A number too large for an integer is refused before conversion, since converting it would be
  // undefined behaviour.
  EXPECT_EQ(numericResultPointer(json(1e300)), std::nullopt);
}

}  // namespace
}  // namespace tamso::mcp
