/*
 * Checks how a credential manager picks the active key or token and how it keeps its JSON records
 * in the .tamso folder below the home directory. Most fixture tests combine real files in a
 * temporary home with an environment given as a map and a clock the test moves by hand. A usable
 * environment key wins unless the stored login is both marked as an override and still valid;
 * without such a key, a configured cloud context beats the stored login. The table drives these
 * cases through both resolution calls, and later tests cover expiry, file modes, interrupted and
 * concurrent writes, logins, clearing and the parsing rules.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "auth/internal.h"
#include "auth/manager.h"
#include "base/encoding.h"
#include "platform/file_helpers.h"
#include "platform/fs/fs.h"
#include "scoped_env.h"
#include "support/temp_dirs.h"

namespace tamso::auth {
namespace {

using testing::ScopedEnv;

using harness::TempDir;
using tamso::testing::ModeOf;
using tamso::testing::ReadText;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

using Env = std::map<std::string, std::string>;

// The map moves into the closure, so the lookup stays valid after the caller's map is gone. A
// missing name gives nullopt while a name mapped to "" gives an empty string, which keeps "unset"
// and "set but empty" apart.
LookupEnv EnvOf(Env env) {
  return [env = std::move(env)](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

// A JWT whose payload is the given JSON (signature not checked by anyone).
std::string JWT(const std::string& payload_json) {
  // Only the middle segment varies. It uses the URL alphabet without padding, the form in which a
  // JWT carries its payload.
  return "eyJhbGciOiJIUzI1NiJ9." +
         base::Base64Encode(payload_json, base::Base64Alphabet::kURL, /*raw=*/true) + ".sig";
}

// GoogleTest builds a new fixture object for each test, so neither files nor clock changes carry
// over from one test to the next.
class StoreTest : public ::testing::Test {
 protected:
  // A manager in the temp HOME with TAMSO_API_KEY as given (unset when
  // nothing).
  Manager Store(std::optional<std::string> api_key = std::nullopt) const {
    // HOME is always supplied, so managers made here have a usable folder path. They receive the
    // address of clock_, which lets a later Advance change what an existing manager considers
    // expired.
    Env env{{"HOME", home_.path()}};
    if (api_key) env["TAMSO_API_KEY"] = *api_key;
    auto m = NewManager(EnvOf(env), &clock_);
    // A non-fatal check, because GoogleTest's ASSERT macros return without a value and can't be
    // used in a function that returns a Manager.
    EXPECT_TRUE(m.ok());
    return std::move(m).value();
  }
  std::string Dir() const { return home_.Path(".tamso"); }
  std::string File(const std::string& name) const { return Dir() + "/" + name; }
  // Writes the text straight to disk without going through the manager, so a test can plant
  // corrupt, oddly ordered or unsupported records that the save methods would not produce.
  void Put(const std::string& name, const std::string& content) const {
    home_.Write(".tamso/" + name, content);
  }

  TempDir home_;
  // Managers refer to this object by pointer, so it must outlive them. They are locals of the test
  // body, which ends before the fixture is destroyed.
  base::FakeClock clock_;
};

// ---------------------------------------------------------------------------
// Precedence

struct PrecedenceRow {
  // Also becomes the suffix of the generated test name, so it must be unique within the table and
  // use only letters, digits and underscores.
  std::string name;
  std::optional<std::string> env;            // TAMSO_API_KEY, unset when nothing
  std::map<std::string, std::string> files;  // below ~/.tamso
  bool cloud_is_directory = false;           // cloud-runtime.json unreadable
  // Compared only when error is empty. An empty string fits two outcomes, no credentials at all
  // and a cloud context that carries no key; source tells them apart.
  std::string token;                         // GetActiveToken
  std::optional<std::string> source;         // AuthMethod; none: no credentials
  // Has no default, so each row has to state it. The fields after it may be left off the end of a
  // row and then keep their defaults.
  APIKeyEnvironmentState state;
  // True in the rows where something exists at cloud-runtime.json, even if it is corrupt or says
  // that no key is configured.
  bool headless = false;
  // True when that file can't be read, doesn't parse or has a schema other than 1. It is reported
  // even when an environment key wins and resolution succeeds.
  bool invalid = false;
  std::string error;  // substring of the resolution error; "" for none
};

// The case's name in GoogleTest's messages, in place of its raw bytes.
void PrintTo(const PrecedenceRow& row, std::ostream* os) {
  *os << row.name;
}

// Carries no override mark, so this login loses to an environment key.
const std::string kStoredKey = R"({"api_key": "stored-key", "auth_method": "api_key"})";
// The same key with the override mark. An API key has no expiry to fail, so this record beats an
// environment key.
const std::string kStoredOverride =
    R"({"api_key": "stored-key", "auth_method": "browser_api_key", "local_auth_override": true})";
// Schema 1 with the flag set is what makes a cloud context count; the key alone is not enough, as
// the row with the flag set to false shows.
const std::string kCloudWithKey =
    R"({"schema_version": 1, "api_key_configured": true, "api_key": "cloud-key"})";

class PrecedenceTest : public StoreTest, public ::testing::WithParamInterface<PrecedenceRow> {};

// Plants the row's files, then asks the same question twice: ResolveCredentials for the detailed
// answer and GetActiveToken for the bare token. The two must agree on both success and failure.
TEST_P(PrecedenceTest, ResolvesAsTheTableSays) {
  const PrecedenceRow& row = GetParam();
  for (const auto& [name, content] : row.files)
    Put(name, content);
  // A directory at the file's path makes the read itself fail, and does so whatever user runs the
  // test, which permission bits would not ensure for root.
  if (row.cloud_is_directory) home_.Mkdir(".tamso/cloud-runtime.json");
  Manager m = Store(row.env);

  ResolvedCredentials got = m.ResolveCredentials();
  const CredentialResolution& res = got.resolution;
  // These three are checked before the status because the resolution is filled in even when it
  // fails. A corrupt context, for example, gives an error and still reports headless and invalid
  // as true.
  EXPECT_EQ(res.APIKeyEnvironment, row.state);
  EXPECT_EQ(res.HeadlessCloud, row.headless);
  EXPECT_EQ(res.CloudContextInvalid, row.invalid);
  if (row.error.empty()) {
    ASSERT_TRUE(got.status.ok()) << got.status.error().text();
  } else {
    ASSERT_FALSE(got.status.ok());
    EXPECT_THAT(got.status.error().text(), HasSubstr(row.error));
  }
  // Fatal on a mismatch, since the next step dereferences the credentials. In the error rows
  // source is empty, so a failed resolution must not hand out credentials either.
  ASSERT_EQ(res.Credentials.has_value(), row.source.has_value());
  if (row.source) {
    EXPECT_EQ(res.Credentials->AuthMethod, *row.source);
  }

  auto token = m.GetActiveToken();
  if (row.error.empty()) {
    ASSERT_TRUE(token.ok()) << token.error().text();
    EXPECT_EQ(*token, row.token);
  } else {
    ASSERT_FALSE(token.ok());
    // Compares the whole text, not just the row's substring, so both calls must report the same
    // failure in the same words.
    EXPECT_EQ(token.error().text(), got.status.error().text());
  }
}

