// The verdict on finished live steps and the outcome block's JSON.
#include "outcome/outcome.h"

#include <gtest/gtest.h>

namespace tamso::outcome {
namespace {

TEST(EvaluateLiveStepTest, Verdicts) {
  // One finished step and its verdict. A blank expected type gives way to the reported one;
  // otherwise expected decides, so "action" passes with "validation_result":false even when
  // "validation" was reported. Types are compared exactly: "Validation" is not treated as a
  // validation. Output is decoded before success is looked at, so a failed step with "{" is
  // malformed_step_output and not step_failed. Empty output is not malformed.
  struct Case {
    bool success;
    std::string expected;
    std::string reported;
    std::string output;
    std::string code;  // "" = no error
    std::string text;
  } cases[] = {
      {true, "validation", "", R"({"validation_result":false,"status_reason":"  "})",
       "validation_failed", "validation failed"},
      {true, "validation", "", R"({"validation_result":false,"status_reason":" cart is empty "})",
       "validation_failed", "cart is empty"},
      {true, "validation", "", R"({"validation_result":true})", "", ""},
      {true, "validation", "", R"({"status":"done"})", "validation_result_missing",
       "validation completed without a validation result"},
      {true, "validation", "", "", "validation_result_missing",
       "validation completed without a validation result"},
      {true, "  ", "validation", R"({"validation_result":false})", "validation_failed",
       "validation failed"},
      {true, "action", "validation", R"({"validation_result":false})", "", ""},
      {true, "Validation", "", "", "", ""},
      {false, "action", "", "", "step_failed", "live step failed"},
      {false, "action", "", R"({"status_reason":"button not found"})", "step_failed",
       "button not found"},
      {true, "action", "", R"({"status":"failed"})", "", ""},
      {true, "action", "", "[1,2]", "malformed_step_output",
       "live step returned malformed output: decode liveStepSummary: expected an object, got a "
       "list"},
      {false, "action", "", "{", "malformed_step_output",
       "live step returned malformed output: unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    base::Status got = EvaluateLiveStep(c.success, c.expected, c.reported, c.output);
    // An empty code stands for a passing step, which has no error to take apart, so the loop moves
    // on before the checks below.
    if (c.code.empty()) {
      EXPECT_TRUE(got.ok()) << c.output << ": " << got.error().text();
      continue;
    }
    ASSERT_FALSE(got.ok()) << c.output;
    // The code is found on the concrete error type alone, so the general error is cast back first.
    // The ASSERT keeps a failed cast from being dereferenced.
    const LiveStepError* e = base::As<LiveStepError>(got.error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Code, c.code) << c.output;
    EXPECT_EQ(got.error().text(), c.text) << c.output;
  }
}

TEST(EvaluateLiveStepTest, ABlankReasonReadsAsLiveStepFailed) {
  // The single space shows that a reason is judged after trimming and not just by being empty.
  LiveStepError blank{"step_failed", " "};
  EXPECT_EQ(blank.Text(), "live step failed");
}

TEST(EnvelopeTest, AlwaysWrittenAndOptionalKeys) {
  Envelope minimal{.OperationStatus = "completed"};
  // The two keys that are written even at their defaults; the others disappear when unset.
  EXPECT_EQ(*EncodeEnvelope(minimal), R"({"operation_status":"completed","retryable":false})");

  Envelope full;
  full.OperationStatus = "failed";
  full.OutcomeCode = "auth_required";
  full.Reason = "sign in <first>";
  full.Retryable = true;
  full.SessionID = "s-1";
  // Zero is a real index and must be written, so the key depends on whether a value was set and
  // not on its being non-zero.
  full.SessionIndex = 0;
  full.ViewerURL = "https://app.example/sessions/s-1";
  full.AuthorizationURL = "https://app.example/device";
  full.AuthorizationCode = "ABCD-EFGH";
  EXPECT_EQ(*EncodeEnvelope(full),
            R"({"operation_status":"failed","outcome_code":"auth_required","reason":"sign in )"
            R"(\u003cfirst\u003e","retryable":true,"session_id":"s-1","session_index":0,)"
            R"("viewer_url":"https://app.example/sessions/s-1","authorization_url":)"
            R"("https://app.example/device","authorization_code":"ABCD-EFGH"})");
  // Decoding undoes the escapes too, so the round trip gives back an equal envelope.
  EXPECT_EQ(*DecodeEnvelope(*EncodeEnvelope(full)), full);
}

TEST(EnvelopeTest, CompletedAndFailedSetOnlyTheirFields) {
  EXPECT_EQ(*EncodeEnvelope(Completed()), R"({"operation_status":"completed","retryable":false})");
  EXPECT_EQ(*EncodeEnvelope(Failed("grounding_failed", "not found", true)),
            R"({"operation_status":"failed","outcome_code":"grounding_failed",)"
            R"("reason":"not found","retryable":true})");
  // An empty reason drops its key, while a false retryable is still written.
  EXPECT_EQ(*EncodeEnvelope(Failed("operation_failed", "", false)),
            R"({"operation_status":"failed","outcome_code":"operation_failed","retryable":false})");
}

}  // namespace
}  // namespace tamso::outcome
