/*
 * Turns a recorded device session into a test, on the service and as a local file. Platform, app
 * and name are each settled from a chain of sources, with what the user passed coming first. The
 * service compiles the session in a job that is polled until it ends, and the resulting blocks
 * feed both the create request and the local file. Checks that can refuse the work run before the
 * test is created; after that, trouble with tags or the local file no longer fails the command.
 */
#include "cmd/test/test_from_session.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include "api/apps.h"
#include "api/apps_service.h"
#include "api/devices.h"
#include "api/devices_service.h"
#include "api/families.h"
#include "api/tags_service.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/url.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/io/helpers.h"
#include "cmd/io/json_output.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/test/test_cmds.h"
#include "config/base_urls.h"
#include "config/local_tests.h"
#include "config/project_context.h"
#include "ui/ui.h"
#include "util/filename.h"

namespace tamso::cmd {

namespace {

// Pause between two status requests. With the default limit of 120 seconds this allows about 80
// polls at most, fewer as the requests themselves take time.
constexpr auto kCompilePoll = std::chrono::milliseconds(1500);
constexpr int64_t kDefaultCompileLimit = 120;

}  // namespace

// Reads one value from open metadata as text. A missing key, null and a value that cannot be
// written all give an empty string, which callers take as "not there". Values other than strings
// come back as their JSON text, so the number 42 becomes "42".
std::string metadataString(const base::json::Object& metadata, const std::string& key) {
  auto it = metadata.find(key);
  if (it == metadata.end() || it->second.is_null()) return {};
  if (it->second.is_string()) return base::text::Trimmed(it->second.get<std::string>());
  auto text = base::json::Write(it->second);
  return text.ok() ? base::text::Trimmed(*text) : std::string();
}

// The flag wins, then the session's own platform, then its metadata, which is read only when the
// session has no platform field. The result is trimmed and lowercased, so " iOS " gives "ios", and
// later comparisons rely on that form.
base::Result<std::string> resolveSessionConvertPlatform(const std::string& flag,
                                                        const api::DeviceSessionDetail& session,
                                                        const std::string& session_id) {
  std::string platform;
  if (!base::text::Trimmed(flag).empty()) {
    platform = base::text::ToLower(base::text::Trimmed(flag));
  } else if (session.platform) {
    platform = base::text::ToLower(base::text::Trimmed(*session.platform));
  } else {
    platform = base::text::ToLower(metadataString(session.source_metadata, "platform"));
  }
  // Applies to all three sources, so a mistyped flag is refused here and does not fall through to
  // the session's value.
  if (platform != "ios" && platform != "android") {
    return base::Error(fmt::format(
        "could not resolve platform for session {}: pass --platform ios or --platform android",
        session_id));
  }
  return platform;
}

// Tries the flag, then the session's metadata, then the project's build profiles. The project may
// be null, which leaves the first two sources. The platform must already be in the lowercase form
// that resolveSessionConvertPlatform returns, as it is compared exactly.
base::Result<std::string> resolveSessionConvertAppID(
    const std::string& flag, const config::NormalizedProjectAggregate* project,
    const api::DeviceSessionDetail& session, const std::string& platform) {
  if (!base::text::Trimmed(flag).empty()) return base::text::Trimmed(flag);
  std::string from_session = metadataString(session.source_metadata, "app_id");
  if (!from_session.empty()) return from_session;
  // A set, so that one app named in several profiles counts once: two profiles that both list "a1"
  // resolve to "a1", while "a1" and "a2" are ambiguous and need the flag.
  std::set<std::string> ids;
  if (project) {
    for (const auto& profile : project->Profiles) {
      for (const auto& c : profile.Configurations) {
        // Configurations for the other platform or without an app id say nothing about this
        // session.
        if (c.Platform != platform || !c.AppID) continue;
        std::string id = base::text::Trimmed(*c.AppID);
        if (!id.empty()) ids.insert(id);
      }
    }
  }
  if (ids.size() >= 2) {
    return base::Error(fmt::format(
        "multiple {} apps are configured; pass --app <app-id> for session conversion", platform));
  }
  if (ids.size() == 1) return *ids.begin();
  return base::Error(fmt::format(
      "app is required for session conversion: pass --app <app-id> or configure a {} app in a "
      "build profile",
      platform));
}

base::Result<std::string> resolveSessionConvertAppName(const base::Context& ctx,
                                                       const api::AppsService& client,
                                                       const api::DeviceSessionDetail& session,
                                                       const std::string& app_id) {
  // A name recorded with the session saves the request to the service, so app_id is looked up only
  // when the metadata has none.
  std::string name = metadataString(session.source_metadata, "app_name");
  if (!name.empty()) return name;
  auto app = client.GetApp(ctx, app_id);
  if (!app.ok()) {
    return base::Error::Wrap(fmt::format("failed to resolve app {}", app_id), app.error());
  }
  // A blank name is refused because the name goes on into the local file's build section and may
  // form the test's own name.
  if (base::text::Trimmed(app->name).empty())
    return base::Error(fmt::format("app {} has no name", app_id));
  return app->name;
}

base::json::Object normalizeCompiledBlockForCreate(const base::json::Object& block) {
  static const std::set<std::string> kKept = {
      "if", "while", "manual", "extraction", "validation", "module_import", "code_execution"};
  // A block that the service compiled, passed on with its type narrowed.
  base::json::Object copy = block;
  // The comparison ignores case, and a type outside the set, or none at all, becomes
  // "instructions": "tap" is rewritten, "while" is left alone. The other keys of the block are
  // passed on unchanged.
  std::string type = base::text::ToLower(metadataString(block, "type"));
  if (!kKept.count(type)) copy["type"] = "instructions";
  return copy;
}

std::string resolveSessionConvertTestName(const std::vector<std::string>& args,
                                          const std::string& suggested_title,
                                          const std::string& app_name) {
  // Blank candidates are skipped, so an argument of spaces falls through to the suggested title.
  // With neither, an app named "Shop" gives "Shop Session Test".
  if (!args.empty() && !base::text::Trimmed(args.front()).empty())
    return base::text::Trimmed(args.front());
  if (!base::text::Trimmed(suggested_title).empty()) return base::text::Trimmed(suggested_title);
  if (!app_name.empty()) return app_name + " Session Test";
  return "Compiled Session Test";
}

// Polls until the job reports "completed" or "failed"; another status, even an empty one, means
// wait and ask again. A status request that fails ends the wait at once, with no further try here.
base::Result<api::CompileRecordingStatusResponse> waitForSessionCompile(
    const base::Context& ctx, const api::TestsService& client, const std::string& job_id,
    int64_t limit_seconds, bool quiet) {
  // Zero or a negative number selects the default, so there is no way to ask for an endless wait.
  if (limit_seconds <= 0) limit_seconds = kDefaultCompileLimit;
  const auto limit = std::chrono::seconds(limit_seconds);
  // One deadline covers the requests and the pauses between them, not each poll separately.
  auto [wctx, cancel] = base::WithTimeout(ctx, limit);
  // The loop has several exits; the destructor runs the cancel function on each of them.
  struct cancelAtEnd {
    base::CancelFunc fn;
    ~cancelAtEnd() { fn(); }
  } at_end{cancel};
  std::string last;
  for (;;) {
    auto status = client.GetRecordingCompileStatus(wctx, job_id);
    if (!status.ok())
      return base::Error::Wrap("failed to poll session compilation", status.error());
    // Prints a status only when it differs from the last one shown, so a job that reports
    // "running" ten times in a row gives one line.
    if (!quiet && !status->status.empty() && status->status != last) {
      ui::PrintInfo("Compile status: {}", status->status);
      last = status->status;
    }
    if (status->status == "failed") {
      if (status->error && !base::text::Trimmed(*status->error).empty())
        return base::Error(*status->error);
      return base::Error("session compilation failed");
    }
    if (status->status == "completed") return std::move(*status);
    // Sleep fails when wctx ends during the pause, which is how the limit breaks the loop.
    if (!base::Sleep(wctx, kCompilePoll).ok()) {
      return base::Error(
          fmt::format("session compilation timed out after {}", base::FormatDuration(limit)));
    }
  }
}

namespace {

// The result as reported with JSON output. It is filled in stages: a dry run is printed before
// test_id, test_url and local_path are set, and kOmitEmpty then leaves these out. An empty
// local_path after a real run means that the file was not saved.
struct sessionConvertResult {
  std::string session_id, job_id, test_id, test_name, test_url, platform, app_id;
  int64_t blocks_count = 0;
  std::string local_path;
  std::vector<std::string> warnings;
  bool dry_run = false;
  int64_t total_actions_compiled = 0;
};
TAMSO_JSON_RECORD(sessionConvertResult) {
  field("session_id", &Self::session_id);
  field("job_id", &Self::job_id);
  field("test_id", &Self::test_id, kOmitEmpty);
  field("test_name", &Self::test_name);
  field("test_url", &Self::test_url, kOmitEmpty);
  field("platform", &Self::platform);
  field("app_id", &Self::app_id, kOmitEmpty);
  field("blocks_count", &Self::blocks_count);
  field("local_path", &Self::local_path, kOmitEmpty);
  field("warnings", &Self::warnings, kOmitEmpty);
  field("dry_run", &Self::dry_run, kOmitEmpty);
  field("total_actions_compiled", &Self::total_actions_compiled, kOmitEmpty);
}

base::Status printSessionConvertJSON(const sessionConvertResult& r) {
  auto text = base::json::Encode(
      r, base::json::WriteOptions{.indent = true, .newline = true, .escape_html = false});
  if (!text.ok()) return text.error();
  (void)writeJSONText(*text);
  return base::Ok();
}

base::Result<std::vector<config::TestBlock>> convertCompiledBlocksToLocalBlocks(
    const std::vector<base::json::Object>& blocks) {
  // The compiled blocks are open JSON objects, while the local file needs typed ones. Writing and
  // decoding them leaves the mapping of fields to TestBlock's own decoder; a block that does not
  // fit comes back as an error.
  auto text = base::json::Write(base::json::Value(blocks));
  if (!text.ok()) return text.error();
  return base::json::Decode<std::vector<config::TestBlock>>(*text);
}

// The test's local file, named through SafeTestPath like those of the other
// create routes; an existing one is kept unless --force.
base::Result<std::string> sessionConvertLocalPath(const std::string& tests_dir,
                                                  const std::string& name, bool force) {
  auto safe = util::SafeTestPath(tests_dir, name);
  if (!safe.ok()) return base::Error::Wrap("invalid test name", safe.error());
  const std::string& path = *safe;
  // With --force the path is not inspected at all; the name has still been checked above.
  if (force) return path;
  std::error_code ec;
  // Links are not followed, so a dangling link also counts as an existing file.
  auto st = std::filesystem::symlink_status(path, ec);
  // A missing path may be reported through ec as well as through the type, and it is the good case
  // here. Other failures stop the command, since it is then unknown whether a file would be
  // overwritten.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return base::Error::Wrap(fmt::format("failed to inspect local test path {}", path),
                             base::Error(ec.message()));
  }
  if (!ec && st.type() != std::filesystem::file_type::not_found) {
    return base::Error(
        fmt::format("test {} already exists locally at {} (use --force to overwrite local YAML)",
                    base::Quote(name), path));
  }
  return path;
}

