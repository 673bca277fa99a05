// doctor, ping and feedback through the real binary against the stand-in
// service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/test_authority.h"
#include "support/text_search.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using json = nlohmann::json;

constexpr char kHealth[] = "/health_check";
constexpr char kHealthWhoAmI[] = "/api/v1/entity/users/get_user_uuid";
constexpr char kSupport[] = "/api/v1/support/requests";
// The smallest configuration used here. Doctor prints the same id in the details of its project
// check.
constexpr char kProjectYAML[] = "project:\n    id: 0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e\n";

// Starts each test with a healthy service, valid answers to the credentials' check and an empty
// home directory, so nobody is signed in until signIn() writes the credentials. Tests then spoil
// one condition at a time, through a route's answer, the worktree's files or the environment, and
// look at the exit status and at how the trouble is worded. Later calls to On() replace the
// answers set here.
class HealthTest : public TamsoTest {
 protected:
  HealthTest() {
    // The home directory is shared by the runs of one test, so credentials written between two
    // runs are seen by the second.
    defaults_ = {.home = home_.path()};
    svc_.On("GET", kHealth, Reply::Json({{"status", "ok"}}));
    svc_.On("GET", kHealthWhoAmI, Reply::Json({{"user_id", "u1"}, {"org_id", "o1"}}));
  }
  // Writes the stored login the binary looks for in its home directory. The values come back in
  // the tests: the address in the Authentication line, org-1 in its details, and key-1 as the
  // bearer token. Mode 0600 lets only the owner read and write the file.
  void signIn() const {
    home_.Write(".tamso/credentials.json",
                R"({"api_key": "key-1", "email": "ada@acme.test", "org_id": "org-1",
                    "auth_method": "api_key"})",
                0600);
  }
  TempDir home_{"health-home-"};
};

// The check lines of doctor's standard output by name: status icon and the
// rest of the line.
std::map<std::string, std::string> checkLines(const std::string& out) {
  // A caller that indexes this map with a missing name adds an empty entry, so the comparison
  // fails plainly but the size grows. Check size() or count() before using the brackets.
  std::map<std::string, std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // A check line has exactly two spaces of indentation; lines with four or more are details of
    // the check above and are skipped.
    if (!line.starts_with("  ") || line.starts_with("    ")) continue;
    size_t colon = line.find(':');
    // The icon takes several bytes, so the name is found by the space after it. In "  ✓ Version:"
    // the icon fills bytes 2 to 4, the space is byte 5, the name starts at 6 and the colon is at
    // 13, which gives the seven letters "Version".
    size_t name_at = line.find(' ', 2) + 1;
    // When there is no space after the icon, find gives npos, and adding 1 wraps it round to 0;
    // that is what the second test catches.
    if (colon == std::string::npos || name_at == 0) continue;
    // The whole line is kept, not just the value, so tests can compare the icon and the column
    // alignment too.
    lines[line.substr(name_at, colon - name_at)] = line;
  }
  return lines;
}