// Builds a marked browser login that expires the given number of seconds after a fresh FakeClock's
// time. The rows are made outside any fixture, so this relies on clock_ starting at the same
// default time and not being advanced in PrecedenceTest. Against the 60 second margin, 30 counts
// as expired and 3600 as valid.
std::string ExpiringIn(int seconds) {
  base::Time t = base::FakeClock().Now().Add(std::chrono::seconds(seconds));
  return R"({"access_token": "browser-token", "expires_at": ")" + base::FormatRFC3339(t) +
         R"(", "auth_method": "browser", "local_auth_override": true})";
}

using S = APIKeyEnvironmentState;
// Fields are positional: name, environment, files, cloud_is_directory, token, source, state, then
// the optional headless, invalid and error. For the environment, {} means unset and "" means set
// but empty. Some less obvious outcomes: the override mark doesn't beat a cloud key, a configured
// cloud context without a key still wins and yields an empty token, a missing schema_version reads
// as 0, and corrupt files raise no error while an environment key is usable. The unexpanded
// placeholder counts as no key, so it hides nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, PrecedenceTest,
    ::testing::Values(
        PrecedenceRow{"nothing", {}, {}, false, "", {}, S::kAbsent},
        PrecedenceRow{"stored_login",
                      {},
                      {{"credentials.json", kStoredKey}},
                      false,
                      "stored-key",
                      "api_key",
                      S::kAbsent},
        PrecedenceRow{"env_alone", "env-key", {}, false, "env-key", "env", S::kPresent},
        PrecedenceRow{"env_is_sent_trimmed", " env-key ", {}, false, "env-key", "env", S::kPresent},
        PrecedenceRow{"env_over_stored_login",
                      "env-key",
                      {{"credentials.json", kStoredKey}},
                      false,
                      "env-key",
                      "env",
                      S::kPresent},
        PrecedenceRow{"valid_override_over_env",
                      "env-key",
                      {{"credentials.json", kStoredOverride}},
                      false,
                      "stored-key",
                      "browser_api_key",
                      S::kPresent},
        PrecedenceRow{"override_expiring_in_30s_loses_to_env",
                      "env-key",
                      {{"credentials.json", ExpiringIn(30)}},
                      false,
                      "env-key",
                      "env",
                      S::kPresent},
        PrecedenceRow{"override_valid_for_an_hour_wins",
                      "env-key",
                      {{"credentials.json", ExpiringIn(3600)}},
                      false,
                      "browser-token",
                      "browser",
                      S::kPresent},
        PrecedenceRow{"env_over_cloud_context",
                      "env-key",
                      {{"cloud-runtime.json", kCloudWithKey}},
                      false,
                      "env-key",
                      "env",
                      S::kPresent,
                      true},
        PrecedenceRow{"env_masks_corrupt_cloud_context",
                      "env-key",
                      {{"cloud-runtime.json", "{not json"}},
                      false,
                      "env-key",
                      "env",
                      S::kPresent,
                      true,
                      true},
        PrecedenceRow{"env_masks_unreadable_cloud_context",
                      "env-key",
                      {},
                      true,
                      "env-key",
                      "env",
                      S::kPresent,
                      true,
                      true},
        PrecedenceRow{"env_masks_corrupt_credentials",
                      "env-key",
                      {{"credentials.json", "[1,"}},
                      false,
                      "env-key",
                      "env",
                      S::kPresent},
        PrecedenceRow{"placeholder_is_ignored",
                      "${env:TAMSO_API_KEY}",
                      {{"credentials.json", kStoredKey}},
                      false,
                      "stored-key",
                      "api_key",
                      S::kUnresolved},
        PrecedenceRow{"blank_env_is_absent",
                      " \t ",
                      {{"credentials.json", kStoredKey}},
                      false,
                      "stored-key",
                      "api_key",
                      S::kAbsent},
        PrecedenceRow{"empty_env_is_absent", "", {}, false, "", {}, S::kAbsent},
        PrecedenceRow{
            "cloud_key_over_stored_login",
            {},
            {{"credentials.json", kStoredOverride}, {"cloud-runtime.json", kCloudWithKey}},
            false,
            "cloud-key",
            "api_key",
            S::kAbsent,
            true},
        PrecedenceRow{"cloud_with_empty_key_still_wins",
                      {},
                      {{"credentials.json", kStoredKey},
                       {"cloud-runtime.json", R"({"schema_version":1,"api_key_configured":true})"}},
                      false,
                      "",
                      "api_key",
                      S::kAbsent,
                      true},
        PrecedenceRow{"cloud_without_flag_falls_to_stored_login",
                      {},
                      {{"credentials.json", kStoredKey},
                       {"cloud-runtime.json",
                        R"({"schema_version":1,"api_key_configured":false,"api_key":"x"})"}},
                      false,
                      "stored-key",
                      "api_key",
                      S::kAbsent,
                      true},
        PrecedenceRow{"unsupported_cloud_schema_fails",
                      {},
                      {{"credentials.json", kStoredKey},
                       {"cloud-runtime.json", R"({"schema_version":2,"api_key_configured":true})"}},
                      false,
                      "",
                      {},
                      S::kAbsent,
                      true,
                      true,
                      "unsupported Cloud runtime context schema: 2"},
        PrecedenceRow{"missing_cloud_schema_fails",
                      {},
                      {{"cloud-runtime.json", R"({"api_key_configured":true})"}},
                      false,
                      "",
                      {},
                      S::kAbsent,
                      true,
                      true,
                      "unsupported Cloud runtime context schema: 0"},
        PrecedenceRow{"corrupt_cloud_context_fails",
                      {},
                      {{"credentials.json", kStoredKey}, {"cloud-runtime.json", "{not json"}},
                      false,
                      "",
                      {},
                      S::kAbsent,
                      true,
                      true,
                      "failed to parse Cloud runtime context: "},
        PrecedenceRow{"unreadable_cloud_context_fails",
                      {},
                      {},
                      true,
                      "",
                      {},
                      S::kAbsent,
                      true,
                      true,
                      "failed to read Cloud runtime context: "},
        PrecedenceRow{"placeholder_does_not_mask_corrupt_cloud_context",
                      "${env:TAMSO_API_KEY}",
                      {{"cloud-runtime.json", "{not json"}},
                      false,
                      "",
                      {},
                      S::kUnresolved,
                      true,
                      true,
                      "failed to parse Cloud runtime context: "},
        PrecedenceRow{"corrupt_credentials_fail",
                      {},
                      {{"credentials.json", "[1,"}},
                      false,
                      "",
                      {},
                      S::kAbsent,
                      false,
                      false,
                      "failed to parse credentials: "},
        PrecedenceRow{"override_mark_plays_no_part_without_env",
                      {},
                      {{"credentials.json", kStoredOverride}},
                      false,
                      "stored-key",
                      "browser_api_key",
                      S::kAbsent}),
    [](const auto& info) { return info.param.name; });

