// session share, session publish and proof comment through the binary
// against the stand-in.
#include <nlohmann/json.hpp>

#include "e2e/reports_fixture.h"
#include "support/fake_browser.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr char kShareSession[] = "5e550000-0000-4000-8000-000000000001";
constexpr char kShareBySession[] =
    "/api/v1/report/async-run/generate_shareable_report_link_by_session";
// The {id} segment is a pattern: one count() covers requests for whatever session, and Param("id")
// reads back the id that was sent.
constexpr char kSessionLookup[] = "/api/v1/execution/device-sessions/{id}";
constexpr char kMedia[] = "/api/v1/reports-v3/sessions/{id}/proof-media";
constexpr char kProofRunComment[] = "/api/v1/scm/proof-runs/comment";

// Registers the known session before each test body, so a "not found" answer can come only from a
// different id.
class SessionE2E : public ReportsTest {
 protected:
  SessionE2E() { reports_.AddSession(kShareSession); }

  // Uses one temporary folder as both HOME and working directory, so a relative argument such as
  // shots/shot.png resolves to what the test wrote through home_.
  RunResult runIn(std::vector<std::string> args) {
    return run(std::move(args), {.home = home_.path(), .cwd = home_.path()});
  }

  TempDir home_;
};

// --- session share ---

TEST_F(SessionE2E, ShareRefusesWhatIsNotASessionID) {
  for (const std::string id : {"abc", "sessions/123", ""}) {
    RunResult r = run({"session", "share", id});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("✗ Invalid session id \"" + id +
                                 "\" (expected a UUID, e.g. from app.tamso.dev/sessions/<id>)\n"));
    EXPECT_THAT(r.err, HasSubstr("Error: invalid session id"));
  }
  // Counted after the loop, so one check covers each id: the refusal happens before a link is
  // requested.
  EXPECT_EQ(count("POST", kShareBySession), 0u);
}

