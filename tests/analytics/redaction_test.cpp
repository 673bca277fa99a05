#include "analytics/redaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamso::analytics {
namespace {

struct Case {
  std::string name;
  std::string text;
  std::vector<std::string> redactions;
  std::string want;
};

TEST(SanitizeDiagnosticString, Table) {
  const std::vector<Case> cases = {
      {"argument in quotes",
       "test 'checkout-flow' not found",
       {"checkout-flow"},
       "test '<command-input>' not found"},
      {"occurrence after a token character",
       "checkout-flow failed",
       {"flow"},
       "checkout-flow failed"},
      {"occurrence at the start", "flow failed", {"flow"}, "<command-input> failed"},
      {"longer value first", "abcdef abc", {"abcdef", "abc"}, "<command-input> <command-input>"},
      {"letter before is a token",
       "\xc3\xa9"
       "flow x",
       {"flow"},
       "\xc3\xa9"
       "flow x"},
      {"invalid byte is no token",
       "\xff"
       "flow",
       {"flow"},
       "\xef\xbf\xbd<command-input>"},
      {"authorization header",
       "Authorization: Bearer abcdefgh12345",
       {},
       "Authorization=<redacted> <redacted>"},
      {"bearer token", "sent bearer abc.def-123456 now", {}, "sent Bearer <redacted> now"},
      {"short bearer kept", "bearer abc", {}, "bearer abc"},
      {"password value", "password=hunter2 and more", {}, "password=<redacted> and more"},
      {"token keeps its case", "Token: x", {}, "Token=<redacted>"},
      {"api key word", "API_KEY = 123 rest", {}, "API_KEY=<redacted> rest"},
      {"short service key kept", "key ts_1234567 here", {}, "key ts_1234567 here"},
      {"service key", "key ts_12345678 here", {}, "key <redacted-api-key> here"},
      {"email", "mail ada@acme.test now", {}, "mail <email> now"},
      {"url", "see https://example.com/a/b?x=1 for details", {}, "see <url> for details"},
      {"url with credentials",
       "fetch https://user:pass@example.com/x failed",
       {},
       "fetch <url> failed"},
      {"capital scheme kept", "see HTTPS://example.com/a", {}, "see HTTPS://example.com/a"},
      {"drive path", "C:\\Users\\dev\\app\\build.log missing", {}, "<path> missing"},
      {"home path", "/home/dev/app/out.txt", {}, "<path>"},
      {"mac home path", "open /users/dev/x.txt failed", {}, "open <path> failed"},
      {"blank", "   ", {}, ""},
      {"trimmed", "  failed \n", {}, "failed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitizeDiagnosticString(c.text, c.redactions), c.want) << c.name;
  }
}

TEST(SanitizeString, CapsAt500Characters) {
  EXPECT_EQ(sanitizeString(std::string(500, 'a')), std::string(500, 'a'));
  std::string cut = sanitizeString(std::string(600, 'a'));
  EXPECT_EQ(cut, std::string(500, 'a') + "...<truncated>");
  EXPECT_EQ(cut.size(), 514u);
  // Characters, not bytes.
  std::string wide;
  for (int i = 0; i < 501; ++i)
    wide += "\xc3\xa9";
  std::string want;
  for (int i = 0; i < 500; ++i)
    want += "\xc3\xa9";
  EXPECT_EQ(sanitizeString(wide), want + "...<truncated>");
}

TEST(RedactCommandInput, EmptyInputsLeaveTheText) {
  EXPECT_EQ(redactCommandInput("abc", ""), "abc");
  EXPECT_EQ(redactCommandInput("", "abc"), "");
  EXPECT_EQ(redactCommandInput("x-abc abc abc_", "abc"), "x-abc <command-input> abc_");
}

TEST(CommandDiagnosticRedactions, FlagsAndArguments) {
  std::vector<std::string> got;
  cli::Command root({.use = "tamso"});
  root.PersistentFlags().String("chdir", "", "dir");
  root.PersistentFlags().Bool("json", false, "json");
  cli::Command& sub =
      root.AddCommand({.use = "sub", .run = [&got](cli::Command& cmd, const auto& args) {
                         got = commandDiagnosticRedactions(cmd, args);
                         return base::Ok();
                       }});
  sub.Flags().String("name", "", "name");
  sub.Flags().String("unset", "default-value", "unset");
  sub.Flags().StringSlice("tags", {}, "tags");
  sub.Flags().Bool("force", false, "force");
  auto r = root.Execute({"sub", " abc ", "abcdef", "--name", "zz", "--tags", "t1,t2", "--force",
                         "--json", "--chdir", "dir1", "  "});
  ASSERT_TRUE(r.status.ok()) << r.status.error().text();
  EXPECT_EQ(got, (std::vector<std::string>{"abcdef", "dir1", "abc", "t1", "t2", "zz"}));
}

}  // namespace
}  // namespace tamso::analytics
