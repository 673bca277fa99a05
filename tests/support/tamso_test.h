// The fixture of the end-to-end tests: the built program against a FakeService
// of the test's own. run() starts the program with the test's arguments over
// what the fixture's constructor put in defaults_ (the API key, a HOME or a
// working directory, standard input, a time-out, ...), as WithDefaults joins
// them, and the service.
//
//   class AppTest : public harness::TamsoTest {
//    protected:
//     AppTest() : org_(ServeSampleOrganisation(svc_)) {
//       defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}}, .timeout = 60s};
//     }
//     SampleOrganisation org_;
//   };
//
//   RunResult r = run({"app", "list"});                      // with the key
//   run({"app", "list"}, {.unset = {"TAMSO_API_KEY"}});      // signed out
//   PtySession term(TamsoBinary(), runOptions({"dev"}, {.pty = true}));
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/fake_service.h"
#include "support/run_tamso.h"

namespace tamso::harness {

class TamsoTest : public ::testing::Test {
 protected:
  // The options of one run: `args` and `extra` over defaults_, against svc_
  // unless one of them names another service.
  RunOptions runOptions(std::vector<std::string> args, RunOptions extra = {}) const {
    extra.args.insert(extra.args.begin(), args.begin(), args.end());
    RunOptions options = WithDefaults(std::move(extra), defaults_);
    if (options.service == nullptr) options.service = &svc_;
    return options;
  }
  RunResult run(std::vector<std::string> args, RunOptions extra = {}) const {
    return RunTamso(runOptions(std::move(args), std::move(extra)));
  }

  FakeService svc_;
  RunOptions defaults_;
};

}  // namespace tamso::harness
