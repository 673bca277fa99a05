// The baseline screenshot of `start_dev_loop` in `mcp serve --profile dev`
// through the real MCP SDK client: the dev loop is a fake TAMSO_BINARY that
// reports a session of the stand-in, whose fake worker serves the screen.
// Every structured result is validated against the tool's output schema.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/encoding.h"
#include "mcp_device_fixture.h"
#include "support/tree_paths.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;

// A test goes in a fixed order: the session and the worker's screen, then FakeLoop, then Calls,
// then the checks. FakeLoop must come before Calls, because the server started there runs the
// script it writes. Each FakeLoop replaces the script, but the log is appended to, so ChildCalls
// returns the calls of several rounds in one test together.
class MCPDevLoopScreenshot : public MCPDeviceTools {
 protected:
  // Runs the calls in one `mcp serve --profile dev` whose dev loop is the
  // fake program; every call must answer and validate against its output
  // schema.
  json Calls(const std::vector<json>& calls) const {
    // TAMSO_BINARY is given twice with different values: the fake in the request's env, the real
    // program in the environment of the node process below. The two must not be merged, since the
    // server under test is the real program and just its dev loop is fake.
    json request = {{"args", {"mcp", "serve", "--profile", "dev"}},
                    {"calls", calls},
                    {"env", {{"TAMSO_BINARY", fake_}}}};
    RunResult r = RunProgram(
        "node",
        runOptions({harness::SourceDir() + "/tests/mcp/sdk/call_tools.mjs"},
                   {.env = {{"TAMSO_BINARY", TamsoBinary()}, {"TAMSO_PROJECT_DIR", repo_.root()}},
                    .stdin_data = request.dump()}));
    // gtest's ASSERT macros need a void function, so failures here are recorded and the method
    // goes on. The tests check the number of results before they index into them.
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    // With exceptions turned off, output that is not JSON parses to a discarded value, which fails
    // the is_object check and ends in an empty array.
    json out = json::parse(r.out, nullptr, false);
    if (!out.is_object()) {
      ADD_FAILURE() << r.Describe();
      return json::array();
    }
    json results = out["results"];
    EXPECT_EQ(results.size(), calls.size()) << r.Describe();
    for (const json& entry : results) {
      EXPECT_FALSE(entry.contains("error")) << entry.dump();
      EXPECT_EQ(entry.value("valid", false), true) << entry.dump();
    }
    return results;
  }

  // The fake program answers `dev --detach` with start and `dev status`
  // with status; it logs each call's arguments.
  void FakeLoop(const json& start, const json& status = json::object()) const {
    std::ofstream out(fake_);
    // The arguments are padded with a space on both sides, so a pattern matches a whole word
    // wherever it stands: "dev status --json" becomes " dev status --json " and takes the status
    // branch. The answers sit in single quotes, so an apostrophe inside the JSON would end the
    // string early.
    out << "#!/bin/sh\n"
        << "printf '%s\\n' \"$*\" >> '" << log_ << "'\n"
        << "case \" $* \" in\n"
        << "  *\" --detach \"*) echo '" << start.dump() << "' ;;\n"
        << "  *\" status \"*) echo '" << status.dump() << "' ;;\n"
        << "  *) echo 'unexpected call' >&2; exit 1 ;;\n"
        << "esac\n";
    out.close();
    ::chmod(fake_.c_str(), 0755);
  }

  // What the loop reports for a started session of the stand-in.
  static json Started(json extra = json::object()) {
    json r = {{"context", "default"},
              {"state", "running"},
              {"pid", 42},
              {"platform", "ios"},
              {"session_id", SessionID(1)},
              {"session_index", 0},
              {"viewer_url", "https://viewer.example/s/1"}};
    r.update(extra);
    return r;
  }

  // The session the loop reports, as the service lists and describes it.
  void OfferLoopSession() {
    // The id has to be the one Started reports, or the loop and the service would speak of
    // different sessions.
    OfferSession(1);
    devices_.SetDetail(SessionID(1), Reply::Json(ActiveItem(1)));
  }

  // One line per run of the fake program, oldest first, its arguments joined by spaces. If it was
  // not run there is no log and the list is empty.
  std::vector<std::string> ChildCalls() const {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }

  static json Content(const json& results) {
    if (results.empty()) return json::array();
    return results[0]["result"].value("content", json::array());
  }

  std::string fake_ = home_.path() + "/fake-tamso";
  std::string log_ = home_.path() + "/fake-tamso.log";
};

