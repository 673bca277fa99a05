// tamso-stand-in: serves the sample organisation on 127.0.0.1 so that a person can
// try the program against it. Built with the tests; never installed.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/fake_service.h"
#include "support/fake_tovra.h"
#include "support/hostile_text.h"
#include "support/sample_org.h"
#include "support/stand_in_program.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: tamso-stand-in [--port N] [--log] [--hostile]\n"
               "Serves a sample organisation on 127.0.0.1 until interrupted.\n"
               "  --port N   listen on port N (default: a free port)\n"
               "  --log      report requests no route answers, and all requests at exit\n"
               "  --hostile  every name, description, message and error text carries\n"
               "             terminal controls (titles, clipboard, screen clears, bidi)\n");
}

// The report of each run behind the sample's evidence ("exec-<screen>").
void ServeSampleRunReports(tamso::harness::FakeService& svc, const std::string& api_key,
                           const nlohmann::json& graph) {
  nlohmann::json reports = nlohmann::json::object();
  for (const nlohmann::json& node : graph["nodes"]) {
    const std::string screen = node.value("id", "");
    reports["exec-" + screen] = {{"id", "rep-" + screen},
                                 {"test_name", "Explore " + node.value("label", "")},
                                 {"test_goal_summary", "Reach " + node.value("label", "")},
                                 {"success", true},
                                 {"total_steps", 2}};
  }
  svc.On("GET", "/api/v1/reports-v3/reports/by-execution/{id}/context",
         tamso::harness::Authorized(api_key, [reports](const tamso::harness::RecordedRequest& r) {
           auto it = reports.find(r.Param("id"));
           if (it == reports.end()) return tamso::harness::Reply::Error(404, "Report not found");
           return tamso::harness::Reply::Json(*it);
         }));
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  bool log = false;
  bool hostile = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--log") == 0) {
      log = true;
    } else if (std::strcmp(argv[i], "--hostile") == 0) {
      hostile = true;
    } else {
      Usage();
      return 2;
    }
  }
  tamso::harness::StopSignals stop;  // before any server thread starts

  try {
    tamso::harness::FakeService svc(port);
    std::optional<tamso::harness::FakeTovra> tovra;
    tamso::harness::HostileOrganisation hostile_org;
    tamso::harness::SampleOrganisation org;
    if (hostile) {
      hostile_org = tamso::harness::ServeHostileOrganisation(svc);
      org = hostile_org.org;
    } else {
      org = tamso::harness::ServeSampleOrganisation(svc);
      // The sample app's knowledge graph, its screenshots and the evidence behind it.
      tovra.emplace(svc, org.api_key);
      const nlohmann::json graph = tamso::harness::SampleTovraGraph(org.app_id);
      tovra->SetGraph(org.app_id, graph);
      tamso::harness::ServeSampleTovraImages(*tovra);
      tamso::harness::ServeSampleTovraEvidence(*tovra, graph, "Stand-in Shop", "ios");
      ServeSampleRunReports(svc, org.api_key, graph);
    }
    if (log) {
      svc.Fallback([](const tamso::harness::RecordedRequest& r) {
        std::fprintf(stderr, "no route: %s %s\n", r.method.c_str(), r.target.c_str());
        return tamso::harness::Reply::Error(404, "not found",
                                            "no stand-in route for " + r.method + " " + r.raw_path);
      });
    }
    std::printf("tamso-stand-in listening on %s\n\n", svc.url().c_str());
    tamso::harness::PrintStandInExports(svc.url(), org.api_key);
    std::printf("\n");
    std::printf("Organisation %s (%s), user %s. Ctrl-C stops it.\n", org.org_name.c_str(),
                org.org_id.c_str(), org.email.c_str());
    std::fflush(stdout);
    stop.Wait();
    if (log) {
      std::fprintf(stderr, "%s", svc.Describe().c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tamso-stand-in: %s\n", e.what());
    return 1;
  }
  return 0;
}
