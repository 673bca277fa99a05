// What tamso-stand-in serves: the sample organisation with the stores of the
// fakes behind it, so that what a first session tries answers and remembers
// what it did: sign-in by device approval, the tests (list, create, pull,
// push), each run with its report, test and workflow status and history,
// tags, modules, scripts, global and launch variables, the GitHub App, device
// sessions and the sample app's graph.
//
//   FakeService svc;
//   StandInOrganisation stand_in(svc);
//   ... tamso test run Login, then tamso test status Login ...
#pragma once

#include <memory>

#include "support/fake_service.h"
#include "support/sample_org.h"

namespace tamso::harness {

class FakeDevices;

class StandInOrganisation {
 public:
  explicit StandInOrganisation(FakeService& svc);
  ~StandInOrganisation();

  const SampleOrganisation& org() const { return org_; }
  // The device sessions' store.
  FakeDevices& devices();

 private:
  struct Stores;  // the fakes and what the runs add to them
  SampleOrganisation org_;
  std::unique_ptr<Stores> stores_;
};

}  // namespace tamso::harness