// The 3 by 5 picture has to come out unchanged in two places: as base64 in the tool's content and
// as raw bytes in the file named by image_path.
TEST_F(MCPDevLoopScreenshot, ALocalStartReturnsTheScreenAsImage) {
  OfferLoopSession();
  const std::string png = FakeWorker::RealPng(3, 5);
  worker_.SetScreenshot(png);
  FakeLoop(Started());
  json results = Calls({{{"name", "start_dev_loop"}, {"arguments", {{"platform", "ios"}}}}});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0]["result"].value("isError", false)) << results.dump();
  json content = Content(results);
  ASSERT_EQ(content.size(), 1u) << content.dump();
  EXPECT_EQ(content[0]["type"], "image");
  EXPECT_EQ(content[0]["mimeType"], "image/png");
  EXPECT_EQ(base::Base64Decode(content[0].value("data", "")), png);

  json out = Out(results, 0);
  EXPECT_EQ(out["success"], true) << out.dump();
  EXPECT_EQ(out["outcome"]["operation_status"], "completed");
  EXPECT_EQ(out["outcome"]["session_id"], SessionID(1));
  EXPECT_EQ(out["result"]["session_id"], SessionID(1));
  ASSERT_TRUE(out.contains("screenshot")) << out.dump();
  EXPECT_EQ(out["screenshot"]["success"], true);
  std::string path = out["screenshot"].value("image_path", "");
  EXPECT_THAT(path, HasSubstr("/.tamso/mcp/screenshots/session-"));
  std::ifstream saved(path, std::ios::binary);
  std::stringstream bytes;
  bytes << saved.rdbuf();
  EXPECT_EQ(bytes.str(), png);
  EXPECT_EQ(worker_.Count("screenshot"), 1u);
  // ElementsAre with one matcher also rules out a status poll after a local start.
  EXPECT_THAT(ChildCalls(), ::testing::ElementsAre(HasSubstr("dev --detach --json")));
}

// The loop has already started when the screen fails with a 500, so the tool still reports
// success, leaves out the screenshot field and answers with the JSON as text in place of the
// image.
TEST_F(MCPDevLoopScreenshot, AFailedCaptureLeavesTheStartSuccessful) {
  OfferLoopSession();
  worker_.Set("screenshot", Reply::Status(500));
  FakeLoop(Started());
  json results = Calls({{{"name", "start_dev_loop"}}});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0]["result"].value("isError", false)) << results.dump();
  json content = Content(results);
  ASSERT_EQ(content.size(), 1u) << content.dump();
  EXPECT_EQ(content[0]["type"], "text");
  json out = Out(results, 0);
  EXPECT_EQ(out["success"], true) << out.dump();
  EXPECT_FALSE(out.contains("screenshot")) << out.dump();
  EXPECT_EQ(json::parse(content[0].value("text", "")), out);
  // Just a lower bound, since a server error may be tried again.
  EXPECT_GE(worker_.Count("screenshot"), 1u);
}

TEST_F(MCPDevLoopScreenshot, WhenARemoteStartCaptures) {
  struct Case {
    std::string name;
    json arguments;
    json start_extra;
    bool captured;
  };
  // "remote" alone takes no screenshot. With seed_latest one is taken at once, because the start's
  // reply already shows either the installed seed or a fresh build applied.
  const std::vector<Case> cases = {
      {"remote without the latest build", {{"remote", true}}, json::object(), false},
      {"remote with the latest build installed",
       {{"remote", true}, {"seed_latest", true}},
       {{"installed_seed", true}, {"seeded_version", "1.4 (7)"}},
       true},
      {"remote with a fresh build applied",
       {{"remote", true}, {"seed_latest", true}},
       {{"build", {{"state", "success"}, {"fresh_build_applied", true}}}},
       true},
  };
  OfferLoopSession();
  worker_.SetScreenshot(FakeWorker::RealPng(2, 2));
  // The worker counts over the whole test, so the expected total runs 0, 1, 2 through the cases.
  size_t shots = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLoop(Started(c.start_extra));
    json results = Calls({{{"name", "start_dev_loop"}, {"arguments", c.arguments}}});
    ASSERT_EQ(results.size(), 1u);
    json out = Out(results, 0);
    EXPECT_EQ(out["success"], true) << out.dump();
    EXPECT_EQ(out.contains("screenshot"), c.captured) << out.dump();
    EXPECT_EQ(Content(results).at(0)["type"], c.captured ? "image" : "text");
    if (c.captured) ++shots;
    EXPECT_EQ(worker_.Count("screenshot"), shots);
  }
  // The loop is asked for nothing but the start when nothing has to be waited for.
  for (const std::string& call : ChildCalls())
    EXPECT_THAT(call, HasSubstr("--detach"));
}

