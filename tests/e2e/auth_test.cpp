// The auth commands through the real binary against the stand-in service:
// each sign-in path, status for each credential source, logout, billing and
// the cloud bridge.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/fake_browser.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using json = nlohmann::json;

// These paths are shared by the handlers and by the later Count and WaitForRequest checks. Both
// sides must name the same route: a check that expects a count of 0 would pass for a misspelled
// path without proving anything.
constexpr char kWhoAmI[] = "/api/v1/entity/users/get_user_uuid";
constexpr char kRevoke[] = "/api/v1/entity/users/revoke_cli_api_key";
constexpr char kDeviceStart[] = "/api/v1/entity/users/cli-device-authorizations";
constexpr char kDeviceRedeem[] = "/api/v1/entity/users/cli-device-authorizations/credentials";

// A service that knows one key per identity.
void ServeIdentity(FakeService& svc, std::map<std::string, json> identities) {
  // The handler runs when a request arrives, after this function has returned, so it holds its own
  // copy of the map. The whole header must match: with key-123 in the map, "Bearer key-123" gets
  // that identity, while a missing header or another key falls through to the 401. An empty map
  // therefore refuses every key.
  svc.On("GET", kWhoAmI, [identities](const RecordedRequest& r) {
    std::string auth = r.Header("Authorization");
    for (const auto& [key, who] : identities) {
      if (auth == "Bearer " + key) return Reply::Json(who);
    }
    return Reply::Error(401, "invalid credentials");
  });
}

// The service's answer to the start of a device approval: the user confirms
// user_code at the address complete.
Reply DeviceApprovalStarted(const FakeService& svc, const std::string& device_code,
                            const std::string& user_code, const std::string& complete) {
  return Reply::Json({{"device_code", device_code},
                      {"expires_in", 60},
                      {"interval", 1},
                      {"user_code", user_code},
                      {"verification_uri", svc.url() + "/device"},
                      {"verification_uri_complete", complete}});
}

// The service's device approval, approving at once with the key.
void ServeDeviceApproval(FakeService& svc, const std::string& key) {
  // A plain Reply answers every request to the route, and a later On for the same method and path
  // takes its place. Tests use this to change the service's behaviour between two runs of the
  // program.
  svc.On("POST", kDeviceStart,
         DeviceApprovalStarted(svc, "dev-code", "ABCD-EFGH", svc.url() + "/device?code=ABCD-EFGH"));
  // This approves on the first poll. A test that wants the program to wait first puts a Script
  // reply in front, which is used up before this one is reached.
  svc.On("POST", kDeviceRedeem,
         Reply::Json({{"state", "approved"},
                      {"api_key_token", key},
                      {"api_key_id", "key-id-9"},
                      {"email", "ada@acme.test"},
                      {"org_id", "org-1"},
                      {"user_id", "user-1"}}));
}

// The program's command in text, between before and after ("Run '" and "'"),
// as the arguments that follow the program's name.
std::vector<std::string> CommandIn(const std::string& text, const std::string& before,
                                   const std::string& after) {
  // The first match of before counts, and after is searched for from the end of that match. For
  // "Run 'tamso auth login' to re-authenticate" with "Run '" and "' to re-authenticate", the slice
  // is "tamso auth login" and the result is {"auth", "login"}.
  size_t start = text.find(before);
  if (start == std::string::npos) return {};
  start += before.size();
  size_t end = text.find(after, start);
  // A missing marker gives an empty list, the same as a command that is not tamso's. Callers
  // compare the result with the words they expect, so a hint that has changed shows up as a
  // mismatch.
  if (end == std::string::npos) return {};
  std::vector<std::string> words;
  // Words are split at whitespace with no shell quoting, which suits commands made of plain words.
  std::istringstream in(text.substr(start, end - start));
  for (std::string w; in >> w;)
    words.push_back(w);
  if (words.empty() || words.front() != "tamso") return {};
  // The program's name is dropped because run() takes just the arguments, so the result can be
  // passed to it as it stands.
  words.erase(words.begin());
  return words;
}

// The identity that most tests let the service return for a key. Its fields reappear in the
// expected output: the email in the sign-in message, org-1 in the stored file, and Acme in the
// status text, where the service is the source of the name.
const json kAda = {{"user_id", "user-1"},
                   {"org_id", "org-1"},
                   {"org_name", "Acme"},
                   {"email", "ada@acme.test"},
                   {"concurrency_limit", 2}};

// Fixture for the auth commands, giving each test a home directory of its own. GoogleTest builds a
// new fixture object per test, so a test begins signed out. Inside one test the home is shared by
// all runs, and a login left by one run is seen by the next.
class AuthTest : public TamsoTest {
 protected:
  // The base class's defaults_ carry the home to run(), which is how files written through home_
  // reach the program. The assignment is in the body because home_ is constructed by then and its
  // path exists. Tests that call RunTamso directly must pass the home and the service themselves.
  AuthTest() { defaults_ = {.home = home_.path()}; }

  std::string credentialsPath() const { return home_.Path(".tamso/credentials.json"); }
  // json::parse throws on text that is not JSON, so tests assert a successful exit before they
  // read the store; the failure then shows the program's output instead of a parse error.
  json credentials() const { return json::parse(home_.Read(".tamso/credentials.json")); }
  // Puts a sign-in in place without running the login command, which lets a test start from states
  // that a login would not leave, such as a revoked key or an expired token. It is const because
  // it changes a file, not the fixture.
  void store(const json& creds) const {
    // Mode 0600 lets just the owner read and write the file, as fits a file that holds a key.
    home_.Write(".tamso/credentials.json", creds.dump(2), 0600);
  }
  TempDir home_{"auth-home-"};
};

// Beside a TAMSO_API_KEY, an API-key sign-in says that the key given here
// takes over for local commands, never that a browser login does.
TEST_F(AuthTest, AnAPIKeySignInBesideTheVariableSaysTheGivenKeyTakesOver) {
  // The service knows the key on the flag and not "old", so the sign-in can succeed only with the
  // given key.
  ServeIdentity(svc_, {{"key-123", kAda}});
  RunResult r = run({"auth", "login", "--api-key=key-123"}, {.env = {{"TAMSO_API_KEY", "old"}}});
  EXPECT_THAT(r.err, HasSubstr("TAMSO_API_KEY env var is set")) << r.Describe();
  EXPECT_THAT(r.err,
              HasSubstr("The key given here will override it for local interactive commands"))
      << r.Describe();
  // The two sign-in kinds have separate wording for the override, and the browser's would mislead
  // someone who has just typed a key.
  EXPECT_THAT(r.err, Not(HasSubstr("Browser login"))) << r.Describe();
}