TEST_F(HealthTest, DoctorAllHealthyInAConfiguredProject) {
  signIn();
  // The version is read from a VERSION file in the working directory. With or without the leading
  // "v" and the line break it is shown as "v1.2.3"; other tests write it bare.
  TempWorktree repo(kProjectYAML, {{"VERSION", "v1.2.3\n"}, {"build.gradle", "apply plugin\n"}});
  RunResult r = run({"doctor"}, {.cwd = repo.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto lines = checkLines(r.out);
  // Has to come before the lookups below, which would add entries for missing names.
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines["Version"], "  ✓ Version:         v1.2.3");
  EXPECT_EQ(lines["Authentication"], "  ✓ Authentication:  Authenticated as ada@acme.test");
  EXPECT_THAT(lines["API Connection"], StartsWith("  ✓ API Connection:  Connected (latency: "));
  EXPECT_THAT(lines["Project Config"], StartsWith("  ✓ Project Config:  Found at "));
  EXPECT_EQ(lines["Build System"], "  ✓ Build System:    Detected: Gradle (Android)");
  // The worktree has no test files, so there is nothing to compare with the service and the check
  // passes.
  EXPECT_EQ(lines["Sync Status"], "  ✓ Sync Status:     No linked local tests");
  EXPECT_THAT(r.out, HasSubstr("    Organization: org-1; key from the stored login\n"));
  EXPECT_THAT(r.out, HasSubstr("    Project ID: 0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e\n"));
  EXPECT_THAT(r.out, HasSubstr("    Command: ./gradlew assembleDebug\n"));
  EXPECT_THAT(r.out, HasSubstr("    Using custom environment: " + svc_.url() + "\n"));
  EXPECT_THAT(r.err, HasSubstr("Running diagnostic checks..."));
  EXPECT_THAT(r.err, HasSubstr("All checks passed"));
  EXPECT_THAT(r.err, HasSubstr("tamso test run <name>"));
  // No credentials travel with the health check.
  auto probe = svc_.WaitForRequest("GET", kHealth);
  ASSERT_TRUE(probe);
  // The user is signed in here, so the missing header shows the key being held back, not merely
  // absent.
  EXPECT_FALSE(probe->HasHeader("Authorization"));
}

TEST_F(HealthTest, DoctorOutsideAWorktreeIsStillHealthy) {
  signIn();
  // A plain directory rather than a worktree. The project and build checks can then only warn.
  TempDir plain("doctor-plain-");
  plain.Write("VERSION", "1.2.3");
  RunResult r = run({"doctor"}, {.cwd = plain.path()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto lines = checkLines(r.out);
  EXPECT_EQ(lines["Version"], "  ✓ Version:         v1.2.3");
  EXPECT_EQ(lines["Project Config"], "  ⚠ Project Config:  Not in a Git worktree");
  EXPECT_EQ(lines["Build System"], "  ⚠ Build System:    Not detected");
  // Without a project the sync check is left out altogether. count() is used because the brackets
  // would create the entry.
  EXPECT_EQ(lines.count("Sync Status"), 0u);
  // The two warnings above are not counted as issues, so the summary still reports success.
  EXPECT_THAT(r.err, HasSubstr("All checks passed"));
  EXPECT_THAT(r.err, HasSubstr("tamso init"));
  // The next step offered is to set up a project, as there is none here whose tests could be run.
  EXPECT_THAT(r.err, Not(HasSubstr("tamso test run <name>")));
}

TEST_F(HealthTest, DoctorDevelopmentBuildCountsOneIssue) {
  signIn();
  // No VERSION file this time, which is what makes doctor speak of a development build.
  TempWorktree repo(kProjectYAML);
  RunResult r = run({"doctor"}, {.cwd = repo.root()});
  // This warning counts as an issue, unlike those for a missing project, yet the exit status
  // remains 0; only a check marked as an error makes it 1.
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(checkLines(r.out)["Version"], "  ⚠ Version:         Development build");
  EXPECT_THAT(r.out, HasSubstr("    Running a development build, not a released version\n"));
  EXPECT_THAT(r.err, HasSubstr("1 issue(s) found"));
}

TEST_F(HealthTest, DoctorUnhealthyWithoutCredentials) {
  // signIn() is not called. The service, project and version are all in order, so the missing
  // login is the only trouble.
  TempWorktree repo(kProjectYAML, {{"VERSION", "1.2.3"}});
  // A remote_id under _meta is what makes a local test count as linked; these two files give the
  // count of 2 below.
  repo.WriteTestFile("login", "_meta:\n    remote_id: 11111111-2222-3333-4444-555555555555\n");
  repo.WriteTestFile("signup", "_meta:\n    remote_id: 66666666-2222-3333-4444-555555555555\n");
  RunResult r = run({"doctor"}, {.cwd = repo.root()});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  auto lines = checkLines(r.out);
  EXPECT_EQ(lines["Authentication"], "  ✗ Authentication:  Not authenticated");
  // The count comes from the local files alone, so it is available without a login, and the
  // skipped comparison with the service is not held against the check.
  EXPECT_EQ(lines["Sync Status"], "  ✓ Sync Status:     2 linked local test(s)");
  EXPECT_THAT(r.out,
              HasSubstr("    Remote verification skipped because authentication is unavailable\n"));
  EXPECT_THAT(lines["Project Config"], StartsWith("  ✓ Project Config:  Found at "));
  EXPECT_THAT(r.out, HasSubstr(", 2 test(s)\n"));
  // The sync check does not add to the count: one cause, one issue.
  EXPECT_THAT(r.err, HasSubstr("1 issue(s) found"));
  EXPECT_THAT(r.err, HasSubstr("tamso auth login"));
  EXPECT_THAT(r.err, HasSubstr("Error: health check failed"));

  // The JSON form reports the same health through its exit status as the text form does.
  RunResult doc = run({"doctor", "--json"}, {.cwd = repo.root()});
  EXPECT_EQ(doc.exit_code, 1) << doc.Describe();
  json parsed = json::parse(doc.out);
  EXPECT_EQ(parsed["healthy"], false);
  EXPECT_EQ(parsed["issues"], 1);
  ASSERT_EQ(parsed["checks"].size(), 6u);
  // The checks are an array in a fixed order, with Version first and Authentication second, so
  // they can be addressed by index.
  EXPECT_EQ(parsed["checks"][1], json({{"name", "Authentication"},
                                       {"status", "error"},
                                       {"message", "Not authenticated"},
                                       {"details", "Run 'tamso auth login' to authenticate"}}));
  // Compared as text because parsing would hide the indentation and the order of the keys.
  EXPECT_THAT(doc.out, StartsWith("{\n  \"checks\": [\n    {\n      \"name\": \"Version\",\n"));
  EXPECT_THAT(doc.out, Not(HasSubstr("Authenticate:")));
}

TEST_F(HealthTest, DoctorVerifiesLinkedTestsAgainstTheWholeListing) {
  signIn();
  TempWorktree repo(kProjectYAML, {{"VERSION", "1.2.3"}});
  repo.WriteTestFile("login", "_meta:\n    remote_id: 11111111-2222-3333-4444-555555555555\n");
  repo.WriteTestFile("signup", "_meta:\n    remote_id: 66666666-2222-3333-4444-555555555555\n");
  // An id shorter than the eight characters shown in messages, to exercise the shortening.
  repo.WriteTestFile("short", "_meta:\n    remote_id: abc\n");
  // The organisation's tests come in two pages of 200; only "login" is found.
  json first = json::array();
  // 199 other tests and then "login" fill the first page to exactly 200. The count of 201 tells
  // the program that one more test is still to be fetched.
  for (int i = 0; i < 199; ++i)
    first.push_back({{"id", "other-" + std::to_string(i)}});
  first.push_back({{"id", "11111111-2222-3333-4444-555555555555"}});
  // The two replies are served in order, one for each request.
  svc_.Script("GET", "/api/v1/tests/get_simple_tests",
              {Reply::Json({{"tests", first}, {"count", 201}}),
               Reply::Json({{"tests", {{{"id", "last"}}}}, {"count", 201}})});
  RunResult r = run({"doctor"}, {.cwd = repo.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // "signup" and "short" are on neither page, which makes two. They are warnings, so the exit
  // status stays 0.
  EXPECT_EQ(checkLines(r.out)["Sync Status"], "  ⚠ Sync Status:     2 sync issue(s) detected");
  // Ids are cut to eight characters before the dots: "66666666-2222-..." is shown as
  // "66666666...", while "abc" is shown whole.
  EXPECT_THAT(r.out, HasSubstr("    Test 'signup' (66666666...) not found on server"));
  EXPECT_THAT(r.out, HasSubstr("    Test 'short' (abc...) not found on server"));
  // The dim style pads the lines of a block to one width.
  EXPECT_THAT(r.out, HasSubstr("\n    Run 'tamso sync' to reconcile "));
  auto pages = svc_.Requests("GET", "/api/v1/tests/get_simple_tests");
  // Exactly two requests: a third would mean that reading went on after 200 + 1 tests had reached
  // the count.
  ASSERT_EQ(pages.size(), 2u) << svc_.Describe();
  // The offset advances by the page size, from 0 to 200.
  EXPECT_EQ(pages[0].target, "/api/v1/tests/get_simple_tests?limit=200&offset=0");
  EXPECT_EQ(pages[1].target, "/api/v1/tests/get_simple_tests?limit=200&offset=200");
}

TEST_F(HealthTest, DoctorServiceTroubles) {
  signIn();
  TempWorktree repo(kProjectYAML, {{"VERSION", "1.2.3"}});

  // A service that answers its health address with anything but 200 is one
  // the program cannot work with.
  svc_.On("GET", kHealth, Reply::Error(503, "maintenance"));
  RunResult busy = run({"doctor"}, {.cwd = repo.root()});
  EXPECT_EQ(busy.exit_code, 1) << busy.Describe();
  EXPECT_EQ(checkLines(busy.out)["API Connection"], "  ✗ API Connection:  Unexpected status: 503");
  // An answer did arrive, if a bad one, so the time it took is still reported.
  EXPECT_THAT(busy.out, HasSubstr("    Latency: "));
  EXPECT_THAT(busy.err, HasSubstr("1 issue(s) found"));
  EXPECT_THAT(busy.err, HasSubstr("tamso ping"));
  EXPECT_THAT(busy.err, HasSubstr("Error: health check failed"));

  // Calls RunTamso directly, without the fixture's service, so that the address in the environment
  // is the one used. Nothing is expected to listen there. The home directory is passed by hand
  // because defaults_ does not apply.
  RunResult down = RunTamso({.args = {"doctor"},
                             .env = {{"TAMSO_BACKEND_URL", "http://127.0.0.1:9"}},
                             .home = home_.path(),
                             .cwd = repo.root()});
  EXPECT_EQ(down.exit_code, 1) << down.Describe();
  // With no answer at all there is no status to show. The wording differs from that for a bad
  // status, and the details name the address tried.
  EXPECT_EQ(checkLines(down.out)["API Connection"], "  ✗ API Connection:  Connection failed");
  EXPECT_THAT(down.out, HasSubstr("    Could not reach http://127.0.0.1:9: Get "));
  EXPECT_THAT(down.err, HasSubstr("tamso ping"));
}

TEST_F(HealthTest, DoctorIsUnhealthyWhenTheServiceDoesNotTakeOrCheckTheCredentials) {
  // Each answer of the service to the credentials' check, or of its health
  // address: doctor's line, and exit status 1 for all but the whole answer.
  struct Case {
    std::string name;
    std::string route;  // the one answered so
    Reply reply;
    std::string line;  // the check's line
    std::string details;
  };
  // A complete, valid document of which only the first five bytes are sent. It must not pass for a
  // successful check just because its status is good.
  Reply cut = Reply::Json({{"user_id", "u1"}, {"org_id", "o1"}, {"email", "ada@acme.test"}});
  cut.truncate_at = 5;
  // Only a 401 is read as a verdict on the credentials, with the advice to sign in again. A 500, a
  // 404, a cut answer or a dropped connection says nothing about the key, so the line reads "Could
  // not check credentials" and the details give the cause, such as the service's own "boom".
  const Case cases[] = {
      {"rejected", kHealthWhoAmI, Reply::Error(401, "Not authenticated", "Invalid API key"),
       "  ✗ Authentication:  Not authenticated: the service rejected these credentials",
       "Run 'tamso auth login' to re-authenticate"},
      {"server error", kHealthWhoAmI, Reply::Error(500, "boom"),
       "  ✗ Authentication:  Could not check credentials", "boom"},
      {"not found", kHealthWhoAmI, Reply::Error(404, "no such route"),
       "  ✗ Authentication:  Could not check credentials", "no such route"},
      {"cut answer", kHealthWhoAmI, cut, "  ✗ Authentication:  Could not check credentials",
       "the connection closed before the service's whole answer arrived"},
      {"dropped", kHealthWhoAmI, Reply::Drop(), "  ✗ Authentication:  Could not check credentials",
       "request failed"},
      {"health 500", kHealth, Reply::Error(500, "boom"),
       "  ✗ API Connection:  Unexpected status: 500", "Latency: "},
      {"health 404", kHealth, Reply::Error(404, "no such route"),
       "  ✗ API Connection:  Unexpected status: 404", "Latency: "},
  };
  signIn();
  TempWorktree repo(kProjectYAML, {{"VERSION", "1.2.3"}});
  for (const Case& c : cases) {
    // A new service for each case, so an answer set for one cannot linger into the next.
    FakeService svc;
    svc.On("GET", kHealth, Reply::Json({{"status", "ok"}}));
    svc.On("GET", kHealthWhoAmI, Reply::Json({{"user_id", "u1"}, {"org_id", "o1"}}));
    // Has to follow the two healthy answers, since it replaces the one for the case's route and
    // leaves the other in force.
    svc.On("GET", c.route, c.reply);
    // The case's own service takes the place of the fixture's for this run.
    RunResult r = run({"doctor"}, {.service = &svc, .cwd = repo.root()});
    EXPECT_EQ(r.exit_code, 1) << c.name << r.Describe();
    // The line break is part of the comparison, so nothing may follow the message on its line; the
    // cause belongs in the details.
    EXPECT_THAT(r.out, HasSubstr(c.line + "\n")) << c.name << r.Describe();
    EXPECT_THAT(r.out, HasSubstr(c.details)) << c.name << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: health check failed")) << c.name;
    RunResult doc = run({"doctor", "--json"}, {.service = &svc, .cwd = repo.root()});
    EXPECT_EQ(doc.exit_code, 1) << c.name << doc.Describe();
    EXPECT_EQ(json::parse(doc.out)["healthy"], false) << c.name;
  }
}

TEST_F(HealthTest, DoctorNestedProjectsAndMissingConfiguration) {
  signIn();
  // An empty configuration text means there is no configuration file at all, not an empty one.
  TempWorktree repo("", {{"VERSION", "1.2.3"}});
  RunResult none = run({"doctor"}, {.cwd = repo.root()});
  // A project not set up yet is a warning, so the exit status is 0; a configuration that cannot be
  // read is an error, as the next test shows.
  ASSERT_EQ(none.exit_code, 0) << none.Describe();
  EXPECT_EQ(checkLines(none.out)["Project Config"],
            "  ⚠ Project Config:  No project configuration");
  EXPECT_THAT(none.out,
              HasSubstr("    Run \"tamso config pull\" to restore an existing project, or "
                        "\"tamso init -y\" to create one\n"));
  EXPECT_THAT(none.err, HasSubstr("Restore project:"));
  EXPECT_THAT(none.err, HasSubstr("Create project:"));

  // Both files lie below the working directory while the root has none. With two candidates doctor
  // does not choose; it asks the user to pick one with -C.
  repo.Write("apps/one/.tamso/config.yaml", kProjectYAML);
  repo.Write("apps/two/.tamso/config.yaml", kProjectYAML);
  RunResult nested = run({"doctor"}, {.cwd = repo.root()});
  ASSERT_EQ(nested.exit_code, 0) << nested.Describe();
  EXPECT_EQ(checkLines(nested.out)["Project Config"],
            "  ⚠ Project Config:  Nested project selection required");
  EXPECT_THAT(nested.out, HasSubstr("    Choose a configured project: tamso -C "));
  // The candidates are listed in order, one before two, on a single line.
  EXPECT_THAT(nested.out, HasSubstr("/apps/one doctor or tamso -C "));
  // One suggested command for each nested project, hence two.
  EXPECT_EQ(harness::CountOccurrences(nested.err, "Check project:"), 2u) << nested.err;
}

TEST_F(HealthTest, DoctorInvalidConfigurationIsAnError) {
  signIn();
  // The bracket opens a YAML list that is never closed, so the text cannot be parsed.
  TempWorktree repo("project: [\n", {{"VERSION", "1.2.3"}});
  RunResult r = run({"doctor"}, {.cwd = repo.root()});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_EQ(checkLines(r.out)["Project Config"],
            "  ✗ Project Config:  Invalid project configuration");
  // The details name the file at fault, so the user knows what to repair.
  EXPECT_THAT(r.out, HasSubstr(".tamso/config.yaml"));
}

TEST_F(HealthTest, DoctorBuildSystemNeedsManualBazelSetup) {
  signIn();
  // An empty MODULE.bazel is enough, so detection goes by the file's name.
  TempWorktree repo(kProjectYAML, {{"VERSION", "1.2.3"}, {"MODULE.bazel", ""}});
  RunResult r = run({"doctor"}, {.cwd = repo.root()});
  // The build system is recognised but has no ready command to offer, so it gets a warning with
  // instructions and the exit status stays 0.
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(checkLines(r.out)["Build System"], "  ⚠ Build System:    Detected: Bazel");
  EXPECT_THAT(r.out, HasSubstr("    Bazel workspace detected but a platform-oriented "
                               "build.framework and named build.profiles recipe need manual "
                               "configuration in .tamso/config.yaml\n"));
}

TEST_F(HealthTest, PingReportsLatencyAndTheKey) {
  // Nobody is signed in for this run. Ping then measures the connection alone, which the zero
  // requests to the credentials route confirm.
  RunResult anon = run({"ping"});
  ASSERT_EQ(anon.exit_code, 0) << anon.Describe();
  EXPECT_THAT(anon.err, HasSubstr("Pinging " + svc_.url() + "..."));
  EXPECT_THAT(anon.err, HasSubstr("Connected in "));
  EXPECT_THAT(anon.err, Not(HasSubstr("Validating credentials")));
  EXPECT_EQ(svc_.Count("GET", kHealthWhoAmI), 0u);

  // From here on the runs find credentials in the shared home directory, and ping makes its second
  // request.
  signIn();
  RunResult signed_in = run({"ping"});
  ASSERT_EQ(signed_in.exit_code, 0) << signed_in.Describe();
  EXPECT_THAT(signed_in.err, HasSubstr("API key valid ("));
  auto who = svc_.WaitForRequest("GET", kHealthWhoAmI);
  ASSERT_TRUE(who);
  // The key is the one signIn() stored, sent as a bearer token.
  EXPECT_EQ(who->Header("Authorization"), "Bearer key-1");

  RunResult doc = run({"ping", "--json"});
  ASSERT_EQ(doc.exit_code, 0) << doc.Describe();
  json parsed = json::parse(doc.out);
  EXPECT_EQ(parsed["ok"], true);
  EXPECT_EQ(parsed["api_key_valid"], true);
  // Two separate times, both whole milliseconds: one for the health request and one for the
  // credentials' check.
  EXPECT_TRUE(parsed["latency_ms"].is_number_integer());
  EXPECT_TRUE(parsed["api_key_latency_ms"].is_number_integer());

  svc_.On("GET", kHealthWhoAmI, Reply::Error(401, "revoked"));
  RunResult rejected = run({"ping"});
  // Ping asks whether the service can be reached, so a rejected key is reported but leaves the
  // exit status at 0. Doctor ends with 1 in the same situation.
  ASSERT_EQ(rejected.exit_code, 0) << rejected.Describe();
  EXPECT_THAT(rejected.err, HasSubstr("API key validation failed: "));
  EXPECT_EQ(json::parse(run({"ping", "--json"}).out)["api_key_valid"], false);
}

// The system's trusted certificates come from SSL_CERT_FILE or SSL_CERT_DIR
// when set, as they do for the system's TLS library: a service whose
// certificate the user's own authority signed (a company's TLS-inspecting
// proxy) is reached once either names that authority.
TEST_F(HealthTest, PingTrustsTheAuthorityThatSSLCertFileOrSSLCertDirNames) {
  // The second authority signs nothing that is served here. It shows that setting a variable is
  // not enough; it has to name the authority behind the server's certificate.
  TestAuthority ca, other;
  // An assertion rather than an expectation, since no case means anything without the
  // certificates.
  ASSERT_TRUE(ca.ok() && other.ok()) << "openssl could not make the authorities";
  TLSWebServer server(ca);
  ASSERT_TRUE(server.ok()) << "openssl s_server did not start";
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    bool trusted;
  };
  // Each variable is tried with the right authority and with the wrong one, and one case sets
  // neither. Only the two naming ca may connect.
  const Case cases[] = {
      {"neither", {}, false},
      {"SSL_CERT_FILE", {{"SSL_CERT_FILE", ca.ca_file()}}, true},
      {"SSL_CERT_DIR", {{"SSL_CERT_DIR", ca.ca_dir()}}, true},
      {"SSL_CERT_FILE of another authority", {{"SSL_CERT_FILE", other.ca_file()}}, false},
      {"SSL_CERT_DIR of another authority", {{"SSL_CERT_DIR", other.ca_dir()}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o{.args = {"ping"}, .env = c.env, .home = home_.path()};
    // Added after the case's own variables, because the server's address is common to all the
    // cases.
    o.env["TAMSO_BACKEND_URL"] = server.url("https", "");
    RunResult r = RunTamso(o);
    if (c.trusted) {
      EXPECT_EQ(r.exit_code, 0) << r.Describe();
      EXPECT_THAT(r.err, HasSubstr("Connected in ")) << r.Describe();
    } else {
      EXPECT_EQ(r.exit_code, 1) << r.Describe();
      EXPECT_THAT(r.err, HasSubstr("Connection failed: ")) << r.Describe();
      // Makes sure the connection failed over trust and not, for example, because the server was
      // down.
      EXPECT_THAT(r.err, HasSubstr("certificate")) << r.Describe();
    }
  }
}

TEST_F(HealthTest, PingFailures) {
  // The service answers, but not with 200. The text form ends with status 1 and names both the
  // status received and the one expected.
  svc_.On("GET", kHealth, Reply::Status(502));
  RunResult bad = run({"ping"});
  EXPECT_EQ(bad.exit_code, 1) << bad.Describe();
  EXPECT_THAT(bad.err, HasSubstr("Received status 502 (expected 200)"));
  EXPECT_THAT(bad.err, HasSubstr("Error: unexpected status: 502"));
  // The JSON form carries the status code and the latency, since an answer was received.
  json doc = json::parse(run({"ping", "--json"}).out);
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["status_code"], 502);
  EXPECT_TRUE(doc.contains("latency_ms"));

  RunOptions down{.args = {"ping"}, .env = {{"TAMSO_BACKEND_URL", "http://127.0.0.1:9"}}};
  RunResult text = RunTamso(down);
  EXPECT_EQ(text.exit_code, 1) << text.Describe();
  EXPECT_THAT(text.err, HasSubstr("Connection failed: "));
  down.args = {"ping", "--json"};
  RunResult json_down = RunTamso(down);
  // With --json a failed connection still exits with 0, where the text form above exits with 1. A
  // caller has to read "ok" in the document and not rely on the exit status.
  EXPECT_EQ(json_down.exit_code, 0) << json_down.Describe();
  EXPECT_THAT(json_down.out, StartsWith("{\n  \"error\": \"connection failed: "));
  // The document ends right after "ok": there was no answer, so neither a status code nor a
  // latency is given.
  EXPECT_THAT(json_down.out, HasSubstr("\",\n  \"ok\": false\n}\n"));
}

// An unusable service address from the environment is named, with its
// value, by the ping and by a command that calls the service.
TEST_F(HealthTest, AnUnusableBackendAddressIsNamed) {
  // Four ways to be unusable: no address at all, a scheme other than http or https, a host and
  // port without a scheme, and a scheme without a host.
  for (const char* value : {"garbage", "ftp://host", "localhost:8000", "http://"}) {
    const std::string named = std::string("invalid TAMSO_BACKEND_URL \"") + value +
                              "\": expected an http:// or https:// address with a host";
    // The second command needs credentials, so the environment below carries a key; otherwise the
    // missing login could be the error instead.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"ping"}, {"app", "list"}}) {
      RunResult r = RunTamso(
          {.args = args, .env = {{"TAMSO_BACKEND_URL", value}, {"TAMSO_API_KEY", "key-1"}}});
      EXPECT_EQ(r.exit_code, 1) << r.Describe();
      EXPECT_THAT(r.err, HasSubstr(named)) << args[0] << " " << value;
      // The message must name the variable and its value, not fall back on a general phrase.
      EXPECT_THAT(r.err, Not(HasSubstr("(invalid address)"))) << args[0] << " " << value;
    }
  }
}

TEST_F(HealthTest, FeedbackSendsASupportRequest) {
  signIn();
  svc_.On("POST", kSupport, Reply::Json({{"sent", true}}));
  // Type and body have blanks around them on purpose: " bug " is accepted as "bug", and the
  // message arrives as "rebuild hangs".
  RunResult r = run({"feedback", "--type", " bug ", "--body", "  rebuild hangs  ", "-q"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // Equality, not a substring: with -q the confirmation is the only thing left on standard error.
  EXPECT_EQ(r.err, "Feedback submitted.\n");
  auto sent = svc_.WaitForRequest("POST", kSupport);
  ASSERT_TRUE(sent);
  json body = sent->Json();
  EXPECT_EQ(body["type"], "bug");
  EXPECT_EQ(body["message"], "rebuild hangs");
  EXPECT_EQ(body["context"]["source"], "cli");
  // Ties the test to Linux, since the binary reports the system it runs on.
  EXPECT_EQ(body["context"]["os"], "linux");
  EXPECT_TRUE(body["context"].contains("arch"));
  EXPECT_TRUE(body["context"].contains("cli_version"));
  // The size is fixed so that nothing else about the user's machine can join the request
  // unnoticed.
  EXPECT_EQ(body["context"].size(), 4u);
  EXPECT_FALSE(body.contains("attachments"));
  EXPECT_FALSE(body.contains("current_url"));
  EXPECT_EQ(sent->Header("Authorization"), "Bearer key-1");

  // The service accepts the request but says it was not sent. The command passes this on in the
  // document and still exits with 0.
  svc_.On("POST", kSupport, Reply::Json({{"sent", false}, {"attachments_uploaded", true}}));
  // 4000 characters, one of them two bytes long.
  RunResult doc = run({"feedback", "--type", "feature", "--body-file", "-", "--json"},
                      {.stdin_data = std::string("é") + std::string(3999, 'y')});
  // The body is 2 + 3999 = 4001 bytes but 4000 characters, so it passes only if the limit counts
  // characters. It also shows that exactly 4000 is allowed.
  ASSERT_EQ(doc.exit_code, 0) << doc.Describe();
  EXPECT_EQ(doc.out, "{\n  \"attachments_uploaded\": true,\n  \"sent\": false\n}\n");
  // The confirmation belongs to the text form and would be wrong here, as "sent" is false.
  EXPECT_THAT(doc.err, Not(HasSubstr("Feedback submitted.")));
}

TEST_F(HealthTest, FeedbackRefusesBadInputBeforeSending) {
  signIn();
  struct Case {
    std::vector<std::string> args;
    // Empty when the run gets no standard input; only cases with --body-file "-" supply some.
    std::optional<std::string> stdin_data;
    std::string error;
  };
  // The type is compared with regard to case, so "Bug" is refused. A body of blanks is empty once
  // trimmed, and 4001 characters are one more than allowed. Body and body file exclude each other,
  // and one of them must be given.
  const std::vector<Case> cases = {
      {{"--type", "Bug", "--body", "x"}, {}, "invalid --type \"Bug\": use bug, feature, or other"},
      {{"--type", "", "--body", "x"}, {}, "invalid --type \"\": use bug, feature, or other"},
      {{"--type", "bug"}, {}, "exactly one of --body or --body-file is required"},
      {{"--type", "bug", "--body", "x", "--body-file", "-"},
       "y",
       "exactly one of --body or --body-file is required"},
      {{"--type", "bug", "--body", "   "}, {}, "feedback body cannot be empty"},
      {{"--type", "bug", "--body-file", "-"},
       std::string(4001, 'z'),
       "feedback body exceeds 4000 characters"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"feedback"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args, {.stdin_data = c.stdin_data});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.error)) << c.error;
  }
  // Leaving --type out is a different failure from giving it empty: the message names the missing
  // flag instead of listing the allowed values.
  RunResult missing = run({"feedback", "--body", "x"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("\"type\""));
  // The user is signed in, so it was the input that stopped every one of these runs before a
  // request.
  EXPECT_EQ(svc_.Count("POST", kSupport), 0u);
}

TEST_F(HealthTest, FeedbackNeedsCredentials) {
  // The input is valid and signIn() was not called, so only the missing login can stop the
  // command.
  RunResult r = run({"feedback", "--type", "other", "--body", "hello"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Run 'tamso auth login' to authenticate"));
  EXPECT_THAT(r.err, HasSubstr("Error: not authenticated"));
  // The login is checked on the user's side; the request is not sent in the hope of a refusal.
  EXPECT_EQ(svc_.Count("POST", kSupport), 0u);
}

}  // namespace
}  // namespace tamso::harness