// Many neighbouring parameters are strings, so a swapped pair compiles without complaint; check
// the order at the call.
base::Status saveSessionConvertedLocalTest(const std::string& tests_dir, const std::string& path,
                                           const std::string& name, const std::string& platform,
                                           const std::string& app_name, const std::string& pinned,
                                           const std::string& test_id,
                                           const std::vector<std::string>& tags,
                                           const std::vector<base::json::Object>& blocks) {
  std::error_code ec;
  // Succeeds when the directory already exists, so this also serves a project that has no tests
  // directory yet.
  std::filesystem::create_directories(tests_dir, ec);
  if (ec) return base::Error(ec.message());
  // Converted before anything is written, so blocks that do not decode leave an existing file as
  // it was.
  std::vector<config::TestBlock> local = TAMSO_TRY(convertCompiledBlocksToLocalBlocks(blocks));
  config::LocalTest test;
  // Ties the local file to the test just created on the service.
  test.Meta.RemoteID = test_id;
  test.Test.Metadata.Name = name;
  test.Test.Metadata.Platform = platform;
  test.Test.Metadata.Tags = tags;
  test.Test.Build.Name = app_name;
  test.Test.Build.PinnedVersion = pinned;
  test.Test.Blocks = std::move(local);
  return config::SaveLocalTest(path, test);
}