// The stored record combines two sources: the key comes from the flag, while email, organisation
// and user come from the service's reply to that key.
TEST_F(AuthTest, APIKeyLoginStoresTheKeyWithTheServiceIdentity) {
  ServeIdentity(svc_, {{"key-123", kAda}});
  RunResult r = run({"auth", "login", "--api-key=key-123"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Validating API key..."));
  EXPECT_THAT(r.err, HasSubstr("Successfully authenticated as ada@acme.test"));
  EXPECT_THAT(r.err, HasSubstr("Organization: org-1"));
  EXPECT_THAT(r.err, HasSubstr("Credentials saved to ~/.tamso/credentials.json"));
  json creds = credentials();
  EXPECT_EQ(creds["api_key"], "key-123");
  EXPECT_EQ(creds["auth_method"], "api_key");
  EXPECT_EQ(creds["email"], "ada@acme.test");
  EXPECT_EQ(creds["org_id"], "org-1");
  EXPECT_EQ(creds["user_id"], "user-1");
  // An API key and an access token are alternatives in the store. A record with both would leave
  // it open which one a command should send.
  EXPECT_FALSE(creds.contains("access_token"));
}

TEST_F(AuthTest, APIKeyLoginPromptsWhenTheFlagHasNoValue) {
  ServeIdentity(svc_, {{"typed-key", kAda}});
  // Three ways to give the flag without a value. In the last, --browser follows --api-key and must
  // be read as a flag of its own, not as the key; the prompt still appears, so the key flag
  // decides the sign-in path.
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"auth", "login", "--api-key"},
                                             {"auth", "login", "--api-key="},
                                             {"auth", "login", "--api-key", "--browser"}}) {
    SCOPED_TRACE(args.back());
    // Without this, the login stored by the previous pass would stop the next one with "Already
    // authenticated" before any prompt.
    std::remove(credentialsPath().c_str());
    // Each step waits for its text on the terminal and then sends its keys. The blanks typed
    // around the key must be trimmed: the service knows "typed-key" and the store must hold
    // exactly that.
    RunResult r = run(args, {.pty = true,
                             .cols = 200,
                             .steps = {{"Enter your API key:", "  typed-key  " + keys::kEnter}}});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    // On a terminal the program's messages and any echo of the typing arrive together in out, so
    // this one check covers both.
    EXPECT_THAT(r.out, Not(HasSubstr("typed-key"))) << "the key is not echoed";
    EXPECT_EQ(credentials()["api_key"], "typed-key");
  }

  // Off a terminal the key is not read from standard input: no key was
  // given.
  std::remove(credentialsPath().c_str());
  // The three sign-ins above have already asked the service, so the count is taken here and
  // compared afterwards; the piped run must add nothing to it.
  const size_t validated = svc_.Count("GET", kWhoAmI);
  RunResult piped = run({"auth", "login", "--api-key"}, {.stdin_data = "typed-key\n"});
  EXPECT_EQ(piped.exit_code, 1);
  EXPECT_THAT(piped.err, HasSubstr("Error: API key cannot be empty"));
  EXPECT_THAT(piped.err, HasSubstr("tamso auth login --api-key=<key>"));
  EXPECT_FALSE(home_.Exists(".tamso/credentials.json"));
  EXPECT_EQ(svc_.Count("GET", kWhoAmI), validated);
}

// An empty key (an empty flag value, a bare flag, an empty TAMSO_API_KEY
// beside it, as a CI job whose secret is empty gives them) with no answer to
// the prompt: standard input at its end or an empty line, off a terminal and
// on one. Each says that the key is empty and how to give one, exit 1,
// nothing asked of the service or stored.
TEST_F(AuthTest, AnEmptyKeySaysSoAndHowToGiveOne) {
  // A valid key is registered although none is sent, so the refusals below cannot be put down to a
  // service that rejects everything.
  ServeIdentity(svc_, {{"k", kAda}});
  // How the empty key is given. Each form is combined with each Answer below, so 3 forms and 4
  // answers make 12 runs.
  struct Form {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
  };
  const Form forms[] = {
      {"--api-key=", {"auth", "login", "--api-key="}, {}},
      {"bare --api-key", {"auth", "login", "--api-key"}, {}},
      {"empty TAMSO_API_KEY", {"auth", "login", "--api-key"}, {{"TAMSO_API_KEY", ""}}},
  };
  // What the prompt gets back. The first two run off a terminal and the last two on one, where
  // ctrl+d is the byte 0x04 that a terminal takes as end of input.
  struct Answer {
    const char* name;
    RunOptions input;
  };
  const Answer answers[] = {
      {"standard input at its end", {}},
      {"an empty line", {.stdin_data = "\n"}},
      {"Enter on a terminal", {.pty = true, .steps = {{"Enter your API key:", keys::kEnter}}}},
      {"ctrl+d on a terminal", {.pty = true, .steps = {{"Enter your API key:", "\x04"}}}},
  };
  for (const Form& form : forms) {
    for (const Answer& answer : answers) {
      SCOPED_TRACE(std::string(form.name) + ", " + answer.name);
      // The options are copied because the same answer is used again with the next form. The
      // environment is then set from the form; no answer carries one, so nothing is lost by the
      // assignment.
      RunOptions options = answer.input;
      options.env = form.env;
      RunResult r = run(form.args, options);
      // Off a terminal the error is in err, on one it is in out. Joining the two lets the same
      // checks serve all the answers.
      const std::string shown = r.out + r.err;
      EXPECT_EQ(r.exit_code, 1) << r.Describe();
      EXPECT_THAT(shown, HasSubstr("✗ API key cannot be empty")) << r.Describe();
      EXPECT_THAT(shown, HasSubstr("tamso auth login --api-key=<key>")) << r.Describe();
      EXPECT_THAT(shown, HasSubstr("TAMSO_API_KEY")) << r.Describe();
      // End of input is how two of the answers arrive, but the user should read that the key is
      // empty, not the name of a read error.
      EXPECT_THAT(shown, Not(HasSubstr("EOF"))) << r.Describe();
      // The prompt's line is ended before the error's.
      EXPECT_THAT(shown, Not(HasSubstr("Enter your API key: ✗"))) << r.Describe();
      EXPECT_FALSE(home_.Exists(".tamso/credentials.json"));
    }
  }
  // Checked once after all the runs: the empty key is refused locally, before any validation
  // request.
  EXPECT_EQ(svc_.Count("GET", kWhoAmI), 0u);
}