TEST_F(SessionE2E, SharePublicLink) {
  // The id is padded with blanks and the unit is a capital W: both must be normalised. Two weeks
  // become 2 * 7 * 24 = 336 hours, the number expected in the link and in the request body.
  RunResult r =
      run({"session", "share", std::string("  ") + kShareSession + " ", "--expires", "2W"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("✓ Shareable link generated\n"));
  EXPECT_THAT(r.err, HasSubstr("Link: " + FakeReports::ShareLink("session", kShareSession, 336)));
  // Compares the whole body, so an extra or missing field fails as well as a wrong value. The id
  // must arrive without its padding.
  EXPECT_EQ(
      svc_.WaitForRequest("POST", kShareBySession)->Json(),
      json({{"session_id", kShareSession}, {"origin", svc_.url()}, {"expiration_hours", 336}}));

  RunResult j = run({"session", "share", kShareSession, "--json"});
  ASSERT_EQ(j.exit_code, 0) << j.Describe();
  // Compared as text rather than parsed, which pins key order, two-space indentation and the final
  // newline for scripts that read it. Without --expires the expected link is built with nullptr
  // instead of a number of hours.
  EXPECT_EQ(j.out, "{\n  \"access\": \"public\",\n  \"session_id\": \"" +
                       std::string(kShareSession) + "\",\n  \"shareable_link\": \"" +
                       FakeReports::ShareLink("session", kShareSession, nullptr) + "\"\n}\n");
  EXPECT_EQ(j.err, "");
}

TEST_F(SessionE2E, ShareOpensTheLink) {
  FakeBrowser browser;
  // Both runs share one browser, so the ElementsAre below checks that each run opened exactly one
  // link, the public one first and the organization one second.
  RunResult shared = run({"session", "share", kShareSession, "--open"}, {.browser = &browser});
  ASSERT_EQ(shared.exit_code, 0) << shared.Describe();
  RunResult org =
      run({"session", "share", kShareSession, "--private", "--open"}, {.browser = &browser});
  ASSERT_EQ(org.exit_code, 0) << org.Describe();
  EXPECT_THAT(browser.Opened(),
              ::testing::ElementsAre(FakeReports::ShareLink("session", kShareSession, nullptr),
                                     svc_.url() + "/sessions/" + kShareSession));
}

TEST_F(SessionE2E, SharePrivateOnlyLooksTheSessionUp) {
  RunResult r = run({"session", "share", kShareSession, "--private", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(json::parse(r.out),
            json({{"access", "organization"},
                  {"session_id", kShareSession},
                  {"shareable_link", svc_.url() + "/sessions/" + kShareSession}}));
  // Counted before the second run, so the single lookup belongs to this command alone. The zero
  // POSTs show that --private does not create a public link.
  EXPECT_EQ(count("GET", kSessionLookup), 1u);
  EXPECT_EQ(count("POST", kShareBySession), 0u);

  RunResult text = run({"session", "share", kShareSession, "--private"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_THAT(text.err, HasSubstr("✓ Organization link ready\n"));
  EXPECT_THAT(text.err, HasSubstr("Link: " + svc_.url() + "/sessions/" + kShareSession));
  EXPECT_EQ(count("POST", kShareBySession), 0u);
}

TEST_F(SessionE2E, ShareFailures) {
  RunResult expires = run({"session", "share", kShareSession, "--private", "--expires", "30d"});
  EXPECT_EQ(expires.exit_code, 1) << expires.Describe();
  EXPECT_THAT(expires.err,
              HasSubstr("✗ --expires applies only to public links; drop it or omit --private\n"));

  // Minutes are not an accepted unit: 10m is refused rather than rounded up to an hour.
  RunResult bad = run({"session", "share", kShareSession, "--expires", "10m"});
  EXPECT_EQ(bad.exit_code, 1) << bad.Describe();
  EXPECT_THAT(bad.err,
              HasSubstr("✗ invalid --expires value \"10m\" (use e.g. 24h, 30d, 4w, or never)"));
  EXPECT_EQ(svc_.Requests().size(), 0u) << svc_.Describe();

  // A valid UUID that was not registered, so it passes the format check and fails at the service
  // instead.
  const std::string other = "5e550000-0000-4000-8000-0000000000ff";
  RunResult missing = run({"session", "share", other, "--private", "--json"});
  EXPECT_EQ(missing.exit_code, 1) << missing.Describe();
  EXPECT_EQ(missing.out, "");
  EXPECT_THAT(missing.err, HasSubstr("✗ Could not find session " + other + ": Session not found"));

  // The same unknown id without --private takes the link-creating path, hence the different
  // wording before "Session not found". In both cases stdout stays empty, so a --json reader gets
  // no partial document.
  RunResult refused = run({"session", "share", other, "--json"});
  EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
  EXPECT_EQ(refused.out, "");
  EXPECT_THAT(refused.err, HasSubstr("✗ Failed to generate shareable link: Session not found\n"));

  RunResult anonymous = run({"session", "share", kShareSession}, {.env = {{"TAMSO_API_KEY", ""}}});
  EXPECT_EQ(anonymous.exit_code, 1) << anonymous.Describe();
  EXPECT_THAT(anonymous.err, HasSubstr("Not authenticated"));
}

// --- session publish ---

TEST_F(SessionE2E, PublishUploadsTheImage) {
  // The length is explicit because the data holds NUL bytes: built from the bare literal, the
  // string would end after the first 8 bytes. The 16 are 8 of signature, 4 of chunk length and 4
  // of chunk name.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  home_.Write("shots/shot.png", png);
  RunResult r = runIn({"session", "publish", "shots/shot.png", "--session", kShareSession});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // The message carries the base name although the argument had a folder in it; the uploaded
  // filename below follows the same rule.
  EXPECT_THAT(r.err, HasSubstr("✓ Published shot.png\n"));
  EXPECT_THAT(r.err,
              HasSubstr("Public URL: " + FakeReports::PublicMediaURL(kShareSession, "shot.png")));
  auto req = svc_.WaitForRequest("POST", kMedia);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Param("id"), kShareSession);
  EXPECT_EQ(req->Header("Authorization"), "Bearer " + org_.api_key);
  EXPECT_EQ(req->Header("X-Tamso-Client"), "cli");
  // Fatal on purpose: the next lines index form[0], which must exist.
  ASSERT_EQ(req->form.size(), 1u);
  EXPECT_EQ(req->form[0].name, "file");
  EXPECT_EQ(req->form[0].filename, "shot.png");
  EXPECT_EQ(req->form[0].content, png);

  RunResult j =
      runIn({"session", "publish", "shots/shot.png", "--session", kShareSession, "--json"});
  ASSERT_EQ(j.exit_code, 0) << j.Describe();
  EXPECT_EQ(j.out, "{\n  \"file_name\": \"shot.png\",\n  \"public_url\": \"" +
                       FakeReports::PublicMediaURL(kShareSession, "shot.png") +
                       "\",\n  \"session_id\": \"" + kShareSession + "\"\n}\n");
  EXPECT_EQ(j.err, "");
}

TEST_F(SessionE2E, PublishChecksTheSessionFirst) {
  RunResult missing_flag = runIn({"session", "publish", "shot.png"});
  EXPECT_EQ(missing_flag.exit_code, 1) << missing_flag.Describe();
  EXPECT_THAT(missing_flag.err, HasSubstr("required flag(s) \"session\" not set"));

  // absent.png is not written anywhere, so an error that leaves it out shows the session id is
  // checked before the file is opened.
  RunResult bad_id = runIn({"session", "publish", "absent.png", "--session", "nope"});
  EXPECT_EQ(bad_id.exit_code, 1) << bad_id.Describe();
  EXPECT_THAT(bad_id.err, HasSubstr("✗ Invalid session id \"nope\""));
  EXPECT_THAT(bad_id.err, Not(HasSubstr("absent.png")));

  RunResult blank = runIn({"session", "publish", "  ", "--session", kShareSession});
  EXPECT_EQ(blank.exit_code, 1) << blank.Describe();
  EXPECT_THAT(blank.err, HasSubstr("✗ Provide the path to the image to publish\n"));
  EXPECT_THAT(blank.err, HasSubstr("Error: missing file path"));
  // One count for the three refusals: none of them got as far as an upload.
  EXPECT_EQ(count("POST", kMedia), 0u);
}

TEST_F(SessionE2E, PublishFailures) {
  home_.Write("notes.txt", "not an image");
  RunResult refused = runIn({"session", "publish", "notes.txt", "--session", kShareSession});
  EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
  EXPECT_THAT(refused.err, HasSubstr("✗ Failed to publish notes.txt: Unsupported media type"));
  // The text file was sent, so the command does not filter by type before uploading. This count is
  // also the baseline for the next run.
  EXPECT_EQ(count("POST", kMedia), 1u);

  RunResult absent = runIn({"session", "publish", "gone.png", "--session", kShareSession});
  EXPECT_EQ(absent.exit_code, 1) << absent.Describe();
  EXPECT_THAT(absent.err, HasSubstr("✗ Failed to publish gone.png: open gone.png"));
  // Still 1: a file that cannot be opened fails before a request is made.
  EXPECT_EQ(count("POST", kMedia), 1u);
}

// --- proof comment ---

class ProofE2E : public SessionE2E {};

TEST_F(ProofE2E, PostsTheTrimmedWriteUp) {
  // Only the outer blank lines may go. The inner newline and the characters <, > and & must reach
  // the service as written, without HTML escaping.
  home_.Write("writeup.md", "\n\n## What I did\nTapped <Login> & saw it work.\n\n");
  // The path argument is padded too, and must still find writeup.md.
  RunResult r = runIn({"proof", "comment", " writeup.md "});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("✓ Write-up published to the pull request\n"));
  auto comments = reports_.Comments();
  ASSERT_EQ(comments.size(), 1u);
  // Equality on the whole object also shows that neither "problem" nor "blocked" is sent when its
  // flag is not given.
  EXPECT_EQ(comments[0], json({{"body", "## What I did\nTapped <Login> & saw it work."}}));
  auto req = svc_.WaitForRequest("PUT", kProofRunComment);
  EXPECT_THAT(req->Header("Content-Type"), HasSubstr("application/json"));

  // Here --json stands before the command group, so it must work as a global flag; the --problem
  // text is trimmed like the write-up.
  RunResult j = runIn({"--json", "proof", "comment", "writeup.md", "--problem", "  It crashes  "});
  ASSERT_EQ(j.exit_code, 0) << j.Describe();
  EXPECT_EQ(j.out, "{}\n");
  EXPECT_EQ(j.err, "");
  EXPECT_EQ(reports_.Comments().back()["problem"], "It crashes");
  EXPECT_FALSE(reports_.Comments().back().contains("blocked"));
}

TEST_F(ProofE2E, RefusesWhatCannotBeSent) {
  // Whitespace only, so trimming leaves nothing, and the file counts as empty although it has
  // bytes.
  home_.Write("blank.md", "  \n\t\n  \n");
  RunResult blank = runIn({"proof", "comment", "blank.md"});
  EXPECT_EQ(blank.exit_code, 1) << blank.Describe();
  EXPECT_THAT(blank.err, HasSubstr("✗ blank.md is empty; there is nothing to publish\n"));
  EXPECT_THAT(blank.err, HasSubstr("Error: empty write-up"));

  RunResult absent = runIn({"proof", "comment", "absent.md"});
  EXPECT_EQ(absent.exit_code, 1) << absent.Describe();
  EXPECT_THAT(absent.err, HasSubstr("✗ Could not read absent.md: open absent.md: no such file or "
                                    "directory"));

  // A usable write-up, so the clash of flags is the only reason left for the next run to fail.
  home_.Write("writeup.md", "Saw it work.");
  RunResult both = runIn({"proof", "comment", "writeup.md", "--problem", "a", "--blocked", "b"});
  EXPECT_EQ(both.exit_code, 1) << both.Describe();
  // The second list reads [blocked problem] although --problem came first on the command line: it
  // does not follow the order given.
  EXPECT_THAT(both.err, HasSubstr("if any flags in the group [problem blocked] are set none of "
                                  "the others can be; [blocked problem] were all set"));
  EXPECT_EQ(count("PUT", kProofRunComment), 0u);
}

TEST_F(ProofE2E, ACloudAgentPostsOnce) {
  reports_.SetCloudAgent(true);
  home_.Write("writeup.md", "Saw it work.");
  RunResult first = runIn({"proof", "comment", "writeup.md", "--blocked", "No device"});
  ASSERT_EQ(first.exit_code, 0) << first.Describe();
  EXPECT_EQ(reports_.Comments().front(),
            json({{"body", "Saw it work."}, {"blocked", "No device"}}));

  RunResult second = runIn({"proof", "comment", "writeup.md"});
  EXPECT_EQ(second.exit_code, 1) << second.Describe();
  EXPECT_THAT(second.err, HasSubstr("✗ Failed to publish the write-up: Conflict: This agent "
                                    "already posted its write-up"));
  EXPECT_EQ(reports_.Comments().size(), 1u);
  // Two PUTs but one stored comment: the second run did ask, and the conflict came from the
  // service, not from a local record. A retry after the refusal would make it three.
  EXPECT_EQ(count("PUT", kProofRunComment), 2u);
}

TEST_F(ProofE2E, TheGroupsShowTheirHelp) {
  RunResult session = run({"session"});
  EXPECT_EQ(session.exit_code, 0) << session.Describe();
  // Both streams are joined because the test fixes the help text and the zero exit status of a
  // bare group, not where the help is printed.
  EXPECT_THAT(session.out + session.err,
              HasSubstr("share    Generate a public shareable link for a session report"));
  RunResult proof = run({"proof"});
  EXPECT_EQ(proof.exit_code, 0) << proof.Describe();
  EXPECT_THAT(proof.out + proof.err, HasSubstr("comment"));
  RunResult root = run({"--help"});
  EXPECT_THAT(root.out, Not(HasSubstr("proof-of-changes")));
}

}  // namespace
}  // namespace tamso::harness