// The compile job of the session and its finished result, which holds
// blocks.
struct compiledSession {
  std::string job_id;
  api::CompileResult result;
};

// Starts the job and waits for it. limit_seconds bounds the wait alone, as the start request runs
// on the caller's context.
base::Result<compiledSession> compileSession(const base::Context& ctx,
                                             const api::TestsService& client,
                                             const std::string& session_id, int64_t limit_seconds,
                                             bool quiet) {
  if (!quiet) ui::PrintInfo("Compiling session {} into test steps...", session_id);
  api::CompileRecordingRequest req;
  req.source_type = "session";
  req.source_id = session_id;
  auto started = client.StartRecordingCompile(ctx, req);
  if (!started.ok()) {
    return base::Error::Wrap("failed to start session compilation", started.error());
  }
  api::CompileRecordingStatusResponse done =
      TAMSO_TRY(waitForSessionCompile(ctx, client, started->job_id, limit_seconds, quiet));
  if (!done.result) return base::Error("session compilation finished without a result");
  // The caller dereferences `blocks` without a check of its own and relies on this one. An empty
  // list is an error too, so no test without steps is created.
  if (!done.result->blocks || done.result->blocks->empty()) {
    return base::Error("session compilation produced no test blocks");
  }
  return compiledSession{started->job_id, std::move(*done.result)};
}