// The trailing slash on HOME must not end up doubled in the paths, which are compared as exact
// strings.
TEST_F(StoreTest, NewManagerUsesTamsoBelowHome) {
  auto m = NewManager(EnvOf({{"HOME", home_.path() + "/"}}));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->configDir(), Dir());
  EXPECT_EQ(m->credentialsPath(), File("credentials.json"));
  EXPECT_EQ(m->cloudRuntimeContextPath(), File("cloud-runtime.json"));
  EXPECT_EQ(m->clientIdentityPath(), File("client-identity.json"));
  // Construction only works out paths. The folder appears on the first write, so a command that
  // merely creates a manager leaves the home directory unchanged.
  EXPECT_FALSE(std::filesystem::exists(Dir())) << "NewManager touches no file";
}

// An unset, empty or relative HOME doesn't fail construction. The problem is kept and returned by
// each operation that needs the folder, so an environment key goes on working without one.
TEST_F(StoreTest, WithoutAUsableHomeOnlyTheStoreFails) {
  for (const Env& env : {Env{}, Env{{"HOME", ""}}, Env{{"HOME", "relative/home"}}}) {
    auto m = NewManager(EnvOf(env));
    ASSERT_TRUE(m.ok());
    auto names_home = HasSubstr("could not determine the home directory: HOME");
    auto creds = m->GetCredentials();
    ASSERT_FALSE(creds.ok());
    EXPECT_THAT(creds.error().text(), names_home);
    EXPECT_THAT(m->GetFileCredentials().error().text(), names_home);
    EXPECT_THAT(m->SaveAPIKeyCredentials("k", "e", "o", "u").error().text(), names_home);
    EXPECT_THAT(m->SaveCloudRuntimeContext("k", true).error().text(), names_home);
    EXPECT_THAT(m->ClearAuthenticationState().error().text(), names_home);
    // An unknown home is an error here, unlike a folder that can't be written, where an identity
    // is still returned.
    EXPECT_THAT(m->GetOrCreateClientInstanceID().error().text(), names_home);

    // The environment key needs no folder.
    Env with_key = env;
    with_key["TAMSO_API_KEY"] = "env-key";
    auto keyed = NewManager(EnvOf(with_key));
    ASSERT_TRUE(keyed.ok());
    // The "?" fallback marks a failed call. An empty string would not do, because it is a
    // legitimate result when there is no key.
    EXPECT_EQ(keyed->GetActiveToken().value_or("?"), "env-key");
    auto resolved = keyed->GetCredentials();
    // Two layers are checked: the call succeeded, and it found credentials. A missing login is a
    // success holding nothing, not an error.
    ASSERT_TRUE(resolved.ok() && resolved->has_value());
    EXPECT_EQ((*resolved)->AuthMethod, "env");
  }
}

// Here the manager takes its values from the real process environment, through the NewManager
// overload without a lookup.
TEST_F(StoreTest, NewManagerReadsTheProcessEnvironment) {
  ScopedEnv home("HOME", home_.path());
  ScopedEnv key("TAMSO_API_KEY", "process-key");
  auto m = NewManager();
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->configDir(), Dir());
  EXPECT_EQ(m->GetActiveToken().value_or("?"), "process-key");
  // Hides HOME again for a newly made manager. Being declared last, it is destroyed first, so the
  // two nested changes to HOME unwind in reverse order.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(NewManager()->GetActiveToken().value_or("?"), "process-key");
}

// ---------------------------------------------------------------------------
// Expiry

TEST_F(StoreTest, AccessTokenExpiresSixtySecondsEarly) {
  // The manager is made once and must notice the later clock change and the later save, so neither
  // the expiry decision nor the record may be held from an earlier call.
  Manager m = Store();
  Credentials creds;
  creds.AccessToken = "browser-token";
  creds.APIKey = "";
  creds.AuthMethod = "browser";

  // One second more than the 60 second margin, so the token still counts as valid.
  creds.ExpiresAt = clock_.Now().Add(std::chrono::seconds(61));
  ASSERT_TRUE(m.SaveCredentials(creds).ok());
  EXPECT_EQ(m.GetActiveToken().value_or("?"), "browser-token");

  // An expired browser login isn't an error: the call succeeds and yields an empty token.
  clock_.Advance(std::chrono::seconds(2));  // 59 seconds left
  EXPECT_EQ(m.GetActiveToken().value_or("?"), "") << "a pure browser login has no API key";

  // The expiry is unchanged and already inside the margin, so the access token stays unusable and
  // the API key in the same record takes over.
  creds.APIKey = "same-record-key";
  ASSERT_TRUE(m.SaveCredentials(creds).ok());
  EXPECT_EQ(m.GetActiveToken().value_or("?"), "same-record-key");
}

