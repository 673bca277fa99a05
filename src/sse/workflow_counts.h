// The counters of a workflow task as the service writes them, in the task of
// a stream event and in the answer of a status poll; private to the package.
#pragma once

#include <cstdint>
#include <string>

#include "sse/monitor.h"

namespace tamso::sse {

struct workflowCounts {
  std::string status;
  int64_t total_tests = 0;
  int64_t completed_tests = 0;
  int64_t passed_tests = 0;
  int64_t failed_tests = 0;
  std::string duration;
  std::string error_message;
};

// Declares the counters as fields of the record that the builder b declares
// (one derived from workflowCounts), in this order.
template <class Builder>
void workflowCountFields(Builder& b) {
  using Self = typename Builder::Self;
  b.field("status", static_cast<std::string Self::*>(&workflowCounts::status));
  b.field("total_tests", static_cast<int64_t Self::*>(&workflowCounts::total_tests));
  b.field("completed_tests", static_cast<int64_t Self::*>(&workflowCounts::completed_tests));
  b.field("passed_tests", static_cast<int64_t Self::*>(&workflowCounts::passed_tests));
  b.field("failed_tests", static_cast<int64_t Self::*>(&workflowCounts::failed_tests));
  b.field("duration", static_cast<std::string Self::*>(&workflowCounts::duration));
  b.field("error_message", static_cast<std::string Self::*>(&workflowCounts::error_message));
}

// The status of the task with these counters.
WorkflowStatus workflowStatusOf(std::string task_id, const workflowCounts& counts);

}  // namespace tamso::sse