TEST_F(AuthTest, RejectedAPIKeyIsNotStored) {
  // With no identities registered, every key gets a 401.
  ServeIdentity(svc_, {});
  RunResult r = run({"auth", "login", "--api-key=wrong"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Invalid API key"));
  // The web app that TAMSO_APP_URL names (here the stand-in's address) has
  // the key page.
  EXPECT_THAT(r.err, HasSubstr("Get your API key from " + svc_.url() + "/settings/api-keys"));
  EXPECT_THAT(r.err, HasSubstr("Error: invalid API key"));
  EXPECT_FALSE(home_.Exists(".tamso/credentials.json"));
  // One setting of the web app's address and the key page expected from it.
  struct Page {
    RunOptions where;
    std::string address;
  };
  // The first address ends in a slash, and the expected page has a single slash before settings,
  // so the parts may not simply be joined. With the variable unset, the built-in address is used.
  for (const Page& p : std::vector<Page>{
           {{.env = {{"TAMSO_APP_URL", "https://app.example.test/"}}},
            "https://app.example.test/settings/api-keys"},
           {{.unset = {"TAMSO_APP_URL"}}, "https://app.tamso.dev/settings/api-keys"},
       }) {
    RunResult page = run({"auth", "login", "--api-key=wrong"}, p.where);
    EXPECT_EQ(page.exit_code, 1) << page.Describe();
    EXPECT_THAT(page.err, HasSubstr("Get your API key from " + p.address)) << page.Describe();
  }

  // This replaces the 401 handler. A 403 is a failed validation and not proof of a wrong key, so
  // the message differs from "Invalid API key".
  svc_.On("GET", kWhoAmI, Reply::Error(403, "forbidden"));
  RunResult other = run({"auth", "login", "--api-key=k"});
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_THAT(other.err, HasSubstr("Failed to validate API key: "));
}

TEST_F(AuthTest, AnExistingLoginStopsTheSignIn) {
  // Both keys are valid, so the new one is turned away because a working login exists and not
  // because the service refuses it.
  ServeIdentity(svc_, {{"k", kAda}, {"stored", kAda}});
  store({{"api_key", "stored"}, {"email", "old@acme.test"}, {"auth_method", "api_key"}});
  RunResult r = run({"auth", "login", "--api-key=k"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Already authenticated as old@acme.test"));
  EXPECT_THAT(r.err, HasSubstr("Run 'tamso auth logout' first to re-authenticate"));
  EXPECT_EQ(credentials()["api_key"], "stored");
  // The stored key was asked about, and only it.
  EXPECT_EQ(svc_.Count("GET", kWhoAmI), 1u);
  // The count shows that one request was made; its header shows that it carried the stored key and
  // not the one on the flag.
  auto asked = svc_.WaitForRequest("GET", kWhoAmI);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->Header("Authorization"), "Bearer stored");
}

// A stored key that the service no longer accepts: the hint of a refused
// request and the words of auth status, followed as written, end in a
// sign-in that works.
TEST_F(AuthTest, TheWordsOfARejectedKeyLeadToAWorkingSignIn) {
  // Only issued-key is known, so the revoked-key stored below gets a 401 wherever the program
  // presents it.
  ServeIdentity(svc_, {{"issued-key", kAda}});
  ServeDeviceApproval(svc_, "issued-key");
  svc_.On("GET", "/api/v1/tests/get_simple_tests",
          Authorized("issued-key", [](const RecordedRequest&) {
            return Reply::Json({{"tests", json::array()}, {"count", 0}, {"total", 0}});
          }));
  // The record looks complete and carries no expiry, so nothing in the file reveals that the key
  // is dead. The program can learn that only by asking the service.
  store({{"api_key", "revoked-key"},
         {"api_key_id", "kid-1"},
         {"auth_method", "browser_api_key"},
         {"email", "ada@acme.test"}});

  RunResult refused = run({"test", "remote"});
  EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
  // The command is cut out of the message and run further down, so the test fails if the hint
  // names a command that does not lead back to a working login.
  const std::vector<std::string> hint =
      CommandIn(refused.err, "Session may have expired. Run '", "' to re-authenticate.");
  // This has to be an ASSERT: hint is used as the arguments of a later run, and an empty list
  // would start the program with no command at all.
  ASSERT_EQ(hint, (std::vector<std::string>{"auth", "login"})) << refused.Describe();

  RunResult status = run({"auth", "status"});
  // Status reports a rejected login as a finding, not as a failure of the command, so the exit
  // code stays 0.
  EXPECT_EQ(status.exit_code, 0) << status.Describe();
  EXPECT_THAT(status.err, HasSubstr("⚠ Not authenticated: the service rejected these credentials"));
  EXPECT_THAT(status.err, Not(HasSubstr("✓ Authenticated")));
  EXPECT_EQ(CommandIn(status.err, "Run '", "' to re-authenticate"), hint) << status.Describe();
  EXPECT_EQ(json::parse(run({"auth", "status", "--json"}).out)["authenticated"], false);

  FakeBrowser browser;
  RunResult login = run(hint, {.browser = &browser});
  ASSERT_EQ(login.exit_code, 0) << login.Describe() << svc_.Describe();
  // A stored login normally stops a sign-in, as AnExistingLoginStopsTheSignIn shows. That must not
  // hold for one the service rejects, or the user would be sent round in a circle between the hint
  // and the refusal.
  EXPECT_THAT(login.err, Not(HasSubstr("Already authenticated")));
  EXPECT_THAT(login.err,
              HasSubstr("The service no longer accepts the stored credentials of ada@acme.test"));
  EXPECT_THAT(login.err, HasSubstr("Successfully authenticated as ada@acme.test"));
  EXPECT_EQ(credentials()["api_key"], "issued-key");

  // The same command that was refused at the start now works with the newly stored key, which
  // closes the loop.
  RunResult again = run({"test", "remote"});
  EXPECT_EQ(again.exit_code, 0) << again.Describe();
  RunResult signed_in = run({"auth", "status"});
  EXPECT_THAT(signed_in.err, HasSubstr("✓ Authenticated"));
  EXPECT_THAT(signed_in.err, Not(HasSubstr("re-authenticate")));
}

// A key given after a blank is an argument nothing reads: refused with the
// form that works, the key never shown, nothing prompted or stored.
TEST_F(AuthTest, AnArgumentAfterTheKeyFlagIsRefusedWithoutShowingIt) {
  // The key is valid, so a program that took the stray argument as the key would sign in and be
  // caught by the checks on the store and the request count.
  ServeIdentity(svc_, {{"secret-key-123", kAda}});
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"auth", "login", "--api-key", "secret-key-123"},
                                             {"auth", "login", "secret-key-123"},
                                             {"auth", "login", "--browser", "secret-key-123"}}) {
    SCOPED_TRACE(args[2]);
    // Input is ready on standard input, so a program that fell back to reading a key from there
    // would find one.
    RunResult r = run(args, {.stdin_data = "typed-key\n"});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("tamso auth login --api-key=<key>")) << r.Describe();
    // Both streams are searched, because a key repeated in an error message can end up in terminal
    // scrollback or a job's log.
    EXPECT_THAT(r.err + r.out, Not(HasSubstr("secret-key-123")));
    EXPECT_THAT(r.err, Not(HasSubstr("Enter your API key")));
    EXPECT_FALSE(home_.Exists(".tamso/credentials.json"));
  }
  EXPECT_EQ(svc_.Count("GET", kWhoAmI), 0u);
}

