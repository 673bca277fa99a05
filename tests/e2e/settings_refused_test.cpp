// Settings from the environment that cannot be what they name are refused
// before the program acts on them, through the real program: each row a
// setting with a value that is empty, blank, of the wrong kind, a folder that
// is no project, relative or unreachable, and the command that meets it. A
// refused setting is named with its value, before any request reaches the
// stand-in and before any file is made; a setting that is usable as given
// works as the unset one would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fake_devices.h"
#include "support/free_port.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;

// initialize, tools/list and setup_status, then the end of input.
std::string ServerCalls() {
  auto line = [](json msg) { return msg.dump() + "\n"; };
  return line({{"jsonrpc", "2.0"},
               {"id", 1},
               {"method", "initialize"},
               {"params",
                {{"protocolVersion", "2025-06-18"},
                 {"capabilities", json::object()},
                 {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}}}}) +
         line({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}) +
         line({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}}) +
         line({{"jsonrpc", "2.0"},
               {"id", 3},
               {"method", "tools/call"},
               {"params", {{"name", "setup_status"}, {"arguments", json::object()}}}});
}

// Where the row's value comes from: the test's folders are only known once
// the fixture has made them.
struct Places {
  std::string home;     // the run's HOME
  std::string plain;    // a folder that is no project
  std::string missing;  // a folder that does not exist, below one that does not either
  std::string file;     // a regular file
  std::string closed;   // an address nothing listens on
};

struct SettingRow {
  std::string name;
  std::function<std::map<std::string, std::string>(const Places&)> env;
  std::vector<std::string> args;
  bool mcp = false;  // the args are a server's, fed ServerCalls()
  // The words of the refusal (the variable and its value); empty: the
  // command goes on.
  std::function<std::string(const Places&)> refusal;
  // A path that must not exist afterwards.
  std::function<std::string(const Places&)> untouched;
  std::vector<std::string> unset = {};
  // The exit status: a refusal fails the command, but `auth status` and a
  // server that said it to its client end well.
  int exitCode = 1;
  // TAMSO_API_KEY is set (the home folder's rows have the store to say).
  bool withKey = true;
};