// Pins the boundary: a credential is expired when now plus 60 seconds is later than its expiry. At
// exactly 60 seconds left the two are equal and it is still good; at 59 it isn't.
TEST(CredentialsTest, ExpiryValidityAndDisplayName) {
  base::Time now = base::Time::FromUnix(1'800'000'000);
  Credentials c;
  EXPECT_FALSE(c.IsExpired(now)) << "no expiry stored";
  // No expiry means "not expired", but that alone is not valid authentication; a token or key must
  // be present too.
  EXPECT_FALSE(c.HasValidAuth(now));
  c.ExpiresAt = now.Add(std::chrono::seconds(60));
  EXPECT_FALSE(c.IsExpired(now)) << "exactly 60 seconds left is not after the expiry";
  c.ExpiresAt = now.Add(std::chrono::seconds(59));
  EXPECT_TRUE(c.IsExpired(now));
  c.ExpiresAt = now.Add(std::chrono::seconds(-5));
  EXPECT_TRUE(c.IsExpired(now));
  c.AccessToken = "t";
  // There is now a token, but its expiry lies 5 seconds in the past, so it doesn't count.
  EXPECT_FALSE(c.HasValidAuth(now));
  c.APIKey = "k";
  EXPECT_TRUE(c.HasValidAuth(now)) << "any API key counts";

  // The display name prefers the email, then the user ID, then the fixed "Unknown". Having a token
  // or key makes no difference to it.
  EXPECT_EQ(c.GetDisplayName(), "Unknown");
  c.UserID = "user-1";
  EXPECT_EQ(c.GetDisplayName(), "user-1");
  c.Email = "a@example.com";
  EXPECT_EQ(c.GetDisplayName(), "a@example.com");
}

// StandingOf judges from the stored record alone. It can say that nothing is usable or that a
// token has run out, but a usable credential is only "unchecked".
TEST(CredentialsTest, WhereStoredCredentialsStandBeforeTheServiceIsAsked) {
  base::Time now = base::Time::FromUnix(1'800'000'000);
  struct Case {
    std::string name;
    std::optional<Credentials> creds;
    api::SignInState want;
  };
  // Takes the remaining lifetime relative to now, so a negative duration gives a token that has
  // already expired.
  auto token = [&](base::Duration left, std::string key = "") {
    Credentials c;
    c.AccessToken = "t";
    c.ExpiresAt = now.Add(left);
    c.APIKey = std::move(key);
    return c;
  };
  Credentials key_only;
  key_only.APIKey = "k";
  // The last case matters most: a key keeps the record usable, so an expired token beside one must
  // not be reported as an expired sign-in.
  const Case cases[] = {
      {"nothing stored", std::nullopt, api::SignInState::kNone},
      {"a record without a credential", Credentials{}, api::SignInState::kNone},
      {"an API key", key_only, api::SignInState::kUnchecked},
      {"an access token with time left", token(std::chrono::minutes(5)),
       api::SignInState::kUnchecked},
      {"an access token inside the margin", token(std::chrono::seconds(59)),
       api::SignInState::kExpired},
      {"an access token past its expiry", token(std::chrono::hours(-1)),
       api::SignInState::kExpired},
      {"an expired token beside an API key", token(std::chrono::hours(-1), "k"),
       api::SignInState::kUnchecked},
  };
  // Both sides go through api::Text, so a mismatch is printed in its text form along with the case
  // name.
  for (const Case& c : cases)
    EXPECT_EQ(api::Text(StandingOf(c.creds, now)), api::Text(c.want)) << c.name;
}

// ---------------------------------------------------------------------------
// Files

TEST_F(StoreTest, SavedFilesAreOwnerOnlyAndLaidOut) {
  // A umask can only take bits away. With a umask of 077, a file requested as 0666 would also end
  // up 0600 and hide a wrong mode; with 0, the modes below are exactly the ones the store set.
  tamso::testing::ScopedUmask umask(0);
  Manager m = Store();
  Credentials creds;
  creds.APIKey = "k<&>";
  creds.Email = "a@example.com";
  creds.AuthMethod = "api_key";
  // Seconds, nanoseconds and UTC offset. The seconds are midnight UTC on 1 January 2026, so with
  // an offset of 3600 the text reads 01:00:00.5+01:00: local time, and a fraction without trailing
  // zeros.
  creds.ExpiresAt = base::Time{1'767'225'600, 500'000'000, 3600};
  ASSERT_TRUE(m.SaveCredentials(creds).ok());
  ASSERT_TRUE(m.SaveCloudRuntimeContext("cloud-key", true).ok());

  EXPECT_EQ(ModeOf(Dir()), 0700u);
  EXPECT_EQ(ModeOf(File("credentials.json")), 0600u);
  EXPECT_EQ(ModeOf(File("cloud-runtime.json")), 0600u);
  // An exact match, which fixes key order, two-space indentation and the absence of a final
  // newline. Fields left empty, such as the access token and the user ID, are not written at all.
  EXPECT_EQ(ReadText(File("credentials.json")),
            "{\n"
            "  \"api_key\": \"k\\u003c\\u0026\\u003e\",\n"
            "  \"expires_at\": \"2026-01-01T01:00:00.5+01:00\",\n"
            "  \"email\": \"a@example.com\",\n"
            "  \"auth_method\": \"api_key\"\n"
            "}");
  EXPECT_EQ(ReadText(File("cloud-runtime.json")),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"api_key_configured\": true,\n"
            "  \"api_key\": \"cloud-key\"\n"
            "}");
  EXPECT_EQ(home_.List(".tamso"),
            (std::vector<std::string>{"cloud-runtime.json", "credentials.json"}))
      << "no temporary file is left behind";

  auto back = m.GetFileCredentials();
  ASSERT_TRUE(back.ok() && back->has_value());
  EXPECT_EQ(**back, creds);
}

// The 0700 mode applies only to a folder the store creates itself; one that already exists keeps
// the mode its owner chose.
TEST_F(StoreTest, AnExistingDirectoryKeepsItsPermissions) {
  home_.Mkdir(".tamso");
  // An explicit chmod, because the mode given when a directory is created is reduced by the
  // process umask.
  ASSERT_EQ(::chmod(Dir().c_str(), 0750), 0);
  ASSERT_TRUE(Store().SaveCloudRuntimeContext("", false).ok());
  EXPECT_EQ(ModeOf(Dir()), 0750u);
  // The empty key is omitted, but the false flag is written out.
  EXPECT_EQ(ReadText(File("cloud-runtime.json")),
            "{\n  \"schema_version\": 1,\n  \"api_key_configured\": false\n}");
}

TEST_F(StoreTest, ReadersAcceptAnyKeyOrderAndSkipUnknownKeys) {
  // Three tolerances in one record: an unknown key with an array value is skipped, USER_ID matches
  // user_id regardless of case, and a null expiry means no expiry.
  Put("credentials.json",
      R"({"future": [1, 2], "USER_ID": "u", "api_key": "k", "expires_at": null})");
  auto creds = Store().GetFileCredentials();
  ASSERT_TRUE(creds.ok() && creds->has_value());
  EXPECT_EQ((*creds)->APIKey, "k");
  EXPECT_EQ((*creds)->UserID, "u");
  EXPECT_FALSE((*creds)->ExpiresAt.has_value());
}

// Separates three outcomes: a missing file is a success with nothing in it, bad content is a parse
// error, and a path that can't be read is a read error.
TEST_F(StoreTest, ReadFailuresOfTheStoredLogin) {
  Manager m = Store();
  auto absent = m.GetFileCredentials();
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());

  Put("credentials.json", R"({"expires_at": "yesterday"})");
  auto bad_time = m.GetFileCredentials();
  ASSERT_FALSE(bad_time.ok());
  EXPECT_THAT(bad_time.error().text(), HasSubstr("failed to parse credentials: "));

  // The file has to go first, so that a directory can take its path and make the read fail.
  std::filesystem::remove(File("credentials.json"));
  home_.Mkdir(".tamso/credentials.json");
  auto unreadable = m.GetFileCredentials();
  ASSERT_FALSE(unreadable.ok());
  EXPECT_THAT(unreadable.error().text(), HasSubstr("failed to read credentials: "));
  EXPECT_NE(platform::fs::Errno(unreadable.error()), 0) << "the cause stays inspectable";
}

// A save writes a temporary file and then renames it over the old one. The child process dies
// between the two steps, and the parent inspects what is left on disk.
TEST_F(StoreTest, CrashBeforeTheRenameLeavesTheOldFileWhole) {
  Manager m = Store();
  ASSERT_TRUE(m.SaveAPIKeyCredentials("old-key", "old@example.com", "org", "user").ok());
  const std::string before = ReadText(File("credentials.json"));

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set after the fork, so only the child's copy of the hook is changed and later saves in the
    // parent are unaffected. SIGKILL can't be caught, so no destructor or cleanup runs, just as in
    // a real crash.
    detail::SetBeforeReplaceHook([](const std::string&) { ::raise(SIGKILL); });
    Credentials next;
    // Long and uniform, so the new record is easy to tell from the old one and a shortened write
    // would show.
    next.APIKey = std::string(4096, 'n');
    (void)m.SaveCredentials(next);
    ::_exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Shows that the hook really ran. Had the save finished, the child would have left through
  // _exit(0) and the checks below would prove nothing.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  EXPECT_EQ(ReadText(File("credentials.json")), before);
  std::vector<std::string> names = home_.List(".tamso");
  ASSERT_EQ(names.size(), 2u);
  const std::string& temp = names[0];  // "." sorts first
  EXPECT_THAT(temp, MatchesRegex("\\.credentials\\.json\\.[0-9]+"));
  // The temporary file holds the same secrets, so it has to be owner-only before the rename, not
  // merely afterwards.
  EXPECT_EQ(ModeOf(File(temp)), 0600u);
  EXPECT_THAT(ReadText(File(temp)), HasSubstr(std::string(4096, 'n')))
      << "the whole record was written and synced before the rename";

  // The leftover temporary file must not disturb later reads, which go by the fixed name only.
  auto creds = m.GetFileCredentials();
  ASSERT_TRUE(creds.ok() && creds->has_value());
  EXPECT_EQ((*creds)->APIKey, "old-key");
}

TEST_F(StoreTest, ConcurrentReadersNeverSeeAPartialRecord) {
  Manager m = Store();
  // A record must exist before the reader starts, since a missing file would count as a bad read.
  // Its key, "seed", has 4 characters, which is where the reader's lower limit of 4 comes from.
  ASSERT_TRUE(m.SaveAPIKeyCredentials("seed", "", "", "").ok());
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  std::thread reader([&] {
    while (!done) {
      auto creds = m.GetFileCredentials();
      if (!creds.ok() || !creds->has_value() || (*creds)->APIKey.size() < 4) ++bad_reads;
    }
  });
  std::vector<std::thread> writers;
  // Two writers with 40 saves each replace the file 80 times while the reader polls. Keys of 64
  // KiB make a half-written file far more likely to be seen, and truncated JSON would fail to
  // parse.
  for (char c : {'a', 'b'}) {
    writers.emplace_back([&m, c] {
      Credentials creds;
      creds.APIKey = std::string(64 * 1024, c);
      for (int i = 0; i < 40; ++i)
        (void)m.SaveCredentials(creds);
    });
  }
  for (auto& w : writers)
    w.join();
  // Set only after both writers have finished, so the reader covers the whole writing period.
  // Joining it before looking at bad_reads makes the count final.
  done = true;
  reader.join();
  EXPECT_EQ(bad_reads, 0);
  // Either writer may come last, so only the length is checked, not the letter.
  auto last = m.GetFileCredentials().value_or(std::nullopt);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->APIKey.size(), 64u * 1024);
  // Overlapping saves must not leave a temporary file behind either.
  EXPECT_EQ(home_.List(".tamso"), std::vector<std::string>{"credentials.json"});
}

TEST_F(StoreTest, RefusesALinkedStateDirectoryButReadsThroughIt) {
  TempDir real;
  real.Write("credentials.json", kStoredKey);
  // The .tamso entry is itself a link to a real folder that already holds a login.
  ASSERT_EQ(::symlink(real.path().c_str(), Dir().c_str()), 0);
  Manager m = Store();

  // Both saves run while this list is built, before the first check. Each must refuse the linked
  // folder, although the error text in front of the shared part may differ.
  for (base::Status s : {m.SaveCredentials(Credentials{}), m.SaveCloudRuntimeContext("k", true)}) {
    ASSERT_FALSE(s.ok());
    EXPECT_THAT(
        s.error().text(),
        HasSubstr("cannot write private CLI state; use a writable, owner-only directory at " +
                  Dir() +
                  ": config directory must not be a symlink; use a real owner-only "
                  "directory at " +
                  Dir()));
  }
  // Reading follows the link; only writing is refused. The listing that comes next confirms that
  // no file was created behind it.
  EXPECT_EQ(m.GetActiveToken().value_or("?"), "stored-key");
  EXPECT_EQ(real.List(), std::vector<std::string>{"credentials.json"});
}

TEST_F(StoreTest, RefusesADestinationThatIsNotARegularFile) {
  home_.Mkdir(".tamso/credentials.json");
  TempDir elsewhere;
  // Creating the directory above also made .tamso, so the link can be placed inside it. Its target
  // doesn't exist, so a write that followed the link would create it and be noticed.
  ASSERT_EQ(::symlink(elsewhere.Path("target").c_str(), File("cloud-runtime.json").c_str()), 0);
  Manager m = Store();

  base::Status s = m.SaveCredentials(Credentials{});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(),
            "failed to write credentials: cannot write private CLI state; use a writable, "
            "owner-only directory at " +
                Dir() + ": destination must be a regular file, not a symlink or special file: " +
                File("credentials.json"));

  s = m.SaveCloudRuntimeContext("k", true);
  ASSERT_FALSE(s.ok());
  EXPECT_THAT(s.error().text(), HasSubstr("failed to write Cloud runtime context: "));
  EXPECT_THAT(s.error().text(), HasSubstr("not a symlink or special file"));
  EXPECT_FALSE(std::filesystem::exists(elsewhere.Path("target")));
  // Both obstacles are still in place, and the refused saves added no temporary file.
  EXPECT_EQ(home_.List(".tamso"),
            (std::vector<std::string>{"cloud-runtime.json", "credentials.json"}));
}