TEST_F(AuthTest, DeviceApprovalStoresThePersistentKey) {
  ServeIdentity(svc_, {{"issued-key", kAda}});
  ServeDeviceApproval(svc_, "issued-key");
  // A scripted reply is used before the standing one, so the first poll gets "pending" and the
  // second gets the approval. That gives the count of 2 redeem requests checked below.
  svc_.Script("POST", kDeviceRedeem, {Reply::Json({{"state", "pending"}})});
  FakeBrowser browser;

  RunResult r = run({"auth", "login"}, {.browser = &browser});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_THAT(r.err, HasSubstr("Open this URL to approve, then confirm the code below:"));
  EXPECT_THAT(r.err, HasSubstr("  " + svc_.url() + "/device?code=ABCD-EFGH"));
  EXPECT_THAT(r.err, HasSubstr("  Code: ABCD-EFGH"));
  EXPECT_THAT(r.err, HasSubstr("Waiting for approval (press Ctrl+C to cancel)..."));
  EXPECT_THAT(r.err, HasSubstr("Successfully authenticated as ada@acme.test"));
  // Exactly one address is opened, and it is the complete one with the code in it, not the bare
  // verification_uri.
  EXPECT_THAT(browser.Opened(), ::testing::ElementsAre(svc_.url() + "/device?code=ABCD-EFGH"));
  EXPECT_EQ(svc_.Count("POST", kDeviceRedeem), 2u);

  json creds = credentials();
  EXPECT_EQ(creds["api_key"], "issued-key");
  EXPECT_EQ(creds["api_key_id"], "key-id-9");
  // The method records that the key was issued through a browser approval. Logout depends on this
  // value together with the key's id when it decides whether to revoke the key at the service.
  EXPECT_EQ(creds["auth_method"], "browser_api_key");
  EXPECT_EQ(creds["email"], "ada@acme.test");
  // The issued key is persistent, so no expiry may be stored. The expires_in of 60 in the start
  // reply belongs to the approval request and must not be copied to the key.
  EXPECT_FALSE(creds.contains("expires_at"));
  auto started = svc_.WaitForRequest("POST", kDeviceStart);
  ASSERT_TRUE(started);
  // The program sends an identifier of its own with the start request; the test fixes its length
  // at 32 characters and not its content, which it cannot predict.
  EXPECT_EQ(started->Json()["client_instance_id"].get<std::string>().size(), 32u);
}

TEST_F(AuthTest, DeviceApprovalDeniedOrExpired) {
  svc_.On("POST", kDeviceStart,
          DeviceApprovalStarted(svc_, "d", "U", svc_.url() + "/device?code=U"));
  // The denial is an ordinary successful reply whose state says "denied", so the program has to
  // read the body and not just the HTTP status.
  svc_.On("POST", kDeviceRedeem, Reply::Json({{"state", "denied"}}));
  RunResult denied = run({"auth", "login"});
  EXPECT_EQ(denied.exit_code, 1) << denied.Describe();
  EXPECT_THAT(denied.err, HasSubstr("The request was denied"));

  // A 404 for the device code is taken to mean that the request has lapsed. The advice is
  // therefore to start again, unlike after a denial.
  svc_.On("POST", kDeviceRedeem, Reply::Error(404, "unknown device code"));
  RunResult expired = run({"auth", "login"});
  EXPECT_EQ(expired.exit_code, 1);
  EXPECT_THAT(expired.err, HasSubstr("The request expired before it was approved"));
  EXPECT_THAT(expired.err, HasSubstr("Run 'tamso auth login' again to start a new one"));
  EXPECT_FALSE(home_.Exists(".tamso/credentials.json"));

  // Here the flow fails before there is a code to show. The message points to the API key form,
  // which needs no approval.
  svc_.On("POST", kDeviceStart, Reply::Error(500, "down"));
  RunResult unstarted = run({"auth", "login"});
  EXPECT_EQ(unstarted.exit_code, 1);
  EXPECT_THAT(unstarted.err, HasSubstr("Could not start authorization: "));
  EXPECT_THAT(unstarted.err,
              HasSubstr("For an unattended machine, use: tamso auth login --api-key"));
}

// Only a well-formed https address (http too, for the stand-in on this
// machine) on the web app's host or the service's, without user information,
// is opened, and the browser gets what the screen shows; any other address
// is shown without terminal controls or user information, with why it is
// not opened.
TEST_F(AuthTest, DeviceApprovalOpensOnlyAWellFormedWebAddress) {
  // One address from the service with what the user must see. The refusal doubles as the switch
  // between the two sets of checks below: an empty one means that the browser must be given the
  // address.
  struct Case {
    std::string address;  // what the service sends
    std::string shown;    // the address line on the screen
    std::string refusal;  // "" : opened
  };
  // In the case with control sequences, everything from the first escape through the bell is
  // dropped, then AB-CD is kept, then the final escape sequence is dropped, leaving a plain
  // address. Its literal is split after \x07 because a hex escape takes in all hex digits that
  // follow, and the A and B would become part of it. In the case with an @, the text before it is
  // user information and the real host is evil.example.
  const Case cases[] = {
      {"https://app.example.test/device?code=AB-CD", "https://app.example.test/device?code=AB-CD",
       ""},
      {svc_.url() + "/device?code=AB-CD", svc_.url() + "/device?code=AB-CD", ""},
      {"javascript:alert(document.cookie)", "javascript:alert(document.cookie)",
       "it is not an https address"},
      {"file:///etc/passwd", "file:///etc/passwd", "it is not an https address"},
      {"https://app.example.test/device?code=\x1b]8;;https://evil.test\x07"
       "AB-CD\x1b[2K",
       "https://app.example.test/device?code=AB-CD", "it holds characters that no web address has"},
      {"https:///device?code=AB-CD", "https:///device?code=AB-CD", "it names no host"},
      {"https://app.example.test@evil.example/device?code=AB-CD",
       "https://evil.example/device?code=AB-CD", "it puts user information before its host"},
      {"https://evil.example/device?code=AB-CD", "https://evil.example/device?code=AB-CD",
       "its host is neither the web app's nor the service's"},
  };
  // The denial ends each run on its first poll and leaves nothing stored, so no case is stopped by
  // an earlier case's login. It is also why each run exits with 1, opened or not.
  svc_.On("POST", kDeviceRedeem, Reply::Json({{"state", "denied"}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    svc_.On("POST", kDeviceStart, DeviceApprovalStarted(svc_, "d", "AB-CD", c.address));
    // A new browser per case keeps its list of opened addresses from carrying over into the next
    // one.
    FakeBrowser browser;
    RunResult r = run({"auth", "login"}, {.env = {{"TAMSO_APP_URL", "https://app.example.test"}},
                                          .browser = &browser});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("The request was denied")) << r.Describe();
    // The line breaks on both sides make this a match of the whole line, so leftover text before
    // or after the address would fail it.
    EXPECT_THAT(r.err, HasSubstr("\n  " + c.shown + "\n")) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("  Code: AB-CD"));
    // No escape byte may appear anywhere in the output, not just in the address line, since one
    // would let the service's text control the terminal.
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.Describe();
    if (c.refusal.empty()) {
      EXPECT_THAT(r.err, HasSubstr("Open this URL to approve, then confirm the code below:"));
      EXPECT_THAT(browser.Opened(), ::testing::ElementsAre(c.shown));
    } else {
      EXPECT_THAT(r.err, Not(HasSubstr("Open this URL to approve"))) << r.Describe();
      EXPECT_THAT(
          r.err,
          HasSubstr("⚠ The approval address from the service is not opened: " + c.refusal + "\n"))
          << r.Describe();
      EXPECT_THAT(r.err, HasSubstr("Check it before you open it yourself, then confirm the code "
                                   "below:"));
      EXPECT_THAT(browser.Opened(), ::testing::IsEmpty());
    }
  }
}