const std::vector<SettingRow>& SettingRows() {
  static const std::vector<SettingRow> rows = {
      // --- TAMSO_PROJECT_DIR, which an MCP host sets ---
      {.name = "ProjectDirEmptyIsUnset",
       .env =
           [](const Places&) {
             return std::map<std::string, std::string>{{"TAMSO_PROJECT_DIR", ""}};
           },
       .args = {"mcp", "serve", "--profile", "dev"},
       .mcp = true},
      {.name = "ProjectDirBlank",
       .env =
           [](const Places&) {
             return std::map<std::string, std::string>{{"TAMSO_PROJECT_DIR", " "}};
           },
       .args = {"mcp", "serve", "--profile", "dev"},
       .mcp = true,
       .refusal = [](const Places&) { return std::string("TAMSO_PROJECT_DIR=\" \" is blank"); },
       .untouched = [](const Places& p) { return p.home + "/ "; }},
      {.name = "ProjectDirWrongKind",
       .env =
           [](const Places& p) {
             return std::map<std::string, std::string>{{"TAMSO_PROJECT_DIR", p.file}};
           },
       .args = {"mcp", "serve", "--profile", "dev"},
       .mcp = true,
       .refusal =
           [](const Places& p) {
             return "TAMSO_PROJECT_DIR=\"" + p.file + "\" names a file, not a folder";
           }},
      {.name = "ProjectDirNoProject",
       .env =
           [](const Places& p) {
             return std::map<std::string, std::string>{{"TAMSO_PROJECT_DIR", p.plain}};
           },
       .args = {"mcp", "serve", "--profile", "dev"},
       .mcp = true,
       // Reading the setup writes no state there.
       .untouched = [](const Places& p) { return p.plain + "/.tamso"; }},
      {.name = "ProjectDirRelative",
       .env =
           [](const Places&) {
             return std::map<std::string, std::string>{{"TAMSO_PROJECT_DIR", "rel/project"}};
           },
       .args = {"mcp", "serve", "--profile", "dev"},
       .mcp = true,
       .refusal =
           [](const Places&) {
             return std::string("TAMSO_PROJECT_DIR=\"rel/project\" is not an absolute path");
           },
       .untouched = [](const Places& p) { return p.home + "/rel"; }},
      {.name = "ProjectDirMissing",
       .env =
           [](const Places& p) {
             return std::map<std::string, std::string>{{"TAMSO_PROJECT_DIR", p.missing}};
           },
       .args = {"mcp", "serve", "--profile", "dev"},
       .mcp = true,
       .refusal =
           [](const Places& p) {
             return "TAMSO_PROJECT_DIR=\"" + p.missing + "\" names a folder that does not exist";
           },
       .untouched =
           [](const Places& p) { return std::filesystem::path(p.missing).parent_path().string(); }},
      // A command that only reads leaves no state in a plain folder.
      {.name = "DeviceListInAPlainFolder",
       .env = [](const Places&) { return std::map<std::string, std::string>{}; },
       .args = {"device", "list", "--json"},
       .untouched = [](const Places& p) { return p.plain + "/.tamso"; }},
      // --- HOME, below which the program keeps its files ---
      {.name = "HomeEmpty",
       .env =
           [](const Places&) {
             return std::map<std::string, std::string>{{"HOME", ""}};
           },
       .args = {"auth", "status"},
       .refusal = [](const Places&) { return std::string("HOME is not set"); },
       .exitCode = 0,
       .withKey = false},
      {.name = "HomeUnsetForAServiceCommand",
       .env = [](const Places&) { return std::map<std::string, std::string>{}; },
       .args = {"app", "list"},
       .refusal = [](const Places&) { return std::string("HOME is not set"); },
       .unset = {"HOME"},
       .withKey = false},
      {.name = "HomeRelativeForADeviceCommand",
       .env =
           [](const Places&) {
             return std::map<std::string, std::string>{{"HOME", "rel/home"}};
           },
       .args = {"device", "list"},
       .refusal = [](const Places&) { return std::string("HOME is not an absolute path"); },
       .untouched = [](const Places& p) { return p.plain + "/rel"; },
       .withKey = false},
      {.name = "HomeRelativeForTheServer",
       .env =
           [](const Places&) {
             return std::map<std::string, std::string>{{"HOME", "rel/home"}};
           },
       .args = {"mcp", "serve", "--profile", "dev"},
       .mcp = true,
       .refusal = [](const Places&) { return std::string("HOME is not an absolute path"); },
       .untouched = [](const Places& p) { return p.plain + "/rel"; },
       .exitCode = 0,
       .withKey = false},
      // --- The service's and the web app's addresses ---
      {.name = "AppURLWrongKind",
       .env =
           [](const Places&) {
             return std::map<std::string, std::string>{{"TAMSO_APP_URL", "javascript:alert(1)//"}};
           },
       .args = {"auth", "billing"},
       .refusal =
           [](const Places&) {
             return std::string("invalid TAMSO_APP_URL \"javascript:alert(1)//\"");
           }},
      {.name = "AppURLBlank",
       .env =
           [](const Places&) {
             return std::map<std::string, std::string>{{"TAMSO_APP_URL", " "}};
           },
       .args = {"app", "list"},
       .refusal = [](const Places&) { return std::string("invalid TAMSO_APP_URL \" \""); }},
      {.name = "AppURLRelative",
       .env =
           [](const Places&) {
             return std::map<std::string, std::string>{{"TAMSO_APP_URL", "app.example/x"}};
           },
       .args = {"device", "list"},
       .refusal =
           [](const Places&) { return std::string("invalid TAMSO_APP_URL \"app.example/x\""); }},
      {.name = "BackendURLWrongKind",
       .env =
           [](const Places&) {
             return std::map<std::string, std::string>{{"TAMSO_BACKEND_URL", "ftp://svc.example"}};
           },
       .args = {"device", "stop", "--all"},
       .refusal =
           [](const Places&) {
             return std::string("invalid TAMSO_BACKEND_URL \"ftp://svc.example\"");
           }},
      {.name = "BackendURLUnreachable",
       .env =
           [](const Places& p) {
             return std::map<std::string, std::string>{{"TAMSO_BACKEND_URL", p.closed}};
           },
       .args = {"app", "list"},
       .refusal =
           [](const Places& p) {
             return "Run 'tamso ping' to check the connection to " + p.closed +
                    "; TAMSO_BACKEND_URL sets the service's address.";
           }},
      // A proxy that cannot be reached is what the hint names.
      {.name = "ProxyUnreachable",
       .env =
           [](const Places& p) {
             return std::map<std::string, std::string>{{"TAMSO_BACKEND_URL", "http://svc.invalid"},
                                                       {"HTTP_PROXY", p.closed}};
           },
       .args = {"app", "list"},
       .refusal =
           [](const Places& p) {
             return "it goes through the proxy " + p.closed + " that HTTP_PROXY sets";
           }},
      // --- The release lookup, which sends GITHUB_TOKEN ---
      {.name = "ReleaseAddressOverPlainHTTP",
       .env =
           [](const Places&) {
             return std::map<std::string, std::string>{
                 {"TAMSO_GITHUB_API_URL", "http://releases.invalid"},
                 {"GITHUB_TOKEN", "ghp_secret"}};
           },
       .args = {"upgrade", "--check"},
       .refusal =
           [](const Places&) {
             return std::string(
                 "TAMSO_GITHUB_API_URL=\"http://releases.invalid\" is refused: the release lookup "
                 "goes over https only");
           }},
  };
  return rows;
}

