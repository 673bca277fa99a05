// `test create --from-session`: a recorded device session compiled by the
// service into test blocks, made into a test and a local test file.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/json/value.h"
#include "cli/command.h"

namespace tamso::api {
class AppsService;
class TestsService;
struct CompileRecordingStatusResponse;
struct DeviceSessionDetail;
}  // namespace tamso::api

namespace tamso::base {
class Context;
}

namespace tamso::config {
struct NormalizedProjectAggregate;
}

namespace tamso::cmd {

struct createTestOptions;

base::Status runCreateTestFromSession(cli::Command& cmd, const std::vector<std::string>& args,
                                      const createTestOptions& opts);

// Polls the compile job every 1.5 s until it completes or fails, within the
// limit (120 s when zero or less).
base::Result<api::CompileRecordingStatusResponse> waitForSessionCompile(
    const base::Context& ctx, const api::TestsService& client, const std::string& job_id,
    int64_t limit_seconds, bool quiet);

std::string metadataString(const base::json::Object& metadata, const std::string& key);
base::Result<std::string> resolveSessionConvertPlatform(const std::string& flag,
                                                        const api::DeviceSessionDetail& session,
                                                        const std::string& session_id);
base::Result<std::string> resolveSessionConvertAppID(
    const std::string& flag, const config::NormalizedProjectAggregate* project,
    const api::DeviceSessionDetail& session, const std::string& platform);
base::Result<std::string> resolveSessionConvertAppName(const base::Context& ctx,
                                                       const api::AppsService& client,
                                                       const api::DeviceSessionDetail& session,
                                                       const std::string& app_id);
base::json::Object normalizeCompiledBlockForCreate(const base::json::Object& block);
std::string resolveSessionConvertTestName(const std::vector<std::string>& args,
                                          const std::string& suggested_title,
                                          const std::string& app_name);

}  // namespace tamso::cmd
