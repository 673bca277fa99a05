/*
 * Checks how a build status is reduced to one state word, first by calling the classifier directly
 * and then by decoding JSON into the status struct. Decoding fills a missing state from the older
 * fields with the same rules, and encoding is checked as exact text.
 */
#include "devloop/build_status.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json/codec.h"

namespace tamso::devloop {
namespace {

TEST(BuildStatusDecoding, StateClassification) {
  // Matching ignores case, an unknown word passes through unchanged, and a reason that mentions
  // capacity outranks even "success".
  struct Case {
    std::string status, job, reason, want;
  } cases[] = {
      {"", "", "", ""},
      {"idle", "", "", ""},
      {"Pending", "", "", "queued"},
      {"running", "", "", "preparing"},
      {"running", "j1", "", "building"},
      {"completed", "", "", "success"},
      {"timed_out", "", "", "failed"},
      {"canceled", "", "", "cancelled"},
      {"verifying", "", "", "verifying"},
      {"upload_error", "", "", "failed"},
      {"weird", "", "", "weird"},
      {"success", "", "runner CAPACITY exhausted", "capacity_blocked"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(classifyBuildState(c.status, c.job, c.reason), c.want) << c.status;
}

TEST(BuildStatusDecoding, OlderRebuildShapeFillsTheGaps) {
  auto legacy = base::json::Decode<BuildStatus>(
      R"({"status":"success","remote_build_version_id":"bv-1","remote_build_version":" 2.0 "})");
  ASSERT_TRUE(legacy.ok());
  EXPECT_EQ(legacy->state, "success");
  EXPECT_EQ(legacy->built_version, "2.0");
  EXPECT_TRUE(legacy->fresh_build_applied);

  auto blocked = base::json::Decode<BuildStatus>(R"({"error":"no capacity"})");
  ASSERT_TRUE(blocked.ok());
  EXPECT_EQ(blocked->state, "capacity_blocked");
  EXPECT_EQ(blocked->reason, "no capacity");
  EXPECT_TRUE(blocked->retryable);

  // An explicit state wins, so the contradictory "failed" status changes neither the state nor
  // retryable.
  auto current = base::json::Decode<BuildStatus>(
      R"({"state":"building","remote_job_id":"j2","status":"failed"})");
  ASSERT_TRUE(current.ok());
  EXPECT_EQ(current->state, "building");
  EXPECT_EQ(current->remote_job_id, "j2");
  EXPECT_FALSE(current->retryable);

  EXPECT_FALSE(base::json::Decode<BuildStatus>(R"({"status":7})").ok());
  // Empty strings are left out of the JSON, while both booleans are written even when false.
  EXPECT_EQ(*base::json::Encode(BuildStatus{.state = "queued"}),
            R"({"state":"queued","fresh_build_applied":false,"retryable":false})");
}

}  // namespace
}  // namespace tamso::devloop
