// The dev command's texts: the progress duration, the rebuild log and its
// sanitising, the branch row and pre-flight box, the telemetry status and the
// CI test.
#include "cmd/dev/dev_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "analytics/errors.h"
#include "analytics/recorder.h"
#include "api/apps.h"
#include "base/context.h"
#include "base/time.h"
#include "cmd/dev/dev_status_file.h"
#include "ui/output.h"

namespace tamso::cmd {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Below one second the value is rounded to the nearest 100 ms, from there on to whole seconds,
// with halves going up. So 49ms gives 0s and 50ms gives 100ms; 949ms gives 900ms, while 950ms
// already becomes 1s; 1499ms gives 1s and 1500ms gives 2s. Negative durations are shown as 0s.
TEST(DevFormats, ProgressDuration) {
  struct Case {
    base::Duration in;
    std::string want;
  } cases[] = {
      {0s, "0s"},       {-3s, "0s"},      {40ms, "0s"},     {49ms, "0s"},      {50ms, "100ms"},
      {250ms, "300ms"}, {300ms, "300ms"}, {949ms, "900ms"}, {950ms, "1s"},     {1500ms, "2s"},
      {1499ms, "1s"},   {45s, "45s"},     {125s, "2m5s"},   {3603s, "1h0m3s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatProgressDuration(c.in), c.want) << c.in.count();
}

// Colour codes and window titles leave at most one blank behind, so the words on either side stay
// apart, whereas lone control characters vanish and join their neighbours. A sequence cut off by
// the end of the text takes the rest with it. An escape byte that opens no known sequence is
// dropped alone, which keeps the Z.
TEST(DevRebuildLog, SanitisingBuildOutput) {
  struct Case {
    // Some inputs below are split into two literals because a hex escape takes in every hex digit
    // that follows: the "a" of "after" would otherwise become part of the escape.
    std::string in, want;
  } cases[] = {
      {"\x1b[31merror:\x1b[0m  failed\r\n", "error: failed"},
      {"\x1b[1;32m \x1b[0m  \t", ""},
      {"before\x1b]0;window title\x07"
       "after",
       "before after"},
      {"before\x1b]8;;https://x\x1b\\after", "before after"},
      {"a\x01\x02"
       "b\x7f c",
       "ab c"},
      {"Grüße  aus\tZürich", "Grüße aus Zürich"},
      {"cut \x1b[38;5", "cut"},
      {"cut \x1b]0;never ends", "cut"},
      {"\x1bZ next", "Z next"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sanitizeDevRebuildLogMessage(c.in), c.want) << c.in;
}

TEST(DevRebuildLog, AppendKeepsOnlyMessagesWithText) {
  // Without a result to append to, the call does nothing and returns an empty entry.
  EXPECT_EQ(appendDevRebuildLog(nullptr, "info", "x"), devRebuildLogEntry{});

  devRebuildResult r;
  // The kind is trimmed and the message sanitised before storing, and the returned entry equals
  // the stored one.
  devRebuildLogEntry e = appendDevRebuildLog(&r, " warning ", "\x1b[33mslow\x1b[0m  step\n");
  EXPECT_EQ(e.message, "slow step");
  EXPECT_EQ(e.kind, "warning");
  ASSERT_EQ(r.logs.size(), 1u);
  EXPECT_EQ(r.logs[0], e);
  // UTC with a "Z" and no trailing fraction zeros.
  ASSERT_FALSE(e.at.empty());
  EXPECT_EQ(e.at.back(), 'Z');
  EXPECT_TRUE(base::ParseRFC3339(e.at).ok()) << e.at;
  auto dot = e.at.find('.');
  // The fraction is optional. If there is one, the character before the "Z" is its last digit and
  // must not be a zero.
  if (dot != std::string::npos) EXPECT_NE(e.at[e.at.size() - 2], '0') << e.at;

  // Nothing is left once the colour code and blanks are gone, so the list does not grow.
  EXPECT_EQ(appendDevRebuildLog(&r, "info", "\x1b[0m   "), devRebuildLogEntry{});
  EXPECT_EQ(r.logs.size(), 1u);
}

TEST(DevRebuildLog, PublishHandsOnKeptEntries) {
  devRebuildResult r;
  // An empty publisher is allowed; the entry is still kept.
  appendAndPublishDevRebuildLog(&r, nullptr, "info", "no publisher");
  ASSERT_EQ(r.logs.size(), 1u);

  std::vector<std::string> seen;
  auto publish = [&](const std::string& at, const std::string& message, const std::string& kind) {
    seen.push_back(at + "|" + message + "|" + kind);
  };
  appendAndPublishDevRebuildLog(&r, publish, "success", "Installed");
  // Sanitises to nothing, so it is neither stored nor published, and both counts below stay where
  // they were.
  appendAndPublishDevRebuildLog(&r, publish, "info", " \x1b[2m ");
  ASSERT_EQ(seen.size(), 1u);
  // The publisher gets the stored time stamp, not one taken again.
  EXPECT_EQ(seen[0], r.logs.back().at + "|Installed|success");
  EXPECT_EQ(r.logs.size(), 2u);
}

// A source of "branch:" plus the current branch means a match, and the current branch then fills
// in for a build that names none. With "latest" the build's branch is shown, with a warning only
// if there is a current branch to compare with. If the build's branch is unknown and nothing
// matched, there is no row.
TEST(DevTexts, BranchRow) {
  struct Case {
    std::string build, current, source;
    std::optional<ui::PreflightRow> want;
  } cases[] = {
      {"main", "main", "branch:main", ui::PreflightRow{"Branch:", "main (matches current)", "✓"}},
      {"", "feat", "branch:feat", ui::PreflightRow{"Branch:", "feat (matches current)", "✓"}},
      {"main", "feat", "latest", ui::PreflightRow{"Branch:", "main (no match for feat)", "⚠"}},
      {"main", "", "latest", ui::PreflightRow{"Branch:", "main", ""}},
      {"", "feat", "latest", std::nullopt},
      {"", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = buildBranchRow(c.build, c.current, c.source);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.build << "/" << c.source;
    if (got) {
      EXPECT_EQ(got->Key, c.want->Key);
      EXPECT_EQ(got->Value, c.want->Value);
      EXPECT_EQ(got->Icon, c.want->Icon);
    }
  }
}

TEST(DevPreflight, RowsOfAPickedBuild) {
  api::BuildVersion build;
  build.id = "bv-1";
  build.version = "1.4.0";
  build.uploaded_at = "2026-12-15T10:00:00Z";
  devPreflightRequest r;
  r.providerDisplayName = "Expo";
  r.devicePlatform = "android";
  r.platformKey = "android";
  r.buildVersionID = "bv-1";
  // The request holds a plain pointer, so build has to outlive the call that makes the box.
  r.build = &build;
  r.selectionSource = "branch:feature/x";
  r.metadata = base::json::Object{{"git", base::json::Object{{"branch", "feature/x"}}}};
  r.providerName = "expo";
  ui::PreflightBoxInput box = devPreflightBox(r);
  ASSERT_EQ(box.Rows.size(), 6u);
  EXPECT_EQ(box.Rows[0].Key, "Provider:");
  EXPECT_EQ(box.Rows[0].Value, "Expo");
  // The platform key is added in brackets; the test below leaves it empty and gets the platform
  // alone.
  EXPECT_EQ(box.Rows[1].Value, "android (android)");
  EXPECT_EQ(box.Rows[2].Value, "1.4.0");
  EXPECT_EQ(box.Rows[3].Value, "feature/x (matches current)");
  EXPECT_EQ(box.Rows[4].Key, "Build type:");
  EXPECT_EQ(box.Rows[5].Key, "Uploaded:");
  EXPECT_EQ(box.Rows[5].Value, "2026-12-15T10:00:00Z");
  // The verdict itself is left open here. Whichever one comes out, the icon of the build type row
  // and the verdict text have to agree with it, and the unverified case must carry no fix.
  const std::string icon = box.Rows[4].Icon;
  if (box.Verdict == ui::PreflightPass) {
    EXPECT_EQ(icon, "✓");
    EXPECT_EQ(box.VerdictText, "Build is compatible with hot reload");
  } else if (box.Verdict == ui::PreflightFail) {
    EXPECT_EQ(icon, "✗");
    EXPECT_EQ(box.VerdictText, "This build will NOT work with hot reload");
    EXPECT_EQ(box.FixHeader, "To fix, upload a dev client build:");
  } else {
    EXPECT_EQ(icon, "⚠");
    EXPECT_EQ(box.VerdictText, "Could not verify hot-reload compatibility");
    EXPECT_TRUE(box.FixHeader.empty());
  }
}

TEST(DevPreflight, WithoutAPickedBuild) {
  devPreflightRequest r;
  r.providerDisplayName = "React Native";
  r.devicePlatform = "ios";
  r.buildVersionID = "bv-9";
  r.providerName = "react-native";
  ui::PreflightBoxInput box = devPreflightBox(r);
  // No branch and no upload time without a picked build.
  ASSERT_EQ(box.Rows.size(), 4u);
  EXPECT_EQ(box.Rows[1].Value, "ios");
  // With no version to show, the row falls back to the build version id.
  EXPECT_EQ(box.Rows[2].Value, "bv-9");
  EXPECT_EQ(box.Rows[2].Key, "Build:");
  EXPECT_EQ(box.Rows[2].Icon, "");
  EXPECT_EQ(box.Rows[3].Key, "Build type:");
}

TEST(DevTelemetry, DomainStatus) {
  // The completion sits inside another error, as it would after passing through a caller, so the
  // status has to be found through the wrapping.
  auto completed = [](std::string status) {
    analytics::CommandCompletion c{.ExitCode = 1, .Domain = "build", .DomainStatus = status};
    return base::Error::Wrap("dev", analytics::CompletedWithExitCode(base::Error("x"), c));
  };
  // No error means completed. A status carried by the error wins, except "completed": there is
  // still an error, so it counts as failed. Other errors are told apart by deadline and
  // cancellation, and the rest are plain failures.
  struct Case {
    std::optional<base::Error> err;
    std::string want;
  } cases[] = {
      {std::nullopt, "completed"},
      {base::Error("boom"), "failed"},
      {base::Error::Wrap("wait", base::DeadlineExceeded()), "timed_out"},
      {base::Error::Wrap("wait", base::Canceled()), "cancelled"},
      {completed("cancelled"), "cancelled"},
      {completed("timed_out"), "timed_out"},
      {completed("interrupted"), "interrupted"},
      {completed("failed"), "failed"},
      {completed("completed"), "failed"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(devDomainStatus(c.err), c.want) << c.want;
}

// Either variable is enough, and any text other than blanks counts, even "0" or "false". Empty or
// blank values are the same as unset.
TEST(DevEnvironment, CITest) {
  struct Case {
    const char* ci;
    const char* gha;
    bool want;
  } cases[] = {
      {nullptr, nullptr, false}, {"true", nullptr, true},  {"  \t", nullptr, false},
      {"", nullptr, false},      {nullptr, "false", true}, {"0", nullptr, true},
  };
  // Each row sets or clears both variables, so nothing is carried over from the row before or from
  // the machine running the test.
  for (const Case& c : cases) {
    if (c.ci)
      setenv("CI", c.ci, 1);
    else
      unsetenv("CI");
    if (c.gha)
      setenv("GITHUB_ACTIONS", c.gha, 1);
    else
      unsetenv("GITHUB_ACTIONS");
    EXPECT_EQ(isCIEnvironment(), c.want) << (c.ci ? c.ci : "-") << "/" << (c.gha ? c.gha : "-");
  }
  unsetenv("CI");
  unsetenv("GITHUB_ACTIONS");
}

}  // namespace
}  // namespace tamso::cmd
