// The stand-in organisation with its workflows and its stored results, for
// the report and share command tests.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_reports.h"
#include "support/fake_service.h"
#include "support/fake_workflows.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"

namespace tamso::harness {

class ReportsTest : public TamsoTest {
 protected:
  ReportsTest()
      : org_(ServeSampleOrganisation(svc_)), wf_(svc_, org_), reports_(svc_, org_.api_key) {
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .timeout = std::chrono::milliseconds(60000)};
    wf_.Add({.id = org_.workflow_id, .name = "Smoke", .tests = {org_.login_test_id}});
  }

  // Requests that are not the program's start-up checks.
  size_t count(std::string_view method, std::string_view pattern) const {
    return svc_.Count(method, pattern);
  }

  SampleOrganisation org_;
  FakeWorkflows wf_;
  FakeReports reports_;
};

// Two blanks and the 64-character rule.
inline std::string Rule() {
  std::string rule = "  ";
  for (int i = 0; i < 64; ++i)
    rule += "─";
  return rule + "\n";
}

inline std::string Pad(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace tamso::harness
