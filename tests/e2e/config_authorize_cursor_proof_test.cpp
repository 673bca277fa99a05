// `config authorize-cursor-proof` through the real binary against the
// stand-in's project store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/fake_project_configurations.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs `config authorize-cursor-proof` in a temporary git worktree whose project lives in a
// subfolder, with a fake service answering its requests. The fixture writes the project file and
// an origin URL that carries a credential, and its helper fails a test if that credential shows up
// in the output. The tests register a project in the store, run the command, and compare exit
// code, text and the recorded request. Store and runs share one fake service, so scripted replies
// and request counts carry over between the runs of a test.
constexpr char kProofProjectID[] = "5e8c1a3f-2b4d-4e6f-9a1c-3d5e7f9b1c2d";
constexpr char kAuthorize[] = "/api/v1/projects/{id}/cursor-proof-authorization";
constexpr char kProofToken[] = "ghp_PROOFSECRET";

class ConfigAuthorizeCursorProofTest : public ::testing::Test {
 protected:
  // `store_` is built on `svc_`, so `svc_` has to stay declared before it. The last argument is
  // the slot where the migration tests pass a hash function; null leaves it out here.
  ConfigAuthorizeCursorProofTest() : store_(svc_, "k", "acme", "shop", nullptr) {
    tree_.Write("apps/mobile/.tamso/config.yaml",
                std::string("project:\n    id: ") + kProofProjectID + "\n");
    // The credential sits in the user part of the URL, so output that echoes the remote unchanged
    // would contain it and fail the check in `authorize()`.
    tree_.Git({"remote", "add", "origin",
               std::string("https://bot:") + kProofToken + "@github.com/acme/shop.git"});
  }
  RunResult authorize(std::vector<std::string> extra = {}, bool signed_in = true) {
    RunOptions opts;
    opts.args = {"config", "authorize-cursor-proof"};
    opts.args.insert(opts.args.end(), extra.begin(), extra.end());
    opts.cwd = tree_.Path("apps/mobile");
    // The key equals the one `store_` was given. Without it the run counts as signed out.
    if (signed_in) opts.env = {{"TAMSO_API_KEY", "k"}};
    opts.service = &svc_;
    RunResult r = RunTamso(opts);
    // Checking here covers both streams of every run made through this helper. It has to be an
    // EXPECT, because ASSERT macros do not compile in a function that returns a value.
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(kProofToken)));
    return r;
  }

  TempWorktree tree_;
  FakeService svc_;
  FakeProjectConfigurations store_;
};

TEST_F(ConfigAuthorizeCursorProofTest, AuthorizesInTextAndJson) {
  // `cursor_proof_selected` is what lets the store accept the request; the refusal test below
  // leaves it out.
  store_.Add({.project_id = kProofProjectID, .root = "apps/mobile", .cursor_proof_selected = true});
  RunResult text = authorize();
  ASSERT_EQ(text.exit_code, 0) << text.Describe() << svc_.Describe();
  // In text mode the result goes to stderr and stdout stays empty.
  EXPECT_EQ(text.out, "");
  EXPECT_THAT(text.err, HasSubstr("✓ Authorized Cursor proof runs for this project\n"));
  EXPECT_THAT(text.err, HasSubstr("Repository:"));
  EXPECT_THAT(text.err, HasSubstr("acme/shop\n"));
  EXPECT_THAT(text.err, HasSubstr("Project root:"));
  EXPECT_THAT(text.err, HasSubstr("apps/mobile\n"));
  // Reads the state back from the store, so printing success without the service recording it
  // would not pass.
  EXPECT_TRUE(store_.Get(kProofProjectID)->cursor_proof_authorized);
  auto sent = svc_.WaitForRequest("PUT", kAuthorize);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->Param("id"), kProofProjectID);
  // The path parameter alone names the project; the request carries no body.
  EXPECT_EQ(sent->body, "");

  // The project is already authorized by the first run, so this also shows that authorizing again
  // succeeds.
  RunResult js = authorize({"--json"});
  ASSERT_EQ(js.exit_code, 0) << js.Describe();
  // The whole of stdout is compared, so key order, timestamp and the single trailing newline all
  // count.
  EXPECT_EQ(js.out,
            "{\"authorized\":true,\"authorized_at\":\"2026-12-17T09:30:05Z\",\"project_id\":\"" +
                std::string(kProofProjectID) +
                "\",\"repository\":{\"namespace\":\"acme\",\"provider\":\"github\","
                "\"repository_name\":\"shop\",\"repository_relative_project_root\":\"apps/"
                "mobile\"},\"required\":true}\n");
  EXPECT_THAT(js.err, Not(HasSubstr("Authorized")));
  // Neither the file nor the service copy is touched.
  EXPECT_EQ(svc_.Count("PUT", "/api/v1/projects/{id}/configuration"), 0u);
}