// A browser sign-in whose token has already expired by this computer's
// clock (its own expiry is in 2020) is no sign-in, and says so.
TEST_F(AuthTest, ABrowserSignInAlreadyExpiredSaysSo) {
  const std::string expired = "eyJhbGciOiJub25lIn0.eyJleHAiOjE1Nzc4MzY4MDB9.c2ln";
  // The service accepts the token, so the refusal below must come from the program's own look at
  // the expiry.
  ServeIdentity(svc_, {{expired, kAda}});
  FakeBrowser browser(/*fetch=*/true);
  // The reply has no separate expiry field, which leaves the token itself as the source of the
  // time.
  svc_.ServeBrowserSignIn({{"token", expired}, {"auth_method", "browser"}});
  RunResult r = run({"auth", "login", "--browser"}, {.browser = &browser});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("The sign-in has already expired by this computer's clock"));
  EXPECT_THAT(r.err, Not(HasSubstr("Successfully authenticated"))) << r.Describe();
}

// The kind of record depends on whether the reply has an api_key_id. With the id, the token is
// stored as a lasting key that can later be revoked by that id; without it, as an access token.
TEST_F(AuthTest, BrowserLoginStoresAKeyOrAnAccessToken) {
  ServeIdentity(svc_, {{"browser-key", kAda}, {"short-token", kAda}});
  FakeBrowser browser(/*fetch=*/true);

  // The reply says "api_key" while the store says "browser_api_key": the program records how the
  // key was obtained instead of copying the method it was sent.
  svc_.ServeBrowserSignIn({{"token", "browser-key"},
                           {"email", "ada@acme.test"},
                           {"api_key_id", "kid-1"},
                           {"auth_method", "api_key"}});
  RunResult key = run({"auth", "login", "--browser"}, {.browser = &browser});
  ASSERT_EQ(key.exit_code, 0) << key.Describe();
  EXPECT_THAT(key.err, HasSubstr("Waiting for authentication (press Ctrl+C to cancel)..."));
  json creds = credentials();
  EXPECT_EQ(creds["auth_method"], "browser_api_key");
  EXPECT_EQ(creds["api_key"], "browser-key");
  EXPECT_EQ(creds["api_key_id"], "kid-1");
  // The identity is completed from the service.
  EXPECT_EQ(creds["org_id"], "org-1");
  EXPECT_EQ(creds["user_id"], "user-1");

  // A key without its id is kept as a short-lived access token.
  std::remove(credentialsPath().c_str());
  // Neither an id nor an email is in this reply. The missing id makes the method "browser", and
  // the email found in the store must have come from the identity request.
  svc_.ServeBrowserSignIn({{"token", "short-token"}, {"auth_method", "api_key"}});
  RunResult token = run({"auth", "login", "--browser"}, {.browser = &browser});
  ASSERT_EQ(token.exit_code, 0) << token.Describe();
  creds = credentials();
  EXPECT_EQ(creds["auth_method"], "browser");
  EXPECT_EQ(creds["access_token"], "short-token");
  EXPECT_FALSE(creds.contains("api_key"));
  // An access token is stored with an expiry even though the reply named none.
  EXPECT_TRUE(creds.contains("expires_at"));
  EXPECT_EQ(creds["email"], "ada@acme.test");
}

TEST_F(AuthTest, CtrlCDuringTheBrowserWaitCancelsTheLogin) {
  FakeBrowser browser;  // opens nothing: the wait goes on until interrupted
  // This uses a session instead of run() because a key must be sent while the program is still
  // waiting.
  PtySession term(TamsoBinary(), {.args = {"auth", "login", "--browser"},
                                  .service = &svc_,
                                  .browser = &browser,
                                  .home = home_.path(),
                                  .pty = true,
                                  .cols = 120});
  // The text has to appear first: an interrupt sent earlier could reach the program before it has
  // begun to wait.
  ASSERT_TRUE(term.WaitForText("press Ctrl+C to cancel")) << term.Output();
  term.Send(keys::kCtrlC);
  RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // Signal 0 with exit code 1 means that the program handled Ctrl+C and ended by itself, and was
  // not killed by the interrupt.
  EXPECT_EQ(r.signal, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Authentication failed: context canceled"));
  EXPECT_FALSE(std::filesystem::exists(credentialsPath()));
}

TEST_F(AuthTest, ALoginBesideTheEnvironmentKeyOverridesIt) {
  // Each sign-in the user makes while TAMSO_API_KEY is set is the one local
  // commands then use: else signing in again could not replace a variable's
  // key that the service rejects.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string active;  // the dim line that says so
    std::string method;  // the stored login's, which auth status then reports
  };
  const Case cases[] = {
      {"browser",
       {"auth", "login", "--browser"},
       "  Browser login is now active (overriding TAMSO_API_KEY for local commands)",
       "browser_api_key"},
      {"api key",
       {"auth", "login", "--api-key=typed-key"},
       "  API key login is now active (overriding TAMSO_API_KEY for local commands)",
       "api_key"},
  };
  // The variable's key is valid as well, so the stored login must win through the override and not
  // because env-key is refused.
  ServeIdentity(svc_, {{"browser-key", kAda}, {"typed-key", kAda}, {"env-key", kAda}});
  svc_.ServeBrowserSignIn(
      {{"token", "browser-key"}, {"api_key_id", "kid-1"}, {"auth_method", "api_key"}});
  for (const Case& c : cases) {
    // Removing the first case's login keeps its override from reaching the second, whose outcome
    // must come from its own sign-in.
    std::remove(credentialsPath().c_str());
    FakeBrowser browser(/*fetch=*/true);
    RunResult r = run(c.args, {.env = {{"TAMSO_API_KEY", "env-key"}}, .browser = &browser});
    ASSERT_EQ(r.exit_code, 0) << c.name << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("TAMSO_API_KEY env var is set")) << c.name;
    EXPECT_THAT(r.err, Not(HasSubstr("Already authenticated"))) << c.name;
    EXPECT_THAT(r.err, HasSubstr(c.active)) << c.name;
    // This flag in the store is what a later run can use to tell a login made beside the variable
    // from an ordinary one.
    EXPECT_EQ(credentials()["local_auth_override"], true) << c.name;

    // The stored login now wins over the variable.
    RunResult status = run({"auth", "status", "--json"}, {.env = {{"TAMSO_API_KEY", "env-key"}}});
    ASSERT_EQ(status.exit_code, 0) << c.name << status.Describe();
    // The method shows which credential was picked: had the variable won, it would read "env", as
    // in StatusJSONForEachCredentialSource.
    EXPECT_EQ(json::parse(status.out)["auth_method"], c.method) << c.name;
  }
}

