// A server built for real (flat mode unless told otherwise) in a git
// worktree against the stand-in's sample organisation, and one call of a
// tool's typed handler with JSON arguments: its output or returned error and
// the progress it reported.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.h"
#include "mcp/protocol/server.h"
#include "mcp/server.h"
#include "mcp_fixture.h"
#include "support/fake_service.h"
#include "support/sample_org.h"
#include "support/temp_dirs.h"

namespace tamso::mcp::testing {

struct ProgressNote {
  double progress = 0;
  std::optional<double> total;
  std::string message;
};

class RecordingProgress final : public protocol::Progress {
 public:
  explicit RecordingProgress(bool wanted) : wanted_(wanted) {}
  bool wanted() const override { return wanted_; }
  void Notify(double progress, std::optional<double> total, const std::string& message) override {
    std::lock_guard lock(mu_);
    notes_.push_back({progress, total, message});
  }
  std::vector<ProgressNote> notes() const {
    std::lock_guard lock(mu_);
    return notes_;
  }

 private:
  bool wanted_;
  mutable std::mutex mu_;
  std::vector<ProgressNote> notes_;
};

struct ToolCall {
  nlohmann::json out;                // the output record; null after an error
  std::optional<std::string> error;  // a returned error's text
  bool marked_error = false;         // the handler's own result has isError
  std::vector<ProgressNote> progress;
};

class ToolCallTest : public ::testing::Test {
 protected:
  ToolCallTest() : org_(harness::ServeSampleOrganisation(svc_)) {}

  // Builds the server with the environment of the worktree (or dir).
  void Start(Profile profile = "", std::optional<std::string> dir = std::nullopt,
             std::vector<ServerOption> extra = {}) {
    server_.reset();
    env_.reset();  // the earlier variables are restored first
    env_ = std::make_unique<ScopedEnv>(std::map<std::string, std::optional<std::string>>{
        {"HOME", home_.path()},
        {"TAMSO_API_KEY", org_.api_key},
        {"TAMSO_PROJECT_DIR", dir.value_or(wt_.root())},
        {"TAMSO_BACKEND_URL", svc_.url()},
        {"TAMSO_APP_URL", svc_.url()},
        {"TAMSO_MCP_EXECUTABLE", std::nullopt},
        {"TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS", std::nullopt},
    });
    std::vector<ServerOption> options;
    if (!profile.empty()) options.push_back(WithProfile(profile));
    for (ServerOption& option : extra)
      options.push_back(std::move(option));
    auto server = NewServer("1.2.3", false, std::move(options));
    ASSERT_TRUE(server.ok()) << server.error().text();
    server_ = std::move(*server);
  }

  // The handler of a tool: the flat one in flat mode, the composite tools'
  // table for a flat project tool in the composite profiles, and the listed
  // set for the rest (the composite and device tools).
  ToolCall Call(const std::string& tool, const nlohmann::json& args, bool progress = false,
                const base::Context& ctx = base::Background());

  harness::TempDir home_{"tamso-mcp-home-"};
  harness::FakeService svc_;
  harness::SampleOrganisation org_;
  harness::TempWorktree wt_{kProjectConfig};
  std::unique_ptr<ScopedEnv> env_;
  std::unique_ptr<Server> server_;
};

}  // namespace tamso::mcp::testing