// With a plain file at the folder's path, the save fails while creating the directory, before any
// record is written.
TEST_F(StoreTest, StateDirectoryThatIsAFile) {
  home_.Write(".tamso", "x");
  base::Status s = Store().SaveCredentials(Credentials{});
  ASSERT_FALSE(s.ok());
  EXPECT_THAT(s.error().text(), HasSubstr(": create config directory: "));
}

// ---------------------------------------------------------------------------
// Logins and clearing

TEST_F(StoreTest, UserLoginsReplaceTheRecordAndRemoveTheCloudContext) {
  Manager m = Store();
  // The refresh token and the override mark are there to be lost. Comparing whole records below
  // shows that a login replaces everything instead of merging into what was stored.
  Credentials old;
  old.APIKey = "old";
  old.LocalAuthOverride = true;
  old.RefreshToken = "r";
  ASSERT_TRUE(m.SaveCredentials(old).ok());
  ASSERT_TRUE(m.SaveCloudRuntimeContext("cloud", true).ok());

  ASSERT_TRUE(m.SaveAPIKeyCredentials("key", "e@example.com", "org", "user").ok());
  // Without this removal the cloud key would outrank the login just saved whenever no environment
  // key is set.
  EXPECT_FALSE(std::filesystem::exists(File("cloud-runtime.json")));
  Credentials want;
  want.APIKey = "key";
  want.Email = "e@example.com";
  want.OrgID = "org";
  want.UserID = "user";
  want.AuthMethod = "api_key";
  EXPECT_EQ(m.GetFileCredentials().value_or(std::nullopt), want);

  // Two of these values must not reach the record: the key ID comes from the separate argument,
  // giving "key-id" and not "ignored", and the method is stored as "browser_api_key" although the
  // result says "api_key".
  BrowserAuthResult result{"issued-key", "b@example.com", "org2", "user2",
                           "ignored",    "api_key",       ""};
  ASSERT_TRUE(m.SaveBrowserAPIKeyCredentials(result, "key-id").ok());
  want = Credentials{};
  want.APIKey = "issued-key";
  want.Email = "b@example.com";
  want.OrgID = "org2";
  want.UserID = "user2";
  want.AuthMethod = "browser_api_key";
  want.APIKeyID = "key-id";
  EXPECT_EQ(m.GetFileCredentials().value_or(std::nullopt), want);
}