TEST_F(ConfigAuthorizeCursorProofTest, ServiceRefusalsNameTheNextCommand) {
  // Registered without the policy selection, so this first refusal comes from the store itself and
  // not from a scripted reply.
  store_.Add({.project_id = kProofProjectID, .root = "apps/mobile"});
  RunResult policy = authorize();
  EXPECT_EQ(policy.exit_code, 1) << policy.Describe();
  EXPECT_THAT(policy.err,
              HasSubstr("Error: project does not currently select enabled Cursor proof; update "
                        ".tamso/config.yaml, run \"tamso config validate\", then run \"tamso "
                        "config push\" or commit the Git-managed file before retrying \"tamso "
                        "config authorize-cursor-proof\"\n"));

  struct row {
    Reply reply;
    std::string text;
  };
  // The last two rows carry no error status but contradict themselves: one is authorized without
  // an `authorized_at`, the other is authorized while `required` is false. Both also have an empty
  // repository, and both must end as errors.
  const std::vector<row> rows = {
      {Reply::Json({{"code", "cursor_connection_unavailable"}, {"error", "x"}}, 409),
       "connect a usable Cursor API key, then retry \"tamso config authorize-cursor-proof\""},
      // The key is TAMSO_API_KEY's: its value is what to change.
      {Reply::Error(401, "Not authenticated"),
       "TAMSO_API_KEY holds a key the service rejects; set it to a valid API key, or unset it to "
       "use a stored sign-in, then retry \"tamso config authorize-cursor-proof\""},
      {Reply::Error(403, "Forbidden"),
       "the active Tamso account cannot authorize this project; run \"tamso auth status\", ask "
       "an organization admin for member access if needed, then retry \"tamso config "
       "authorize-cursor-proof\""},
      {Reply::Json({{"authorized", true},
                    {"project_id", kProofProjectID},
                    {"repository", json::object()},
                    {"required", true}}),
       "Tamso returned an invalid Cursor proof authorization state; retry \"tamso config "
       "authorize-cursor-proof\", then run \"tamso doctor\" if it still fails"},
      {Reply::Json({{"authorized", true},
                    {"authorized_at", "2026-12-17T09:30:05Z"},
                    {"project_id", kProofProjectID},
                    {"repository", json::object()},
                    {"required", false}}),
       "Tamso returned an invalid Cursor proof authorization state; retry \"tamso config "
       "authorize-cursor-proof\", then run \"tamso doctor\" if it still fails"},
  };
  for (const row& c : rows) {
    // The scripted reply replaces the store's own answer, which for this project would again be
    // the policy refusal.
    svc_.Script("PUT", kAuthorize, {c.reply});
    RunResult r = authorize();
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    // The text is pinned between "Error: " and the line end, so nothing may be added before or
    // after the advice.
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.text + "\n"));
  }
}

TEST_F(ConfigAuthorizeCursorProofTest, LocalAndSignInFailures) {
  RunResult anonymous = authorize({}, false);
  EXPECT_EQ(anonymous.exit_code, 1) << anonymous.Describe();
  EXPECT_THAT(anonymous.err, HasSubstr("✗ Not authenticated\n"));
  EXPECT_THAT(anonymous.err, HasSubstr("Error: not authenticated\n"));
  // Counts all requests of the test so far, so it has to come before the signed-in runs below.
  EXPECT_EQ(svc_.Requests().size(), 0u);

  // Only the local project is needed: an origin on another host does not matter.
  tree_.Git({"remote", "set-url", "origin", "https://gitlab.com/acme/shop.git"});
  store_.Add({.project_id = kProofProjectID, .root = "apps/mobile", .cursor_proof_selected = true});
  RunResult other_host = authorize();
  EXPECT_EQ(other_host.exit_code, 0) << other_host.Describe();

  RunResult args = authorize({"extra"});
  EXPECT_EQ(args.exit_code, 1) << args.Describe();

  RunResult help = authorize({"--help"});
  EXPECT_EQ(help.exit_code, 0) << help.Describe();
  // The streams are joined because the test does not care which one help is printed on.
  EXPECT_THAT(help.out + help.err,
              HasSubstr("Authorize unattended Cursor proof runs for the current project.\n\n"
                        "This records server-owned launch authority only. It does not edit or "
                        "publish\n.tamso/config.yaml, and succeeds only when the current project "
                        "policy selects\nenabled Cursor proof and the caller's live Cursor "
                        "catalog includes the repository."));
}

}  // namespace
}  // namespace tamso::harness