// The start's reply has no installed_seed yet, so the tool has to ask for the status before it
// takes the screen. The installed seed ends the wait, not the build, which the status still calls
// "building".
TEST_F(MCPDevLoopScreenshot, ARemoteStartWaitsForTheLatestBuildBeforeItsScreenshot) {
  OfferLoopSession();
  worker_.SetScreenshot(FakeWorker::RealPng(2, 2));
  json status = {{"running", true},
                 {"context", "default"},
                 {"state", "running"},
                 {"installed_seed", true},
                 {"seeded_version", "1.4 (7)"},
                 {"build", {{"state", "building"}, {"seeded_version", "1.4 (7)"}}}};
  FakeLoop(Started({{"build", {{"state", "building"}}}}), status);
  json results = Calls(
      {{{"name", "start_dev_loop"}, {"arguments", {{"remote", true}, {"seed_latest", true}}}}});
  ASSERT_EQ(results.size(), 1u);
  json out = Out(results, 0);
  EXPECT_EQ(out["success"], true) << out.dump();
  ASSERT_TRUE(out.contains("screenshot")) << out.dump();
  // The status the wait ended on is copied into the result.
  EXPECT_EQ(out["result"]["installed_seed"], true);
  EXPECT_EQ(out["result"]["seeded_version"], "1.4 (7)");
  EXPECT_EQ(out["result"]["build"]["state"], "building");
  EXPECT_EQ(worker_.Count("screenshot"), 1u);
  std::vector<std::string> calls = ChildCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_THAT(calls[1], HasSubstr("dev status --json"));
}

// The status never shows an installed seed, so the wait runs to its limit in real time and this
// test takes at least half a minute. Running out of time is no error: the start stays successful,
// without a picture.
TEST_F(MCPDevLoopScreenshot, ASeedNeverInstalledEndsTheWaitWithoutScreenshot) {
  OfferLoopSession();
  worker_.SetScreenshot(FakeWorker::RealPng(2, 2));
  FakeLoop(Started({{"build", {{"state", "building"}}}}),
           {{"running", true}, {"context", "default"}, {"build", {{"state", "building"}}}});
  // The span also holds the start of node and of the server, so it is compared from below alone.
  const auto began = std::chrono::steady_clock::now();
  json results = Calls(
      {{{"name", "start_dev_loop"}, {"arguments", {{"remote", true}, {"seed_latest", true}}}}});
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_EQ(results.size(), 1u);
  json out = Out(results, 0);
  EXPECT_EQ(out["success"], true) << out.dump();
  EXPECT_FALSE(out.contains("screenshot")) << out.dump();
  EXPECT_EQ(out["result"].contains("installed_seed"), false) << out.dump();
  EXPECT_EQ(worker_.Count("screenshot"), 0u);
  // The program's own wait is 30 seconds of polls every half second.
  EXPECT_GE(took, std::chrono::seconds(30));
  std::vector<std::string> calls = ChildCalls();
  // Thirty seconds at two polls a second make about 60 at best; the low bound of 10 leaves room
  // for the time each child process takes.
  EXPECT_GE(calls.size(), 10u);
  for (size_t i = 1; i < calls.size(); ++i)
    EXPECT_THAT(calls[i], HasSubstr("dev status"));
}

// The failed build shows in the missing screenshot and not in "success", which speaks of the
// start.
TEST_F(MCPDevLoopScreenshot, AFailedRemoteBuildEndsTheWaitAtOnce) {
  OfferLoopSession();
  worker_.SetScreenshot(FakeWorker::RealPng(2, 2));
  FakeLoop(Started({{"build", {{"state", "building"}}}}),
           {{"running", true}, {"context", "default"}, {"build", {{"state", "failed"}}}});
  json results = Calls(
      {{{"name", "start_dev_loop"}, {"arguments", {{"remote", true}, {"seed_latest", true}}}}});
  ASSERT_EQ(results.size(), 1u);
  json out = Out(results, 0);
  EXPECT_EQ(out["success"], true) << out.dump();
  EXPECT_FALSE(out.contains("screenshot")) << out.dump();
  EXPECT_EQ(worker_.Count("screenshot"), 0u);
  // The wait ended on its first poll: the start and one status, where a wait
  // that went on would poll every half second.
  EXPECT_EQ(ChildCalls().size(), 2u);
}

}  // namespace
}  // namespace tamso::harness
