// The stand-in service of the MCP tool-twin checks: the sample organisation
// with a recorded run, workflows, apps, tags, files, modules, scripts and the
// variables of its tests, on 127.0.0.1. Prints the export lines of
// tamso-stand-in; GET /__log answers every request seen so far as
// "METHOD path" lines, so a check can tell that nothing was sent; POST
// /__script scripts the next answer of a route.
#include <signal.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fake_apps.h"
#include "support/fake_library.h"
#include "support/fake_org_files.h"
#include "support/fake_run_artifacts.h"
#include "support/fake_service.h"
#include "support/fake_tags.h"
#include "support/fake_workflows.h"
#include "support/sample_org.h"
#include "support/stand_in_program.h"

namespace {

using nlohmann::json;
using tamso::harness::Authorized;
using tamso::harness::RecordedRequest;
using tamso::harness::Reply;

// The custom variables of each test, behind the variable routes.
class TwinVariables {
 public:
  // Registers five routes under /api/v1/variables/custom, each wrapped by Authorized with the
  // organisation's key and a pointer to mu_. The handlers take no lock of their own and must not
  // call Set, which locks mu_ itself. They capture this, so the object has to stay at its address
  // for as long as the service can call them.
  TwinVariables(tamso::harness::FakeService& svc, const tamso::harness::SampleOrganisation& org) {
    auto route = [&](std::string method, std::string pattern, tamso::harness::Handler body) {
      svc.On(std::move(method), std::move(pattern), Authorized(org.api_key, std::move(body), &mu_));
    };
    route("GET", "/api/v1/variables/custom/read_variables", [this](const RecordedRequest& r) {
      json out = json::array();
      // Indexing the map creates an empty list for a test it has not seen, so an unknown test_uid
      // gets "result": [] and not an error.
      for (const Variable& v : vars_[r.Query("test_uid")]) {
        out.push_back({{"id", v.id},
                       {"test_uid", r.Query("test_uid")},
                       {"variable_name", v.name},
                       {"variable_value", v.value}});
      }
      return Reply::Json({{"message", "ok"}, {"result", out}});
    });
    route("POST", "/api/v1/variables/custom/add", [this](const RecordedRequest& r) {
      json body = r.Json();
      const std::string test = body.value("test_uid", "");
      // The counter goes up before it is used and is shared by all tests, so ids never repeat
      // across tests: the variable main sets takes v-1 and the first POST gets v-2. Names are not
      // compared, so adding the same name twice stores two variables.
      Variable v{"v-" + std::to_string(++created_), body.value("variable_name", ""),
                 body.value("variable_value", "")};
      vars_[test].push_back(v);
      return Reply::Json({{"message", "added"},
                          {"result",
                           {{"id", v.id},
                            {"test_uid", test},
                            {"variable_name", v.name},
                            {"variable_value", v.value}}}});
    });
    route("PUT", "/api/v1/variables/custom/update_value", [this](const RecordedRequest& r) {
      json body = r.Json();
      // The request carries a variable id and no test, so every test's list is searched. Ids are
      // unique, which makes the first match the right one. A missing variable_id reads as "",
      // which equals no stored id, and ends in the 404.
      for (auto& [test, list] : vars_) {
        for (Variable& v : list) {
          if (v.id == body.value("variable_id", "")) {
            v.value = body.value("new_value", "");
            return Reply::Json({{"message", "updated"}});
          }
        }
      }
      return Reply::Error(404, "Variable not found");
    });
    route("DELETE", "/api/v1/variables/custom/delete", [this](const RecordedRequest& r) {
      auto& list = vars_[r.Query("test_uid")];
      // Deletes by name within one test. If the name was added twice, the earlier one goes and the
      // later one stays. The return right after erase matters, because erase invalidates the
      // iterator the loop would advance.
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->name == r.Query("variable_name")) {
          list.erase(it);
          return Reply::Json({{"message", "deleted"}});
        }
      }
      return Reply::Error(404, "Variable not found");
    });
    route("DELETE", "/api/v1/variables/custom/delete_all", [this](const RecordedRequest& r) {
      // Clearing a test that has no variables also succeeds, so unlike the single delete this
      // route has no 404.
      vars_[r.Query("test_uid")].clear();
      return Reply::Json({{"message", "deleted"}});
    });
  }

  // Seeds a variable without a request. It locks mu_ because the routes already exist by the time
  // main calls it, and it draws ids from the same counter as the add route.
  void Set(const std::string& test, const std::string& name, const std::string& value) {
    std::lock_guard lock(mu_);
    vars_[test].push_back({"v-" + std::to_string(++created_), name, value});
  }

 private:
  struct Variable {
    std::string id;
    std::string name;
    std::string value;
  };
  // Guards vars_ and created_, which the handlers and Set both change.
  std::mutex mu_;
  std::map<std::string, std::vector<Variable>> vars_;
  // Number of variables ever created, not the number held now; deletions leave it alone so that an
  // id is not handed out again.
  int created_ = 0;
};

}  // namespace

