// The stand-in organisation with its workflow store, for the workflow
// command tests.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_service.h"
#include "support/fake_workflows.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {

class WorkflowCommandTest : public TamsoTest {
 protected:
  static constexpr char kRegressionID[] = "f2b2c3d4-0000-4000-8000-000000000002";
  static constexpr char kAndroidAppID[] = "a2b2c3d4-0000-4000-8000-000000000002";

  // Adds the workflows "Smoke" (the sample's, with its login and checkout
  // tests) and "Regression" (empty), and answers the two apps.
  WorkflowCommandTest();

  // The requests that changed something.
  size_t writes() const {
    size_t n = 0;
    for (const RecordedRequest& r : svc_.Requests())
      n += r.method != "GET";
    return n;
  }

  SampleOrganisation org_;
  FakeWorkflows wf_;
};

}  // namespace tamso::harness