TEST_F(StoreTest, BrowserLoginTakesItsExpiryFromTheToken) {
  Manager m = Store();
  const auto fallback = std::chrono::minutes(30);
  BrowserAuthResult result{JWT(R"({"exp": 1893456000.9, "sub": "x"})"),
                           "c@example.com",
                           "org",
                           "user",
                           "key-id",
                           "browser",
                           ""};
  // Planted so that the check below can show that a browser login clears the cloud context as the
  // API key logins do.
  ASSERT_TRUE(m.SaveCloudRuntimeContext("cloud", true).ok());
  ASSERT_TRUE(m.SaveBrowserCredentials(result, fallback).ok());
  EXPECT_FALSE(std::filesystem::exists(File("cloud-runtime.json")));

  auto creds = m.GetFileCredentials().value_or(std::nullopt);
  ASSERT_TRUE(creds.has_value());
  EXPECT_EQ(creds->AccessToken, result.Token);
  EXPECT_EQ(creds->ExpiresAt, base::Time::FromUnix(1893456000)) << "fraction cut off";
  EXPECT_EQ(creds->AuthMethod, "browser");
  EXPECT_EQ(creds->APIKeyID, "") << "a browser login's key id is not stored";
  EXPECT_EQ(creds->Email, "c@example.com");

  // A payload of 4n+1 characters does not decode: the fallback lifetime applies.
  result.Token = "header.abcde.sig";
  ASSERT_TRUE(m.SaveBrowserCredentials(result, fallback).ok());
  creds = m.GetFileCredentials().value_or(std::nullopt);
  ASSERT_TRUE(creds.has_value());
  // The undecodable token doesn't fail the login; its expiry becomes the current time plus the 30
  // minutes passed in.
  EXPECT_EQ(creds->ExpiresAt, clock_.Now().Add(fallback));
  EXPECT_EQ(m.GetActiveToken().value_or("?"), "header.abcde.sig");
}