// Goes through the sources one after another, changing what is present before each run. The order
// of the steps matters, because the bridged key takes precedence over the stored login and has to
// be removed before the expired token can be seen.
TEST_F(AuthTest, StatusJSONForEachCredentialSource) {
  // The cloud key's identity differs from the others in its email alone, so that field tells which
  // key was used when the method reads "api_key" for both.
  json cloud = kAda;
  cloud["email"] = "cloud@acme.test";
  ServeIdentity(svc_, {{"env-key-0123456", kAda}, {"stored-key", kAda}, {"cloud-key", cloud}});

  RunResult none = run({"auth", "status", "--json"});
  ASSERT_EQ(none.exit_code, 0) << none.Describe();
  // Compared as text, so the layout is fixed too: two-space indent, a closing line break and no
  // further fields when nobody is signed in.
  EXPECT_EQ(none.out, "{\n  \"authenticated\": false\n}\n");

  RunResult env =
      run({"auth", "status", "--json"}, {.env = {{"TAMSO_API_KEY", "env-key-0123456"}}});
  ASSERT_EQ(env.exit_code, 0) << env.Describe();
  json doc = json::parse(env.out);
  EXPECT_EQ(doc["auth_method"], "env");
  // A key has no expiry, and this is given as null, so a reader of the JSON can tell it from a
  // token with 0 seconds left.
  EXPECT_TRUE(doc["expires_in_seconds"].is_null());
  EXPECT_EQ(doc["expired"], false);
  EXPECT_EQ(doc["org_name"], "Acme");
  EXPECT_EQ(doc["email"], "ada@acme.test");
  EXPECT_EQ(doc["backend_url"], svc_.url());
  EXPECT_EQ(doc["app_url"], svc_.url());
  EXPECT_EQ(doc["authenticated"], true);

  // The stored organisation is deliberately out of date, so the check shows whether the value came
  // from the file or from the service.
  store({{"api_key", "stored-key"}, {"auth_method", "api_key"}, {"org_id", "org-old"}});
  doc = json::parse(run({"auth", "status", "--json"}).out);
  EXPECT_EQ(doc["auth_method"], "api_key");
  EXPECT_EQ(doc["org_id"], "org-1");  // the service's organisation wins

  home_.Write(".tamso/cloud-runtime.json",
              R"({"schema_version": 1, "api_key_configured": true, "api_key": "cloud-key"})", 0600);
  // The bridged key wins over the stored login.
  doc = json::parse(run({"auth", "status", "--json"}).out);
  EXPECT_EQ(doc["auth_method"], "api_key");
  EXPECT_EQ(doc["email"], "cloud@acme.test");
  // Left in place, the bridged key would still win and the expired token stored next would not be
  // reached.
  std::remove(home_.Path(".tamso/cloud-runtime.json").c_str());

  // An expired access token is no usable login, and says it expired.
  store({{"access_token", "old-token"},
         {"auth_method", "browser"},
         {"expires_at", "2020-01-01T00:00:00Z"}});
  doc = json::parse(run({"auth", "status", "--json"}).out);
  EXPECT_EQ(doc["authenticated"], false);
  EXPECT_EQ(doc["expired"], true);
  EXPECT_EQ(doc["auth_method"], "browser");
  // The type is asserted before the value is read, because get on a null would throw. For an
  // expired token the number is negative: the time since it ran out.
  ASSERT_TRUE(doc["expires_in_seconds"].is_number_integer()) << doc.dump();
  EXPECT_LT(doc["expires_in_seconds"].get<int64_t>(), 0);
}

// A command whose stored sign-in has expired says that it expired and the
// command that signs in again, never only that nobody is signed in.
TEST_F(AuthTest, AnExpiredSignInIsSaidAsExpiredByTheCommands) {
  store({{"access_token", "old-token"},
         {"auth_method", "browser"},
         {"expires_at", "2020-01-01T00:00:00Z"}});
  // Three commands from different groups show that the message does not depend on which command
  // meets the expired login.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"app", "list"}, {"tag", "list"}, {"device", "list"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // A key in the variable would be used in place of the expired token and hide the case.
    RunResult r = run(args, {.unset = {"TAMSO_API_KEY"}});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("the sign-in has expired")) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("tamso auth login")) << r.Describe();
    // This sentence is the one for a user with no login at all, as StatusTextMasksKeys expects it;
    // here it would leave out the reason.
    EXPECT_THAT(r.err, Not(HasSubstr("Run 'tamso auth login' to authenticate"))) << r.Describe();
  }
}