// Puts all the fakes on one FakeService, fills them, and prints the exports last, so whoever reads
// the URL from them finds the sample data already in place. The fakes are locals of the try block
// and live until Wait returns.
int main() {
  tamso::harness::StopSignals stop;  // before any server thread starts

  try {
    tamso::harness::FakeService svc;
    tamso::harness::SampleOrganisation org = tamso::harness::ServeSampleOrganisation(svc);

    tamso::harness::RunArtifactService runs(svc);
    tamso::harness::RecordedRun run = tamso::harness::SampleRecordedRun();
    runs.Add(run);

    tamso::harness::FakeWorkflows workflows(svc, org);
    // org.login_test_id is the common thread of the sample data: this workflow runs that test, the
    // smoke tag is attached to it and the seeded variable belongs to it.
    workflows.Add({.id = org.workflow_id, .name = "Smoke", .tests = {org.login_test_id}});
    // The counterpart of Smoke: no tests, but a build configuration of its own. The app id is
    // spliced between two raw strings, giving {"ios_build": {"app_id": "<id>"}}, so it names the
    // iOS app added below.
    workflows.Add({.id = "f1b2c3d4-0000-4000-8000-000000000002",
                   .name = "Nightly",
                   .tests = {},
                   .build_config_json = R"({"ios_build": {"app_id": ")" + org.app_id + R"("}})",
                   .override_build_config = true});

    tamso::harness::FakeApps apps(svc, org);
    apps.Add({.id = org.app_id,
              .name = "Stand-in Shop",
              .platform = "iOS",
              .latest_version = "1.0.0",
              .versions_count = 1});
    // Same name as the iOS app but another platform and id, so the name alone does not pick out
    // one app.
    apps.Add({.id = "a1b2c3d4-0000-4000-8000-000000000002",
              .name = "Stand-in Shop",
              .platform = "Android",
              .latest_version = "2.0.0",
              .versions_count = 3});
    apps.RefuseDuplicateNames();

    tamso::harness::FakeTags tags(svc, org);
    tags.Add(
        {.id = "e1b2c3d4-0000-4000-8000-000000000001", .name = "regression", .color = "#22C55E"});
    tags.Add({.id = "e1b2c3d4-0000-4000-8000-000000000002", .name = "PreReg"});
    tags.Add({.id = "e1b2c3d4-0000-4000-8000-000000000003", .name = "smoke"});
    // Tags are attached by id, so this string has to match the id given to smoke above; the other
    // two tags are attached to nothing here.
    tags.Attach(org.login_test_id, "e1b2c3d4-0000-4000-8000-000000000003");

    tamso::harness::FakeOrgFiles files(svc);
    files.AddFile("d1b2c3d4-0000-4000-8000-000000000001", "config.json", "App settings");
    // A name that names no file once the folders are dropped.
    files.AddFile("d1b2c3d4-0000-4000-8000-000000000002", "..");
    // One fixed body answers a download whatever the id, so the content does not depend on which
    // of the two files was asked for. The route is registered without Authorized, unlike the
    // variable routes.
    svc.On("GET", "/download/{id}", Reply::Text(R"({"theme": "dark"})", 200, "application/json"));

    tamso::harness::FakeLibrary library(svc, org);
    library.AddModule(
        {.id = "b9b2c3d4-0000-4000-8000-000000000001",
         .name = "Sign in",
         .description = "Signs the test user in",
         .blocks_json = R"([{"type": "instruction", "step_description": "Tap Sign in"}])"});
    library.AddScript({.id = "c9b2c3d4-0000-4000-8000-000000000001",
                       .name = "Seed user",
                       .code = "print('ok')",
                       .runtime = "python"});

    TwinVariables variables(svc, org);
    variables.Set(org.login_test_id, "user_email", "dev@stand-in.invalid");

    // The next request of {"method", "path"} is answered {"status", "body"}.
    svc.On("POST", "/__script", [&svc](const RecordedRequest& r) {
      // Status defaults to 200 and body to {}, so {"method": "GET", "path": "/x", "status": 500}
      // scripts a 500 with an empty object. The list passed to Script holds a single reply.
      json body = r.Json();
      svc.Script(body.value("method", ""), body.value("path", ""),
                 {Reply::Json(body.value("body", json::object()), body.value("status", 200))});
      return Reply::Json(json::object());
    });
    svc.On("GET", "/__log", [&svc](const RecordedRequest&) {
      json lines = json::array();
      for (const RecordedRequest& r : svc.Requests()) {
        // Reading the log leaves no trace in it, so two reads in a row give the same lines. No
        // other path is filtered, a POST to /__script included.
        if (r.path != "/__log") lines.push_back(r.method + " " + r.path);
      }
      return Reply::Json(lines);
    });

    tamso::harness::PrintStandInExports(svc.url(), org.api_key);
    std::printf("  export TWIN_TASK_ID=%s\n", run.task_id.c_str());
    // When stdout is a pipe it is fully buffered, and the next line blocks. Without the flush a
    // parent process would wait for exports that are still in this buffer.
    std::fflush(stdout);
    stop.Wait();
  } catch (const std::exception& e) {
    // Start-up failures go to stderr with exit status 1, which keeps them out of the export lines
    // on stdout.
    std::fprintf(stderr, "mcp_twins_stand_in: %s\n", e.what());
    return 1;
  }
  return 0;
}