TEST_F(StoreTest, LoginSavedButCloudContextNotRemovable) {
  // Writing a file below this path turns cloud-runtime.json into a non-empty directory, which a
  // plain remove can't delete.
  home_.Write(".tamso/cloud-runtime.json/keep", "x");
  Manager m = Store();
  base::Status s = m.SaveAPIKeyCredentials("key", "", "", "");
  ASSERT_FALSE(s.ok());
  EXPECT_THAT(s.error().text(),
              HasSubstr("credentials were saved but could not become active; remove the Cloud "
                        "runtime context or start a fresh Cloud session: failed to remove Cloud "
                        "runtime context: "));
  // The record is written before the cloud context is removed, so a caller must not take this
  // error to mean that nothing was stored.
  EXPECT_EQ(m.GetFileCredentials().value_or(std::nullopt)->APIKey, "key");
}

// Follows one stored login past an environment key: first there is nothing to mark, then an
// unmarked login that loses, then the same login winning once it is marked.
TEST_F(StoreTest, LocalOverride) {
  Manager m = Store("env-key");
  base::Status none = m.SetLocalAuthOverride();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "no stored credentials to override");

  ASSERT_TRUE(m.SaveAPIKeyCredentials("stored-key", "", "", "").ok());
  EXPECT_EQ(m.GetActiveToken().value_or("?"), "env-key");
  ASSERT_TRUE(m.SetLocalAuthOverride().ok());
  EXPECT_EQ(m.GetActiveToken().value_or("?"), "stored-key");
  EXPECT_THAT(ReadText(File("credentials.json")), HasSubstr("\"local_auth_override\": true"));

  // A damaged record has to be reported as a parse error, not mistaken for having no stored login.
  Put("credentials.json", "{");
  base::Status corrupt = m.SetLocalAuthOverride();
  ASSERT_FALSE(corrupt.ok());
  EXPECT_THAT(corrupt.error().text(), HasSubstr("failed to parse credentials: "));
}

TEST_F(StoreTest, ClearingIsIdempotentAndKeepsTheClientIdentity) {
  Manager m = Store();
  ASSERT_TRUE(m.SaveAPIKeyCredentials("key", "", "", "").ok());
  ASSERT_TRUE(m.SaveCloudRuntimeContext("cloud", true).ok());
  // Created before clearing, so there is an identity to lose and a value to compare with
  // afterwards.
  std::string id = m.GetOrCreateClientInstanceID().value_or("");
  // The second round finds nothing to remove and must still succeed. The two single-file calls at
  // the end are checked on absent files as well.
  for (int i = 0; i < 2; ++i) {
    base::Status s = m.ClearAuthenticationState();
    ASSERT_TRUE(s.ok()) << s.error().text();
  }
  EXPECT_EQ(home_.List(".tamso"), std::vector<std::string>{"client-identity.json"});
  EXPECT_EQ(m.GetOrCreateClientInstanceID().value_or(""), id);
  EXPECT_TRUE(m.ClearCredentials().ok());
  EXPECT_TRUE(m.ClearCloudRuntimeContext().ok());
}

// The cloud context is removed first. When that fails the login is left alone, so the stored
// credentials are still there for another attempt.
TEST_F(StoreTest, ClearingStopsAtTheFirstFailure) {
  Manager m = Store();
  ASSERT_TRUE(m.SaveAPIKeyCredentials("key", "", "", "").ok());
  home_.Write(".tamso/cloud-runtime.json/keep", "x");
  base::Status s = m.ClearAuthenticationState();
  ASSERT_FALSE(s.ok());
  EXPECT_THAT(s.error().text(), HasSubstr("failed to remove Cloud runtime context: "));
  EXPECT_TRUE(std::filesystem::exists(File("credentials.json")));
}

// The first call creates and stores the identity, and later calls read it back. The file on disk
// decides: changing it between calls changes the answer of the same manager.
TEST_F(StoreTest, ClientInstanceIDIsCreatedOnceAndKept) {
  Manager m = Store();
  auto id = m.GetOrCreateClientInstanceID();
  ASSERT_TRUE(id.ok());
  EXPECT_THAT(*id, MatchesRegex("[0-9a-f]{32}"));
  EXPECT_EQ(ModeOf(Dir()), 0700u);
  EXPECT_EQ(ModeOf(File("client-identity.json")), 0600u);
  EXPECT_EQ(ReadText(File("client-identity.json")),
            "{\n  \"client_instance_id\": \"" + *id + "\"\n}");
  EXPECT_EQ(m.GetOrCreateClientInstanceID().value_or(""), *id);

  // The raw string leaves \n as a JSON escape, so the stored value ends in a real newline.
  // Surrounding whitespace is trimmed when it is read.
  Put("client-identity.json", R"({"client_instance_id": "  kept-id \n"})");
  EXPECT_EQ(m.GetOrCreateClientInstanceID().value_or(""), "kept-id");

  // Broken JSON, a blank value and a value of the wrong type are replaced by a new identity
  // without an error. The second call in each round returning the same value shows that the
  // replacement was stored.
  for (std::string bad :
       {"{", R"({"client_instance_id": "   "})", R"({"client_instance_id": 7})"}) {
    Put("client-identity.json", bad);
    auto fresh = m.GetOrCreateClientInstanceID();
    ASSERT_TRUE(fresh.ok());
    EXPECT_THAT(*fresh, MatchesRegex("[0-9a-f]{32}"));
    EXPECT_NE(*fresh, *id);
    EXPECT_EQ(m.GetOrCreateClientInstanceID().value_or(""), *fresh) << "the new identity is stored";
  }
}