// The new test's id; a refusal by the service is the error.
base::Result<std::string> createTestFromBlocks(const base::Context& ctx,
                                               const api::TestsService& client,
                                               const std::vector<base::json::Object>& blocks,
                                               const base::json::Object& metadata) {
  api::CreateTestFromBlocksRequest create;
  create.blocks = blocks;
  create.metadata = metadata;
  auto created = client.CreateTestFromBlocks(ctx, create);
  if (!created.ok()) {
    return base::Error::Wrap("failed to create test from session", created.error());
  }
  // A request can succeed and still carry a refusal, so success is checked apart from the call's
  // own status. Errors "a" and "b" are reported as "a; b".
  if (!created->success) {
    std::string why = created->errors.empty() ? std::string("backend returned success=false")
                                              : base::text::Join(created->errors, "; ");
    return base::Error(fmt::format("failed to create test from session: {}", why));
  }
  return created->test_id;
}

// Runs when the test already exists, so a failure gives a warning and not an error that would
// suggest nothing was created. With quiet the tags are still sent; only the messages are dropped.
void assignSessionTestTags(const base::Context& ctx, const api::TagsService& client,
                           const std::string& test_id, const std::vector<std::string>& tags,
                           bool quiet) {
  if (tags.empty()) return;
  api::CLISyncTagsRequest req;
  req.tag_names = tags;
  auto tagged = client.SyncTestTags(ctx, test_id, req);
  if (quiet) return;
  if (!tagged.ok()) {
    ui::PrintWarning("Failed to assign tags: {}", tagged.error().text());
  } else {
    ui::PrintSuccess("Tagged: {}", fmt::join(tags, ", "));
  }
}

}  // namespace

