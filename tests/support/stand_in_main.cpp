// tamso-stand-in: serves the sample organisation (StandInOrganisation) on 127.0.0.1
// so that a person can try the program against it. Built with the tests and in the
// demo's tree; never installed.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "support/fake_service.h"
#include "support/hostile_text.h"
#include "support/sample_org.h"
#include "support/stand_in_org.h"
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

}  // namespace

int main(int argc, char** argv) {
  // Without --port the service gets 0, which the usage text describes as a free port.
  int port = 0;
  bool log = false;
  bool hostile = false;
  for (int i = 1; i < argc; ++i) {
    // A --port with nothing after it matches none of the branches and ends in the usage text with
    // status 2.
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
    // Declared outside the branch because the run hooks it installs refer to its stores, which
    // have to live while requests are served. It stays empty in the hostile mode.
    std::optional<tamso::harness::StandInOrganisation> stand_in;
    tamso::harness::HostileOrganisation hostile_org;
    tamso::harness::SampleOrganisation org;
    if (hostile) {
      hostile_org = tamso::harness::ServeHostileOrganisation(svc);
      org = hostile_org.org;
    } else {
      stand_in.emplace(svc);
      // Either branch leaves its organisation in org, from which the lines printed below take the
      // key, names and ids.
      org = stand_in->org();
    }
    if (log) {
      svc.Fallback([](const tamso::harness::RecordedRequest& r) {
        // Goes to standard error, which keeps the exports on standard output free of log lines.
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
    // Standard output to a pipe or file is fully buffered and the process now waits, so without
    // this a reader would not see the address until exit.
    std::fflush(stdout);
    stop.Wait();
    if (log) {
      std::fprintf(stderr, "%s", svc.Describe().c_str());
    }
  } catch (const std::exception& e) {
    // A standard exception from setting up or waiting ends with status 1, apart from the 2 for bad
    // arguments.
    std::fprintf(stderr, "tamso-stand-in: %s\n", e.what());
    return 1;
  }
  return 0;
}
