#include "e2e/device_fixture.h"

#include <nlohmann/json.hpp>

namespace tamso::harness {

nlohmann::json DeviceCommandTest::ActiveItem(int n, std::string platform) {
  return {{"id", SessionID(n)},
          {"workflow_run_id", RunID(n)},
          {"user_email", "dev@example.com"},
          {"created_at", "2026-01-01T00:00:0" + std::to_string(n) + "Z"},
          {"started_at", "2026-01-01T00:00:00Z"},
          {"platform", platform},
          {"org_id", "org-1"},
          {"source", "cli"},
          {"status", "running"}};
}

nlohmann::json DeviceCommandTest::Start(int n, std::vector<std::string> extra) {
  devices_.SetWorkerURL(RunID(n), "wss://worker.example/ws/" + RunID(n));
  std::vector<std::string> args = {"device", "start", "--json", "--open=false"};
  args.insert(args.end(), extra.begin(), extra.end());
  RunResult r = run(args);
  EXPECT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  devices_.AddActive(ActiveItem(n, platformOf(extra)));
  nlohmann::json record = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_FALSE(record.is_discarded()) << r.out;
  return record;
}

nlohmann::json DeviceCommandTest::StoreFile(const TempWorktree& repo) const {
  // A project that never kept a session has no store.
  if (!repo.Exists(".tamso/device-sessions.json")) return nlohmann::json::object();
  return nlohmann::json::parse(repo.Read(".tamso/device-sessions.json"), nullptr, false);
}

}  // namespace tamso::harness
