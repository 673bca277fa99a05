// Shared pieces of the manager tests: the fake npx on PATH, the stand-in
// service with its relay, dev servers with short waits and a log recorder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"
#include "base/json/value.h"
#include "config/base_urls.h"
#include "hotreload/expo_server.h"
#include "hotreload/manager.h"
#include "hotreload/metro_server.h"
#include "hotreload/providers.h"
#include "relay_fixture.h"
#include "support/fake_npx.h"
#include "support/fake_relay.h"
#include "support/fake_service.h"
#include "support/free_port.h"
#include "support/process_table.h"
#include "support/relay_public_door.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::hotreload::testing {

using namespace std::chrono_literals;

// Live (not zombie) members of a process group.
inline std::vector<int> GroupMembers(int pgid) {
  return harness::LiveGroupMembers(pgid);
}

// Thread-safe record of a manager's log lines.
class LogRecorder {
 public:
  // The callback captures this, so the recorder has to outlive the manager that holds it. The line
  // is copied into a string because a string_view may not stay valid after the call.
  std::function<void(std::string_view)> Callback() {
    return [this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    };
  }
  // Returns a copy, so a test can walk through the lines while the manager goes on logging.
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  bool Has(const std::string& line) const {
    std::lock_guard lock(mu_);
    for (const auto& l : lines_)
      if (l == line) return true;
    return false;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

inline void ShortenDevServer(DevServerProcess& s) {
  // An upper limit may be generous, since a healthy start does not use it up. The pauses below are
  // spent in full and are therefore short.
  s.Timings.StartLimit = harness::WaitDeadline();
  s.Timings.HealthInterval = 100ms;
  s.Timings.StopGrace = 500ms;
  s.Timings.ForcePause = 100ms;
}

// Dev servers with short pauses in the manager's factory slots.
inline void RegisterShortDevServers() {
  RegisterExpoDevServerFactory(
      [](std::string work_dir, std::string app_scheme, int port, bool use_exp_prefix) {
        auto s = std::make_unique<ExpoDevServer>(std::move(work_dir), std::move(app_scheme), port,
                                                 use_exp_prefix);
        // Done while s still has its concrete type: ShortenDevServer takes a DevServerProcess, and
        // the factory returns a pointer to DevServer.
        ShortenDevServer(*s);
        return std::unique_ptr<DevServer>(std::move(s));
      });
  RegisterBareRNDevServerFactory([](std::string work_dir, int port) {
    auto s = std::make_unique<BareRNDevServer>(std::move(work_dir), port);
    ShortenDevServer(*s);
    return std::unique_ptr<DevServer>(std::move(s));
  });
}

inline ManagerTimings FastManagerTimings() {
  ManagerTimings t;
  t.ReadinessInterval = 100ms;
  t.ManifestReadyTimeout = harness::WaitDeadline();
  // An hour puts the periodic check out of reach of a normal test, so it cannot report a failure
  // in the middle of one.
  t.HealthInterval = 1h;  // tests that watch health shorten it
  t.Relay = FastSettings();
  return t;
}

// Gives each test its own service, relay, npx and project directory. SetUp changes PATH for the
// whole process, so managers must start their tools between SetUp and TearDown.
class ManagerFixture : public ::testing::Test {
 protected:
  ManagerFixture() : relay_(svc_), door_(relay_), client_(svc_.url(), "key") {
    svc_.On("GET", "/health_check", harness::Reply::Json({{"status", "ok"}}));
  }

  void SetUp() override {
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    ::setenv("PATH", npx_.PathValue().c_str(), 1);
    ::unsetenv("TAMSO_READY_TIMEOUT");
    ::unsetenv("TAMSO_PREWARM_TIMEOUT");
    harness::FakeNpx::InstallTools(project_.path(), {"expo", "react-native"});
    port_ = harness::FreeLoopbackPort();
    RegisterShortDevServers();
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  // Managers made in one test share port_, the project directory and the log. They hold a callback
  // into log_, so they must be destroyed before the fixture.
  std::unique_ptr<Manager> Make(const std::string& provider, ManagerTimings timings) {
    config::ProviderConfig cfg;
    cfg.Port = port_;
    cfg.AppScheme = "myapp";
    auto m = NewManager(provider, &cfg, project_.path(), std::move(timings));
    m->SetRelayServices(testing::ServicesOf(client_));
    m->SetLogCallback(log_.Callback());
    m->SetReadyTimeout(harness::WaitDeadline());
    return m;
  }
  std::unique_ptr<Manager> Make(const std::string& provider) {
    return Make(provider, FastManagerTimings());
  }

  // Returns nullopt when the wait runs out and also when the channel delivers no value, so a
  // caller cannot tell these apart. A short wait serves to show that no failure arrives.
  std::optional<RuntimeFailure> NextFailure(
      Manager& m, std::chrono::milliseconds wait = harness::WaitDeadline()) {
    auto [ctx, cancel] = base::WithTimeout(base::Background(), wait);
    auto got = m.Failures().Recv(ctx);
    cancel();
    if (!got.ok() || !got->has_value()) return std::nullopt;
    // The first star unwraps the receive result, the second the optional inside it; both were
    // checked above.
    return **got;
  }

  // Zero means that npx has not run yet. Check for it before sending a signal, because kill with
  // pid 0 reaches the caller's own process group.
  int LastPid() {
    auto runs = npx_.Runs();
    return runs.empty() ? 0 : runs.back().pid;
  }

  // The declaration order matters: relay_ is built from svc_, door_ from relay_, and client_ reads
  // the URL of svc_. Destruction runs in reverse, so users go before what they use.
  harness::FakeService svc_;
  harness::FakeRelay relay_;
  harness::RelayPublicDoor door_;  // the relays' public address
  api::Client client_;
  harness::FakeNpx npx_;
  harness::TempDir project_;
  LogRecorder log_;
  int port_ = 0;
  std::string old_path_;
};

}  // namespace tamso::hotreload::testing