class SettingsRefusedTest : public TamsoTest, public ::testing::WithParamInterface<size_t> {
 protected:
  SettingsRefusedTest()
      : org_(ServeSampleOrganisation(svc_)), devices_(svc_, "org-1", org_.email, org_.api_key) {
    places_ = {.home = home_.path(),
               .plain = plain_.path(),
               .missing = plain_.path() + "/gone/project",
               .file = plain_.Path("a-file"),
               .closed = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort())};
    plain_.Write("a-file", "x");
  }
  const SettingRow& row() const { return SettingRows()[GetParam()]; }

  SampleOrganisation org_;
  FakeDevices devices_;
  TempDir home_{"settings-home-"};
  TempDir plain_{"settings-plain-"};
  Places places_;
};

TEST_P(SettingsRefusedTest, RefusedBeforeItActs) {
  std::map<std::string, std::string> env = row().env(places_);
  if (row().withKey) env.emplace("TAMSO_API_KEY", org_.api_key);
  RunOptions options{.env = env,
                     .home = home_.path(),
                     .cwd = plain_.path(),
                     .unset = row().unset,
                     .timeout = std::chrono::milliseconds(60000)};
  if (row().mcp) options.stdin_data = ServerCalls();
  const size_t before = svc_.Requests().size();
  RunResult r = run(row().args, options);
  const std::string said = r.err + r.out;
  if (row().refusal) {
    EXPECT_EQ(r.exit_code, row().exitCode) << r.Describe();
    EXPECT_THAT(said, HasSubstr(row().refusal(places_))) << r.Describe();
    EXPECT_EQ(svc_.Requests().size(), before) << "the stand-in was asked: " << r.Describe();
  } else {
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
  }
  if (row().mcp && !row().refusal) {
    // The server answered the calls; setup_status names where it runs.
    EXPECT_THAT(r.out, HasSubstr("\"id\":3")) << r.Describe();
  }
  if (row().untouched) {
    const std::string path = row().untouched(places_);
    struct stat st {};
    EXPECT_NE(::lstat(path.c_str(), &st), 0) << path << " was made: " << r.Describe();
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsRefusedTest,
                         ::testing::Range<size_t>(0, SettingRows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return SettingRows()[info.param].name;
                         });

// A stored record of the credential store that cannot be read is not "not
// signed in": every surface names the file, what is wrong with it and what
// to do, and a clean-up that meets it fails.
struct StoredRecordRow {
  std::string name;
  std::string file;     // below ~/.tamso
  std::string content;  // what it holds
  std::string wrong;    // what the program says is wrong with it
  std::string remedy;   // what it says to do
};

const std::vector<StoredRecordRow>& StoredRecordRows() {
  static const std::vector<StoredRecordRow> rows = {
      {"TornLogin", "credentials.json", "{\"api_key\": \"ab", "cannot be read",
       "run 'tamso auth login' to replace it"},
      {"CloudContextOfAnotherSchema", "cloud-runtime.json",
       "{\"schema_version\": 2, \"api_key_configured\": true, \"api_key\": \"k\"}",
       "unsupported Cloud runtime context schema: 2", "run 'tamso auth logout' to remove it"},
  };
  return rows;
}

class StoredRecordsTest : public TamsoTest, public ::testing::WithParamInterface<size_t> {
 protected:
  StoredRecordsTest() : org_(ServeSampleOrganisation(svc_)) {
    home_.Write(".tamso/" + row().file, row().content, 0600);
    defaults_ = {.home = home_.path(), .cwd = project_.root()};
  }
  const StoredRecordRow& row() const { return StoredRecordRows()[GetParam()]; }
  void ExpectNamed(const std::string& said, const RunResult& r) const {
    EXPECT_THAT(said, HasSubstr(home_.Path(".tamso/" + row().file))) << r.Describe();
    EXPECT_THAT(said, HasSubstr(row().wrong)) << r.Describe();
    EXPECT_THAT(said, HasSubstr(row().remedy)) << r.Describe();
  }

  SampleOrganisation org_;
  TempDir home_{"stored-records-home-"};
  TempWorktree project_{"project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n"};
};

TEST_P(StoredRecordsTest, EverySurfaceNamesTheFile) {
  RunResult status = run({"auth", "status"});
  EXPECT_EQ(status.exit_code, 0) << status.Describe();
  ExpectNamed(status.err, status);
  RunResult doc = run({"auth", "status", "--json"});
  json parsed = json::parse(doc.out, nullptr, false);
  EXPECT_EQ(parsed.value("authenticated", true), false) << doc.out;
  ExpectNamed(parsed.value("error", ""), doc);

  RunResult doctor = run({"doctor"});
  EXPECT_EQ(doctor.exit_code, 1) << doctor.Describe();
  ExpectNamed(doctor.out, doctor);

  RunResult command = run({"app", "list"});
  EXPECT_EQ(command.exit_code, 1) << command.Describe();
  ExpectNamed(command.err, command);

  // A clean-up that met it stopped nothing and says so.
  RunResult stop = run({"device", "stop", "--all"});
  EXPECT_EQ(stop.exit_code, 1) << stop.Describe();
  ExpectNamed(stop.err, stop);

  RunResult server = run({"mcp", "serve", "--profile", "dev"}, {.stdin_data = ServerCalls()});
  EXPECT_EQ(server.exit_code, 0) << server.Describe();
  ExpectNamed(server.out, server);
  EXPECT_THAT(server.out, HasSubstr("\"auth_error\"")) << server.Describe();
}

INSTANTIATE_TEST_SUITE_P(Records, StoredRecordsTest,
                         ::testing::Range<size_t>(0, StoredRecordRows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return StoredRecordRows()[info.param].name;
                         });

}  // namespace
}  // namespace tamso::harness