TEST_F(AuthTest, TheEnvironmentKeyNeedsNoHome) {
  ServeIdentity(svc_, {{"env-key-0123456", kAda}});
  // RunTamso is called directly because run() would supply the fixture's home, and this test needs
  // HOME to be absent.
  RunResult r = RunTamso({.args = {"auth", "status", "--json"},
                          .env = {{"TAMSO_API_KEY", "env-key-0123456"}},
                          .service = &svc_,
                          .unset = {"HOME"}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["authenticated"], true);
  EXPECT_EQ(doc["auth_method"], "env");
  EXPECT_EQ(doc["email"], "ada@acme.test");

  // Signing in writes the store, which needs HOME: the error says so.
  RunResult login = RunTamso({.args = {"auth", "login", "--api-key=env-key-0123456"},
                              .service = &svc_,
                              .unset = {"HOME"}});
  // The same key that was enough for status fails here, so it is the missing place to store it,
  // not the key, that stops the login.
  EXPECT_EQ(login.exit_code, 1) << login.Describe();
  EXPECT_THAT(login.err, HasSubstr("HOME is not set"));
}

TEST_F(AuthTest, StatusTextOfAnExpiringAccessToken) {
  ServeIdentity(svc_, {{"abcdefgh-middle-wxyz", kAda}});
  // The 20 extra seconds absorb the time before the program reads its clock. The token has 5420
  // seconds left when stored, so the text still rounds down to 1 hour 30 minutes unless the start
  // takes longer than 20 seconds.
  auto in90 =
      std::chrono::system_clock::now() + std::chrono::minutes(90) + std::chrono::seconds(20);
  std::time_t t = std::chrono::system_clock::to_time_t(in90);
  char stamp[32];
  // gmtime matches the Z at the end of the stamp; local time would shift the expiry by the
  // machine's offset from UTC. The text is 20 characters long and fits the 32-byte buffer with its
  // terminator.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  store({{"access_token", "abcdefgh-middle-wxyz"},
         {"auth_method", "browser"},
         {"email", "ada@acme.test"},
         {"org_id", "org-1"},
         {"expires_at", stamp}});

  RunResult r = run({"auth", "status"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Authenticated"));
  EXPECT_THAT(r.err, HasSubstr("Email: ada@acme.test"));
  EXPECT_THAT(r.err, HasSubstr("Organization: Acme (org-1)"));
  EXPECT_THAT(r.err, HasSubstr("Auth Method: browser"));
  EXPECT_THAT(r.err, HasSubstr("Token expires in: 1 hour 30 minutes"));
  // The token has 20 characters, of which the first 8 and the last 4 are shown.
  EXPECT_THAT(r.err, HasSubstr("Token: abcdefgh...wxyz"));

  RunResult json_run = run({"auth", "status", "--json"});
  json doc = json::parse(json_run.out);
  // A lower bound of 5340 seconds instead of an exact value leaves about 80 seconds for the two
  // program runs to take place.
  EXPECT_GT(doc["expires_in_seconds"].get<int64_t>(), 89 * 60);
  EXPECT_EQ(doc["expired"], false);
}

TEST_F(AuthTest, StatusTextMasksKeys) {
  ServeIdentity(svc_, {{"exactly12chr", kAda}, {"thirteen-char", kAda}});
  struct Case {
    std::string key;
    std::string line;
  };
  // The two keys stand on either side of a limit. Showing the first 8 and last 4 characters of a
  // 12-character key would reveal all of it, so it becomes ****; at 13 characters one stays
  // hidden, giving thirteen...char.
  for (const Case& c : std::vector<Case>{{"exactly12chr", "Token: ****"},
                                         {"thirteen-char", "API Key: thirteen...char"}}) {
    RunResult r = run({"auth", "status"}, {.env = {{"TAMSO_API_KEY", c.key}}});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Auth Method: env"));
    EXPECT_THAT(r.err, HasSubstr("Token expires: never"));
    EXPECT_THAT(r.err, HasSubstr(c.line));
  }
  // With neither the variable nor a stored login, the hint to sign in appears in place of the
  // credential lines.
  RunResult out = run({"auth", "status"});
  EXPECT_THAT(out.err, HasSubstr("Not authenticated"));
  EXPECT_THAT(out.err, HasSubstr("Run 'tamso auth login' to authenticate"));
}

TEST_F(AuthTest, LogoutRevokesBrowserKeysAndClearsEverything) {
  svc_.On("POST", kRevoke, Reply::Json({{"success", true}, {"message", "revoked"}}));
  // The method "browser_api_key" together with an id is what makes logout call the service; the
  // plain "api_key" record in a later test is cleared without a request.
  store({{"api_key", "browser-key"}, {"api_key_id", "kid-7"}, {"auth_method", "browser_api_key"}});
  home_.Write(".tamso/cloud-runtime.json",
              R"({"schema_version": 1, "api_key_configured": true, "api_key": "c"})", 0600);
  RunResult r = run({"auth", "logout"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Cleared stored credentials"));
  auto revoke = svc_.WaitForRequest("POST", kRevoke);
  ASSERT_TRUE(revoke);
  // The whole body is compared, so it must hold the id and nothing more. The key revokes itself:
  // it is sent as the bearer while still valid.
  EXPECT_EQ(revoke->Json(), json({{"api_key_id", "kid-7"}}));
  EXPECT_EQ(revoke->Header("Authorization"), "Bearer browser-key");
  EXPECT_FALSE(home_.Exists(".tamso/credentials.json"));
  EXPECT_FALSE(home_.Exists(".tamso/cloud-runtime.json"));

  // A key the service no longer knows is no warning; another failure is.
  for (auto [reply, warned] : std::vector<std::pair<Reply, bool>>{
           {Reply::Error(404, "gone"), false}, {Reply::Error(400, "bad"), true}}) {
    // Each logout removes the record, so it is stored again before the next one.
    store({{"api_key", "k"}, {"api_key_id", "kid"}, {"auth_method", "browser_api_key"}});
    // The scripted reply comes before the standing success and is used once, so each pass gets its
    // own failure.
    svc_.Script("POST", kRevoke, {reply});
    RunResult again = run({"auth", "logout"});
    ASSERT_EQ(again.exit_code, 0) << again.Describe();
    // Comparing the search result with the flag checks both directions: the warning must be
    // present for the 400 and absent for the 404.
    EXPECT_EQ(again.err.find("Could not revoke browser auth key remotely: ") != std::string::npos,
              warned)
        << again.err;
    // The local record goes even when the revocation fails, so trouble at the service cannot keep
    // a user signed in on this machine.
    EXPECT_FALSE(home_.Exists(".tamso/credentials.json"));
  }
}

// On a read-only HOME (a read-only bind mount in a user and mount namespace
// of its own) the failure names the file that is there and could not go,
// not one that never existed.
TEST_F(AuthTest, LogoutOnAReadOnlyHomeNamesTheFileThatCouldNotBeRemoved) {
  // A trial run with the same flags finds out whether this machine allows the namespaces. Where it
  // does not, the test is skipped instead of failing for a reason that has nothing to do with
  // logout.
  if (RunProgram("unshare", {.args = {"-rm", "true"}}).exit_code != 0) {
    GTEST_SKIP() << "user and mount namespaces are not available";
  }
  // The plain "api_key" method keeps the revocation out of this test, leaving the removal of the
  // file as the step that can fail.
  store({{"api_key", "k"}, {"api_key_id", "kid"}, {"auth_method", "api_key"}});
  // The home is first bound onto itself because a remount needs a mount point to act on; it is
  // then made read-only inside the namespace. With sh -c the argument after the script becomes $0,
  // here the program's path, and exec puts the program in the shell's place so that its exit code
  // is the one returned.
  RunResult r = RunProgram(
      "unshare", {.args = {"-rm", "sh", "-c",
                           "mount --bind \"$HOME\" \"$HOME\" && "
                           "mount -o remount,bind,ro \"$HOME\" && exec \"$0\" auth logout",
                           TamsoBinary()},
                  .service = &svc_,
                  .home = home_.path()});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Failed to clear authentication state: failed to remove "
                               "credentials: remove " +
                               credentialsPath() + ": read-only file system"));
  // No cloud-runtime.json was written, so its removal has nothing to report and must not appear as
  // a second failure.
  EXPECT_THAT(r.err, Not(HasSubstr("cloud-runtime.json")));
  EXPECT_THAT(r.err, Not(HasSubstr("Cleared stored credentials")));
  // This looks from outside the namespace, where the home is mounted as before, and confirms that
  // the file survived.
  EXPECT_TRUE(home_.Exists(".tamso/credentials.json"));
}

TEST_F(AuthTest, LogoutKeepsPlainKeysAtTheServiceAndWarnsAboutTheVariable) {
  store({{"api_key", "k"}, {"api_key_id", "kid"}, {"auth_method", "api_key"}});
  RunResult r = run({"auth", "logout"}, {.env = {{"TAMSO_API_KEY", "still-here"}}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // The record has an id, yet nothing is revoked: the method decides. A key that the user supplied
  // may be in use elsewhere.
  EXPECT_EQ(svc_.Count("POST", kRevoke), 0u);
  EXPECT_FALSE(home_.Exists(".tamso/credentials.json"));
  EXPECT_THAT(r.err,
              HasSubstr("TAMSO_API_KEY env var is still set — it will continue to authenticate."));
  EXPECT_THAT(r.err, HasSubstr("To fully log out: unset TAMSO_API_KEY"));

  // A value that is still the literal ${env:TAMSO_API_KEY} is a reference nobody filled in and
  // counts as no key, so there is nothing to warn about. The store is already empty by now, and
  // logout still succeeds.
  RunResult placeholder =
      run({"auth", "logout"}, {.env = {{"TAMSO_API_KEY", "${env:TAMSO_API_KEY}"}}});
  ASSERT_EQ(placeholder.exit_code, 0);
  EXPECT_THAT(placeholder.err, Not(HasSubstr("still set")));
}

TEST_F(AuthTest, PersistCloudEnvBridgesTheVariable) {
  RunResult r =
      run({"auth", "persist-cloud-env", "--json"}, {.env = {{"TAMSO_API_KEY", "agent-key"}}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // The output is compared to the last character: one line, fields in this order, and the name of
  // the source but not the key.
  EXPECT_EQ(r.out,
            "{\"cloud_context_persisted\":true,\"credential_persisted\":true,"
            "\"source\":\"TAMSO_API_KEY\"}\n");
  json context = json::parse(home_.Read(".tamso/cloud-runtime.json"));
  EXPECT_EQ(context["api_key"], "agent-key");
  EXPECT_EQ(context["api_key_configured"], true);
  EXPECT_EQ(context["schema_version"], 1);

  // The bridge file from the first run is still there, so this also shows that running the command
  // again succeeds.
  RunResult text = run({"auth", "persist-cloud-env"}, {.env = {{"TAMSO_API_KEY", "agent-key"}}});
  ASSERT_EQ(text.exit_code, 0);
  EXPECT_THAT(text.err, HasSubstr("Bridged the injected API key into the credential store"));

  // An unfilled reference and a value of blanks are both treated as a missing variable. Storing
  // either would bridge a key that cannot work.
  for (const char* value : {"${env:TAMSO_API_KEY}", "   "}) {
    RunResult missing = run({"auth", "persist-cloud-env"}, {.env = {{"TAMSO_API_KEY", value}}});
    EXPECT_EQ(missing.exit_code, 1) << value;
    EXPECT_THAT(missing.err,
                HasSubstr("Error: TAMSO_API_KEY is not present in this shell, so there is no "
                          "secret to bridge; add TAMSO_API_KEY as a Runtime Secret and start a "
                          "fresh agent, or run 'tamso auth login' on a machine with a browser"));
  }
}

TEST_F(AuthTest, BillingReportsThePlanAndOpensThePage) {
  store({{"api_key", "k"}, {"auth_method", "api_key"}});
  FakeBrowser browser;

  // The reply's display_name is "Exempt" while the output must say "Billing Exempt", so this plan
  // has wording of its own.
  svc_.On("GET", "/api/v1/execution/billing/plan",
          Reply::Json({{"plan", "billing_exempt"}, {"display_name", "Exempt"}}));
  RunResult exempt = run({"auth", "billing"}, {.browser = &browser});
  ASSERT_EQ(exempt.exit_code, 0) << exempt.Describe();
  EXPECT_THAT(exempt.err, HasSubstr("Plan active: Billing Exempt"));
  // An exempt account has no plan to manage, so no page is opened.
  EXPECT_TRUE(browser.Opened().empty());

  svc_.On("GET", "/api/v1/execution/billing/plan",
          Reply::Json({{"plan", "team"}, {"display_name", "Team"}}));
  RunResult team = run({"auth", "billing"}, {.browser = &browser});
  ASSERT_EQ(team.exit_code, 0) << team.Describe();
  EXPECT_THAT(team.err, HasSubstr("Plan active: Team"));
  EXPECT_THAT(team.err, HasSubstr("Opening billing settings to manage your plan..."));
  EXPECT_THAT(team.err, HasSubstr("Opened billing page in browser"));
  // The program may finish before its browser has recorded the address, so the test waits before
  // it reads the list.
  ASSERT_TRUE(browser.WaitForOpened());
  EXPECT_EQ(browser.Opened().back(), svc_.url() + "/settings/billing");

  svc_.On("GET", "/api/v1/execution/billing/plan", Reply::Error(400, "no plan"));
  RunResult failed = run({"auth", "billing"}, {.browser = &browser});
  // A failed plan request costs only the plan line: the page is opened all the same and the
  // command succeeds.
  ASSERT_EQ(failed.exit_code, 0);
  EXPECT_THAT(failed.err, HasSubstr("Could not check billing status: "));
  EXPECT_THAT(failed.err, HasSubstr("Opened billing page in browser"));

  std::remove(credentialsPath().c_str());
  // Without a login the command explains what to run first and still exits with 0. No browser is
  // passed, since none should be needed.
  RunResult signed_out = run({"auth", "billing"});
  ASSERT_EQ(signed_out.exit_code, 0);
  EXPECT_THAT(signed_out.err, HasSubstr("Run 'tamso auth login' first, then 'tamso auth billing'"));
}

TEST_F(AuthTest, NextStepsAfterLoginFollowTheProject) {
  ServeIdentity(svc_, {{"k", kAda}});
  TempDir plain("auth-plain-");
  // RunTamso is called directly here to choose the working directory, on which the suggested next
  // steps depend.
  RunResult outside = RunTamso({.args = {"auth", "login", "--api-key=k"},
                                .service = &svc_,
                                .home = home_.path(),
                                .cwd = plain.path()});
  ASSERT_EQ(outside.exit_code, 0) << outside.Describe();
  EXPECT_THAT(outside.err, HasSubstr("Initialize this repository:"));
  // The suggestion is a chain that ends in init, because outside a repository some other command
  // has to come before it.
  EXPECT_THAT(outside.err, HasSubstr(" && tamso init -y"));

  std::remove(credentialsPath().c_str());
  // The same login from inside a worktree without a tamso configuration offers both ways to get
  // one: pulling it or creating it.
  TempWorktree repo;
  RunResult unconfigured = RunTamso({.args = {"auth", "login", "--api-key=k"},
                                     .service = &svc_,
                                     .home = home_.path(),
                                     .cwd = repo.root()});
  ASSERT_EQ(unconfigured.exit_code, 0) << unconfigured.Describe();
  EXPECT_THAT(unconfigured.err, HasSubstr("tamso config pull"));
  EXPECT_THAT(unconfigured.err, HasSubstr("tamso init -y"));

  std::remove(credentialsPath().c_str());
  // The directory is the one that produced the suggestions just before, so their absence is due to
  // --json and not to the place.
  RunResult quiet = RunTamso({.args = {"auth", "login", "--api-key=k", "--json"},
                              .service = &svc_,
                              .home = home_.path(),
                              .cwd = repo.root()});
  ASSERT_EQ(quiet.exit_code, 0) << quiet.Describe();
  EXPECT_THAT(quiet.err, Not(HasSubstr("tamso config pull")));
}

}  // namespace
}  // namespace tamso::harness
