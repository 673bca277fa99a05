// A recorded test run served by the stand-in: its report context, device-logs
// descriptor, device session and captured artifacts at presigned addresses.
//
//   RecordedRun run = SampleRecordedRun(svc);   // artifacts stored, routes added
//   svc.On(...)                                  // tests may layer faults on top
//
// Routes: GET /api/v1/reports-v3/reports/by-execution/{id}/context (unknown
// ids answer 404 {"detail": "Not Found", "use_legacy": true}),
// GET /api/v1/reports-v3/reports/{id}/device-logs and
// GET /api/v1/execution/device-sessions/{id}.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/json/forward.h"
#include "support/fake_service.h"

namespace tamso::harness {

std::string Gzip(std::string_view bytes);

struct RecordedRun {
  RecordedRun();
  RecordedRun(const RecordedRun& other);
  RecordedRun& operator=(const RecordedRun& other);
  ~RecordedRun();

  // The documents answered (a test may change them after Add).
  nlohmann::json& context();      // the report context answered for task_id
  nlohmann::json& device_logs();  // the device-logs descriptor
  nlohmann::json& session();      // the device session

  std::string task_id;
  std::string report_id;
  std::string session_id;
  std::string device_state;  // decompressed JSON lines
  std::string logs;          // device log text
  std::string network;       // the network document
  std::string perf;          // the hardware-metrics document
  std::string trace;         // the Perfetto trace bytes as stored

 private:
  struct Documents;
  std::unique_ptr<Documents> docs_;
};

// Stores the run's artifacts (gzip except the trace) and answers its routes.
// A later call for another run adds it beside the first.
class RunArtifactService {
 public:
  explicit RunArtifactService(FakeService& svc);
  void Add(RecordedRun& run);
  // Stores bytes at a presigned address and returns it.
  std::string Store(const std::string& key, const std::string& bytes);

 private:
  FakeService& svc_;
  std::map<std::string, RecordedRun*> by_task_;
  std::map<std::string, RecordedRun*> by_report_;
  std::map<std::string, RecordedRun*> by_session_;
};

// A finished iOS run of three steps (the second failed) with every artifact.
RecordedRun SampleRecordedRun();

}  // namespace tamso::harness