TEST_F(StoreTest, ClientInstanceIDWithoutAWritableDirectory) {
  // The folder's path is taken by a file, so the identity can't be stored, yet the caller still
  // gets a well-formed one.
  home_.Write(".tamso", "not a directory");
  Manager m = Store();
  auto id = m.GetOrCreateClientInstanceID();
  ASSERT_TRUE(id.ok()) << "write failures are ignored";
  EXPECT_THAT(*id, MatchesRegex("[0-9a-f]{32}"));
}

// ---------------------------------------------------------------------------
// Small rules

TEST(AuthRulesTest, ClassifiesTheEnvironmentVariable) {
  struct Row {
    std::string raw;
    bool set;
    APIKeyEnvironmentState want;
  };
  for (const Row& row : {
           Row{"${env:TAMSO_API_KEY}", true, S::kUnresolved},
           Row{"${env:TAMSO_API_KEY}", false, S::kUnresolved},
           Row{" ${env:TAMSO_API_KEY}", true, S::kPresent},
           Row{"key", true, S::kPresent},
           Row{"key", false, S::kAbsent},
           Row{"", true, S::kAbsent},
           Row{" \t\n\u00a0", true, S::kAbsent},
       }) {
    EXPECT_EQ(classifyAPIKeyEnvironment(row.raw, row.set), row.want) << row.raw;
  }
  EXPECT_EQ(Text(S::kPresent), "present");
  EXPECT_EQ(Text(S::kAbsent), "absent");
  EXPECT_EQ(Text(S::kUnresolved), "unresolved");
  EXPECT_TRUE(IsUnresolvedAPIKeyEnvironmentValue("${env:TAMSO_API_KEY}"));
  EXPECT_FALSE(IsUnresolvedAPIKeyEnvironmentValue("${env:TAMSO_API_KEY} "));
}

// Names are matched exactly, with no trimming or case folding, so "Browser" and "api_key " belong
// to neither group. The two groups overlap in "browser_api_key", which comes from an interactive
// login but leaves a lasting key.
TEST(AuthRulesTest, ClassifiesAuthMethods) {
  struct Row {
    std::string method;
    bool interactive;
    bool persistent;
  };
  for (const Row& row :
       {Row{"env", false, true}, Row{"api_key", false, true}, Row{"browser", true, false},
        Row{"browser_api_key", true, true}, Row{"Browser", false, false},
        Row{"api_key ", false, false}, Row{"", false, false}}) {
    EXPECT_EQ(IsInteractiveLoginAuthMethod(row.method), row.interactive) << row.method;
    EXPECT_EQ(IsPersistentAPIKeyAuthMethod(row.method), row.persistent) << row.method;
  }
}

TEST(AuthRulesTest, ExtractsTheExpiryFromAJWT) {
  struct Row {
    std::string token;
    std::optional<int64_t> want;
    std::string error;
  };
  // Only the second segment is read: the header may be empty, the signature missing or further
  // segments present. The payload "a+b/" fails because + and / are not in the URL alphabet, and
  // "[1]" because it is valid JSON but not an object. An exp of 0 is treated like a missing one,
  // while 1e300 doesn't fit the range and has its own error.
  for (const Row& row : {
           Row{JWT(R"({"exp": 1893456000})"), 1893456000, ""},
           Row{JWT(R"({"exp": 1893456000.99})"), 1893456000, ""},
           Row{JWT(R"({"EXP": 12})"), 12, ""},
           Row{"a." + base::Base64Encode(R"({"exp":5})", base::Base64Alphabet::kURL, true), 5, ""},
           Row{"." + base::Base64Encode(R"({"exp":6})", base::Base64Alphabet::kURL, false) + ".x.y",
               6, ""},
           Row{"no-dots", {}, "invalid JWT: expected at least 2 dot-separated segments"},
           Row{"", {}, "invalid JWT: expected at least 2 dot-separated segments"},
           Row{"h.abcde.s", {}, "failed to decode JWT payload: "},
           Row{"h.a+b/.s", {}, "failed to decode JWT payload: "},
           Row{JWT("[1]"), {}, "failed to parse JWT claims: "},
           Row{JWT(R"({"exp": "soon"})"), {}, "failed to parse JWT claims: "},
           Row{JWT(R"({"sub": "x"})"), {}, "JWT has no exp claim"},
           Row{JWT(R"({"exp": 0})"), {}, "JWT has no exp claim"},
           Row{JWT(R"({"exp": 1e300})"), {}, "JWT exp claim is out of range"},
       }) {
    auto got = extractJWTExpiry(row.token);
    if (row.want) {
      ASSERT_TRUE(got.ok()) << row.token << ": " << got.error().text();
      EXPECT_EQ(got->unix_seconds, *row.want);
      // Fractions are dropped, not rounded: 1893456000.99 gives 1893456000 with no nanoseconds.
      EXPECT_EQ(got->nanos, 0);
    } else {
      ASSERT_FALSE(got.ok()) << row.token;
      EXPECT_THAT(got.error().text(), HasSubstr(row.error)) << row.token;
    }
  }
}

TEST(AuthRulesTest, NormalisesTheDeviceLabel) {
  // Whitespace at the ends is removed and each inner run, tabs and newlines included, becomes a
  // single space.
  EXPECT_EQ(normalizeDeviceLabel("  build  box\t\n07 "), "build box 07");
  EXPECT_EQ(normalizeDeviceLabel("host\u00a0name"), "host name");
  EXPECT_EQ(normalizeDeviceLabel(std::string(100, 'a')), std::string(80, 'a'));
  // The input has 81 characters. Cutting it to 80 leaves 79 letters and a trailing space, which
  // must go as well.
  EXPECT_EQ(normalizeDeviceLabel(std::string(79, 'a') + " b"), std::string(79, 'a'))
      << "trimmed again after the cut";
  EXPECT_EQ(normalizeDeviceLabel("   \t "), "Tamso CLI");
  EXPECT_EQ(normalizeDeviceLabel(""), "Tamso CLI");
  // This label depends on the machine running the test, so only its not being empty can be
  // checked.
  EXPECT_FALSE(CurrentDeviceLabel().empty());
}

}  // namespace
}  // namespace tamso::auth