// Up to the create request the steps read, compile and check, so an error there leaves no new test
// behind. Keep new checks that can refuse above that point.
base::Status runCreateTestFromSession(cli::Command& cmd, const std::vector<std::string>& args,
                                      const createTestOptions& opts) {
  const std::string session_id = base::text::Trimmed(opts.from_session);
  if (session_id.empty()) return base::Error("--from-session requires a session id");
  if (opts.interactive) {
    return base::Error("--interactive cannot be combined with --from-session");
  }
  const RootFlags root = rootFlags(cmd);
  const bool json_mode = root.json;
  std::error_code ec;
  std::string wd = std::filesystem::current_path(ec).string();
  if (ec) return base::Error::Wrap("get current directory", base::Error(ec.message()));
  auto project = config::ResolveProjectContext(wd, "");
  if (!project.ok()) return actionableLocalConfigError(cmd, project.error());

  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const base::Context& ctx = cmd.Context();

  auto session = families->devices.GetDeviceSessionByID(ctx, session_id);
  if (!session.ok()) {
    return base::Error::Wrap(fmt::format("failed to load session {}", session_id), session.error());
  }
  const std::string platform =
      TAMSO_TRY(resolveSessionConvertPlatform(opts.platform, *session, session_id));
  const std::string app_id =
      TAMSO_TRY(resolveSessionConvertAppID(opts.app_id, &project->Aggregate, *session, platform));
  const std::string app_name =
      TAMSO_TRY(resolveSessionConvertAppName(ctx, families->apps, *session, app_id));
  // Empty when the session has no build version; then the create request carries no pinned
  // version.
  const std::string build_version = metadataString(session->source_metadata, "build_version");

  compiledSession compiled =
      TAMSO_TRY(compileSession(ctx, families->tests, session_id, opts.compile_timeout, json_mode));
  // The same normalized blocks go to the service and into the local file, so the two copies start
  // out equal.
  std::vector<base::json::Object> blocks;
  for (const auto& b : *compiled.result.blocks)
    blocks.push_back(normalizeCompiledBlockForCreate(b));

  // The name can only be settled after compiling, because the suggested title comes with the
  // compile result; the checks on it therefore follow here.
  const std::string name =
      resolveSessionConvertTestName(args, compiled.result.suggested_title.value_or(""), app_name);
  TAMSO_TRY(validateResourceName(name, "test"));
  // Checked before the test is created: an existing file found later would leave a remote test
  // with no local counterpart. A dry run passes through this check as well.
  const std::string local_path =
      TAMSO_TRY(sessionConvertLocalPath(project->TestsDir, name, opts.force));

  // The request's metadata, an open object in the service's record.
  base::json::Object metadata = {{"name", name}, {"platform", platform}, {"app_id", app_id}};
  if (!build_version.empty()) metadata["pinned_version"] = build_version;
  sessionConvertResult result;
  result.session_id = session_id;
  result.job_id = compiled.job_id;
  result.test_name = name;
  result.platform = platform;
  result.app_id = app_id;
  result.blocks_count = static_cast<int64_t>(blocks.size());
  // value_or copies here, which leaves compiled.result.warnings intact for the loop at the end.
  result.warnings = compiled.result.warnings.value_or(std::vector<std::string>{});
  result.dry_run = opts.dry_run;
  result.total_actions_compiled = compiled.result.total_actions_compiled.value_or(0);

  if (opts.dry_run) {
    if (json_mode) return printSessionConvertJSON(result);
    ui::PrintSuccess("Compiled {} block(s) from {} action(s)", result.blocks_count,
                     result.total_actions_compiled);
    ui::PrintInfo("Dry-run mode - no test created");
    ui::PrintInfo("Test Name: {}", name);
    ui::PrintInfo("Platform:  {}", platform);
    ui::PrintInfo("App:       {} ({})", app_name, app_id);
    return base::Ok();
  }
  if (!json_mode) ui::PrintInfo("Creating test '{}' ({})...", name, platform);
  // From here on the test exists on the service, and the remaining steps report their problems
  // without failing the command.
  const std::string test_id =
      TAMSO_TRY(createTestFromBlocks(ctx, families->tests, blocks, metadata));
  assignSessionTestTags(ctx, families->tags, test_id, opts.tags, json_mode);
  base::Status saved =
      saveSessionConvertedLocalTest(project->TestsDir, local_path, name, platform, app_name,
                                    build_version, test_id, opts.tags, blocks);
  // The warning joins the JSON result, so a caller reading that output learns why local_path is
  // absent.
  if (!saved.ok()) {
    std::string warning = fmt::format("Failed to save local YAML: {}", saved.error().text());
    result.warnings.push_back(warning);
    if (!json_mode) ui::PrintWarning("{}", warning);
  } else {
    result.local_path = local_path;
  }
  // The id is escaped because it stands in the query part of the address.
  const std::string url = fmt::format("{}/tests/execute?testUid={}", config::GetAppURL(root.dev),
                                      base::url::QueryEscape(test_id));
  result.test_id = test_id;
  result.test_url = url;
  if (json_mode) return printSessionConvertJSON(result);

  ui::PrintSuccess("Created test: {} (id: {})", name, test_id);
  if (saved.ok()) ui::PrintSuccess("Saved {}", local_path);
  // Loops over the compiler's own warnings and not result.warnings, which may also hold the save
  // warning already printed above.
  for (const auto& w : compiled.result.warnings.value_or(std::vector<std::string>{})) {
    ui::PrintWarning("{}", w);
  }
  // Reached only without JSON output, which returned earlier, so a scripted run does not open an
  // editor.
  openTestEditor(url, opts.no_open);
  return base::Ok();
}

}  // namespace tamso::cmd
