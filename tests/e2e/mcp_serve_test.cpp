// `mcp serve` through the real binary: the profile check, construction
// failures, the protocol over a pipe, and the stop by end of input or signal.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "mcp_serve_command.h"
#include "platform/proc/proc.h"
#include "support/fake_browser.h"
#include "support/fake_service.h"
#include "support/mcp_lines.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/temp_dirs.h"
#include "support/text_search.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

// The project file that the fixture's worktree is made with. It is why the dev profile below can
// report the project as initialized while the sign-in is still missing.
constexpr char kConfig[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

// Takes id 1 for the handshake, so callers number their own requests from 2. The notification
// carries no id and gets no answer.
std::string initialize() {
  return McpRequestLine(1, "initialize",
                        {{"protocolVersion", "2025-06-18"},
                         {"capabilities", nlohmann::json::object()},
                         {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}}) +
         nlohmann::json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}.dump() + "\n";
}

// The answers on standard output by id; every line must be one JSON message.
std::map<int, nlohmann::json> answers(const std::string& out) {
  // Keyed by id because answers may come in another order than the requests. A second answer with
  // the same id replaces the first.
  std::map<int, nlohmann::json> by_id;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // The last argument turns exceptions off: a bad line gives a discarded value, which fails the
    // test here while the remaining lines are still read.
    nlohmann::json msg = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(msg.is_discarded()) << "not a protocol line: " << line;
    if (msg.is_discarded()) continue;
    // Notifications and answers whose id is null or a string are left out; the type check also
    // keeps get<int>() from throwing on them.
    if (msg.contains("id") && msg["id"].is_number_integer()) by_id[msg["id"].get<int>()] = msg;
  }
  return by_id;
}

// Shares one fake service and one project directory among the servers that a test starts. The
// tests differ in how they drive the binary: RunTamso gives it the whole input and looks at the
// finished run, while McpServeCommand starts a process that the test talks to, signals or gives
// its own descriptors.
class MCPServe : public ::testing::Test {
 protected:
  RunOptions Options(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    // emplace adds a variable only where the caller gave none, so a test can pass its own key. A
    // test that wants no key at all has to erase it from the returned options.
    env.emplace("TAMSO_API_KEY", "key-1");
    env.emplace("TAMSO_PROJECT_DIR", wt_.root());
    return {.args = std::move(args), .env = std::move(env), .service = &svc_};
  }
  FakeService svc_;
  TempWorktree wt_{kConfig};
};

TEST_F(MCPServe, AnUnknownProfileEndsWithStatusOne) {
  // "CORE" pins that names are matched with their case, and "flat" that the mode served without
  // --profile has no name to ask for.
  for (const char* profile : {"Dev", "flat", "CORE"}) {
    RunResult r = RunTamso(Options({"mcp", "serve", "--profile", profile}));
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_NE(r.err.find(std::string("Unknown profile \"") + profile +
                         "\"; valid values: dev, core, full"),
              std::string::npos)
        << r.Describe();
    EXPECT_EQ(r.out, "") << "no protocol without a server";
  }
}

// A stored sign-in whose token expired stops the server with that reason and
// the command that renews it, in every profile but dev.
TEST_F(MCPServe, AnExpiredSignInIsSaidAsExpired) {
  TempDir home("mcp-expired-home-");
  home.Write(".tamso/credentials.json",
             R"({"access_token": "old-token", "auth_method": "browser",)"
             R"( "expires_at": "2020-01-01T00:00:00Z"})",
             0600);
  for (const char* profile : {"core", "full"}) {
    RunOptions options = Options({"mcp", "serve", "--profile", profile});
    // Options put a key in; it has to go so that the stored sign-in is the only credential.
    options.env.erase("TAMSO_API_KEY");
    options.home = home.path();
    // With empty input, a server that started after all would meet the end of its input instead of
    // waiting for requests.
    options.stdin_data = "";
    RunResult r = RunTamso(options);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_NE(r.err.find("the sign-in has expired: run 'tamso auth login' to sign in again"),
              std::string::npos)
        << profile << r.Describe();
    // An expired sign-in must not be reported as a missing one, which has a message of its own in
    // the next test.
    EXPECT_EQ(r.err.find("not authenticated"), std::string::npos) << r.Describe();
  }
}

TEST_F(MCPServe, MissingCredentialsStopAllButTheDevProfile) {
  RunOptions core = Options({"mcp", "serve", "--profile", "core"});
  core.env.erase("TAMSO_API_KEY");
  core.stdin_data = "";
  RunResult r = RunTamso(core);
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_NE(r.err.find("Failed to create MCP server: not authenticated: set TAMSO_API_KEY or run "
                       "'tamso auth login'"),
            std::string::npos)
      << r.Describe();

  // The dev profile has to start without credentials, because its setup_status is what tells the
  // client how to get them.
  RunOptions dev = Options({"mcp", "serve", "--profile", "dev"});
  dev.env.erase("TAMSO_API_KEY");
  dev.stdin_data = initialize() + McpRequestLine(2, "tools/call",
                                                 {{"name", "setup_status"},
                                                  {"arguments", nlohmann::json::object()}});
  r = RunTamso(dev);
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  auto by_id = answers(r.out);
  ASSERT_TRUE(by_id.count(2)) << r.Describe();
  const nlohmann::json& status = by_id[2]["result"]["structuredContent"];
  EXPECT_EQ(status["ready"], false) << by_id[2].dump();
  EXPECT_EQ(status["auth_state"], "auth_required");
  EXPECT_EQ(status["project_state"], "initialized");
  EXPECT_EQ(status["remediation"]["command"], "tamso auth login");
}

TEST_F(MCPServe, AnswersOverAPipeAndExitsCleanlyAtEndOfInput) {
  struct Case {
    std::string profile;
    size_t tools;
  };
  // The tool counts are exact, so adding a tool to a profile or taking one away means changing the
  // number here. The empty profile stands for a run without the flag, which serves the flat list
  // of 104.
  for (const Case& c : {Case{"dev", 11}, Case{"core", 48}, Case{"full", 57}, Case{"", 104}}) {
    std::vector<std::string> args = {"mcp", "serve"};
    if (!c.profile.empty()) args.insert(args.end(), {"--profile", c.profile});
    RunOptions o = Options(args);
    // The requests use ids 1 to 5 and are all in the input before it ends. The retries value of 6
    // is just above the allowed 1 to 5, so run_test is refused for its argument.
    o.stdin_data =
        initialize() + McpRequestLine(2, "tools/list") +
        McpRequestLine(3, "resources/read", {{"uri", "ui://tamso/authorize.html"}}) +
        McpRequestLine(4, "tools/call",
                       {{"name", "setup_status"}, {"arguments", nlohmann::json::object()}}) +
        McpRequestLine(
            5, "tools/call",
            {{"name", "run_test"}, {"arguments", {{"test_name", "Login"}, {"retries", 6}}}});
    RunResult r = RunTamso(o);
    EXPECT_EQ(r.exit_code, 0) << c.profile << r.Describe();
    // Standard error must stay empty in a good run, not merely free of errors.
    EXPECT_EQ(r.err, "") << c.profile;
    auto by_id = answers(r.out);
    ASSERT_TRUE(by_id.count(1)) << r.Describe();
    EXPECT_EQ(by_id[1]["result"]["serverInfo"]["name"], "tamso");
    std::string instructions = by_id[1]["result"].value("instructions", "");
    // Compares two truth values, so it checks both directions: dev must have the phrase and every
    // other profile must lack it.
    EXPECT_EQ(instructions.find("start_dev_loop first") != std::string::npos, c.profile == "dev")
        << c.profile;
    ASSERT_TRUE(by_id.count(2));
    EXPECT_EQ(by_id[2]["result"]["tools"].size(), c.tools) << c.profile;
    ASSERT_TRUE(by_id.count(3));
    const nlohmann::json& contents = by_id[3]["result"]["contents"];
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[0]["mimeType"], "text/html;profile=mcp-app");
    EXPECT_NE(contents[0]["text"].get<std::string>().find("event.source !== window.parent"),
              std::string::npos);
    ASSERT_TRUE(by_id.count(4));
    // A tool that a mode does not have gives a protocol error at the top of the answer, not a
    // result.
    if (c.profile.empty()) {
      EXPECT_TRUE(by_id[4].contains("error")) << "flat mode has no setup_status";
    } else {
      EXPECT_EQ(by_id[4]["result"]["structuredContent"]["ready"], true) << by_id[4].dump();
      EXPECT_EQ(by_id[4]["result"]["structuredContent"]["project_directory"], wt_.root());
    }
    ASSERT_TRUE(by_id.count(5));
    // Only the flat mode's answer is compared in full; for the profiles it is enough that the
    // request was answered.
    if (c.profile.empty()) {
      // The refusal is an ordinary result: isError is unset or false, and the failure shows in
      // success and error_message.
      EXPECT_FALSE(by_id[5]["result"].value("isError", false)) << by_id[5].dump();
      EXPECT_EQ(by_id[5]["result"]["structuredContent"],
                nlohmann::json({{"success", false},
                                {"task_id", ""},
                                {"test_id", ""},
                                {"test_name", ""},
                                {"status", ""},
                                {"duration", ""},
                                {"report_url", ""},
                                {"error_message", "retries must be between 1 and 5"}}))
          << by_id[5].dump();
    }
  }
}

TEST_F(MCPServe, ASignalRunsTheShutdownAndEndsCleanly) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    TempDir home("tamso-mcp-home-");
    // The server's arguments come from the last parameter; Options({}) only serves for the
    // environment.
    auto started = platform::proc::Process::Start(
        McpServeCommand(Options({}), home.path(), /*bin_dir=*/"", {"--profile", "core"}));
    ASSERT_TRUE(started.ok()) << started.error().text();
    platform::proc::Process& p = *started;
    ASSERT_TRUE(p.WriteStdin(initialize()).ok());
    auto [ctx, cancel] = base::WithTimeout(base::Background(), WaitDeadline());
    // Waiting for the first answer makes sure that the server is up and serving before the signal
    // is sent. A signal during start-up would test something else.
    auto line = p.ReadLine(ctx, platform::proc::Process::Stream::kStdout);
    ASSERT_TRUE(line.ok() && *line) << "no answer to initialize";
    ASSERT_TRUE(p.Kill(sig).ok());
    // The test has not closed the input, so the exit is owed to the signal and not to end of
    // input. The wait shares its deadline with the read above.
    auto exit = p.Wait(ctx);
    cancel();
    ASSERT_TRUE(exit.ok()) << "still running after signal " << sig;
    EXPECT_FALSE(exit->signaled) << "signal " << sig << " took its default action";
    EXPECT_EQ(exit->exit_code, 0) << "signal " << sig << ": " << p.stderr_text();
  }
}

TEST_F(MCPServe, AClosedOutputEndsServingBeforeTheBufferedRequests) {
  // Requests, far more than one read takes in, each answered with the
  // legacy mode's long tool list.
  TempDir dir("tamso-mcp-output-");
  const std::string input_path = dir.path() + "/requests.jsonl";
  off_t input_size = 0;
  {
    // The block ends before any server starts, which closes the stream and so writes out what it
    // still buffers.
    std::string input = initialize();
    // Ids 2 to 30001, which makes 30000 requests after the handshake.
    for (int id = 2; id < 30002; ++id)
      input += McpRequestLine(id, "tools/list");
    input_size = static_cast<off_t>(input.size());
    std::ofstream file(input_path, std::ios::binary);
    file << input;
  }
  // Serves the requests with standard output on `out` (closed here once the
  // server has it); the time until it ended, its exit status, its errors and
  // how far it read its input (the offset it shares with a copy kept here).
  struct Served {
    std::chrono::steady_clock::duration took{};
    int exit_code = -1;
    std::string err;
    off_t consumed = -1;
  };
  // Gives nullopt when a descriptor could not be opened, the server did not start, or it was still
  // running at the deadline. Callers report each of these as a failed assertion.
  auto serve = [&](int out) -> std::optional<Served> {
    TempDir home("tamso-mcp-home-");
    platform::proc::Command cmd = McpServeCommand(Options({}), home.path());
    int in = ::open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0 || out < 0) return std::nullopt;
    // A duplicated descriptor shares its file offset with the original, and the server's standard
    // input shares it too. Reads by the server therefore move this copy, and close-on-exec keeps
    // the copy itself out of the server.
    int offset_probe = ::fcntl(in, F_DUPFD_CLOEXEC, 0);
    cmd.stdin_from = platform::proc::Input::FromFd(in);
    cmd.stdout_to = platform::proc::Output::ToFd(out);
    auto begun = std::chrono::steady_clock::now();
    auto started = platform::proc::Process::Start(cmd);
    ::close(in);
    ::close(out);
    if (!started.ok()) return std::nullopt;
    // Three times the usual deadline, since the first run really answers all 30000 requests.
    auto [ctx, cancel] = base::WithTimeout(base::Background(), 3 * WaitDeadline());
    auto exit = started->Wait(ctx);
    cancel();
    // Seeking by 0 from the current position reports the offset without moving it.
    off_t consumed = ::lseek(offset_probe, 0, SEEK_CUR);
    ::close(offset_probe);
    if (!exit.ok()) return std::nullopt;
    return Served{std::chrono::steady_clock::now() - begun, exit->exit_code, started->stderr_text(),
                  consumed};
  };

  // The comparison run: /dev/null takes every answer, so the server must read its input to the
  // last byte. This shows that a short read in the cases below comes from the output.
  std::optional<Served> all = serve(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(all.has_value()) << "serving every request did not end";
  ASSERT_EQ(all->exit_code, 0) << all->err;
  ASSERT_EQ(all->consumed, input_size);

  // Each output is opened by a function, just before its own run, because serve closes the
  // descriptor it is given. Writes to the pipe fail for want of a reader, and writes to /dev/full
  // fail as on a full disk.
  struct Case {
    const char* name;
    std::function<int()> open_output;
  } cases[] = {
      {"a pipe whose reader has gone",
       [] {
         int ends[2];
         if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
         ::close(ends[0]);
         return ends[1];
       }},
      {"/dev/full", [] { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Served> closed = serve(c.open_output());
    ASSERT_TRUE(closed.has_value()) << "still serving after its output closed";
    // A process killed by SIGPIPE would not exit with status 1, so the server has to survive the
    // failed write and report it.
    EXPECT_EQ(closed->exit_code, 1) << closed->err;
    EXPECT_NE(closed->err.find("writing to the client: the output is closed"), std::string::npos)
        << closed->err;
    // It ends at the first failed answer and reads no further: most of the
    // input is never read.
    EXPECT_LT(closed->consumed * 4, input_size)
        << closed->consumed << " of " << input_size << " bytes read; serving every request took "
        << std::chrono::duration_cast<std::chrono::milliseconds>(all->took).count() << " ms, this "
        << std::chrono::duration_cast<std::chrono::milliseconds>(closed->took).count() << " ms";
  }
}

// Calls in flight together in one server share its process: each must still
// get the answer it gets alone and open only its own address.
TEST_F(MCPServe, CallsInFlightTogetherAnswerAsTheyDoAlone) {
  SampleOrganisation org = ServeSampleOrganisation(svc_);
  const std::string template_id = "00000000-0000-4000-8000-00000000ffff";
  struct Kind {
    std::string tool;
    nlohmann::json args;
  };
  // The order matters: the checks on alone[0] and alone[1] below rely on it.
  const std::vector<Kind> kinds = {
      {"open_test_editor", {{"test_name_or_id", template_id}}},
      {"list_remote_tests", nlohmann::json::object()},
      {"run_test", {{"test_name", "Login"}, {"retries", 6}}},
  };
  auto call = [](int id, const Kind& k) {
    return McpRequestLine(id, "tools/call", {{"name", k.tool}, {"arguments", k.args}});
  };
  // Serves the calls, all sent at once, and ends the input once every one of
  // them is answered (the end of input cancels calls still running).
  struct Served {
    std::map<int, nlohmann::json> by_id;
    int exit_code = -1;
    std::string err;
  };
  auto run = [&](const std::string& calls, size_t count, const FakeBrowser& browser) {
    TempDir home("tamso-mcp-home-");
    Served served;
    // The sample organisation's key takes the place of the default one, and the fake browser's
    // directory comes first on PATH so that opened addresses are recorded there.
    auto started = platform::proc::Process::Start(McpServeCommand(
        Options({}, {{"TAMSO_API_KEY", org.api_key}}), home.path(), browser.bin_dir()));
    EXPECT_TRUE(started.ok()) << started.error().text();
    if (!started.ok()) return served;
    platform::proc::Process& p = *started;
    EXPECT_TRUE(p.WriteStdin(initialize() + calls).ok());
    auto [ctx, cancel] = base::WithTimeout(base::Background(), WaitDeadline());
    std::string out;
    // For 36 calls this reads until 37 different ids have been answered.
    while (answers(out).size() < count + 1) {  // the calls and initialize
      auto line = p.ReadLine(ctx, platform::proc::Process::Stream::kStdout);
      // At the deadline or the end of output the loop gives up, and the caller then finds the
      // missing ids.
      if (!line.ok() || !*line) break;
      out += **line + "\n";
    }
    p.CloseStdin();
    auto exit = p.Wait(ctx);
    cancel();
    served.by_id = answers(out);
    // Stays -1 if the server did not end in time, which fails the caller's check for 0.
    if (exit.ok()) served.exit_code = exit->exit_code;
    served.err = p.stderr_text();
    return served;
  };
  auto editor_url = [&](const std::string& test_id) {
    return svc_.url() + "/tests/execute?testUid=" + test_id;
  };

  // Each kind of call alone in a server of its own.
  std::vector<nlohmann::json> alone;
  for (const Kind& k : kinds) {
    // A browser for each run keeps these openings out of the count for the shared server.
    FakeBrowser browser;
    Served r = run(call(2, k), 1, browser);
    ASSERT_EQ(r.exit_code, 0) << k.tool << r.err;
    auto& by_id = r.by_id;
    ASSERT_TRUE(by_id.count(2)) << k.tool << r.err;
    // Without this check, a call that fails in both runs would compare equal and prove nothing.
    ASSERT_FALSE(by_id[2].contains("error")) << by_id[2].dump();
    alone.push_back(by_id[2]["result"]);
  }
  ASSERT_EQ(alone[0]["structuredContent"]["editor_url"], editor_url(template_id));
  ASSERT_NE(alone[1]["structuredContent"].dump().find(org.login_test_id), std::string::npos)
      << alone[1].dump();

  // The same calls many times over in one server, all sent at once; each
  // editor call names a test of its own.
  constexpr int kRounds = 12;
  std::string calls;
  std::map<int, std::pair<size_t, std::string>> sent;  // id: kind, test id
  std::multiset<std::string> want_opened;
  int id = 2;
  for (int round = 0; round < kRounds; ++round) {
    // The id goes up with each call, not each round: 12 rounds of 3 kinds take ids 2 to 37. Id 23,
    // for example, is the editor call of round 7.
    for (size_t k = 0; k < kinds.size(); ++k, ++id) {
      // A copy, because the editor call's arguments are changed for this round only.
      Kind kind = kinds[k];
      std::string test_id = template_id;
      if (kind.tool == "open_test_editor") {
        // Padding to 12 digits keeps the shape of the id: round 7 ends in 000000000007.
        test_id = fmt::format("00000000-0000-4000-8000-{:012d}", round);
        kind.args["test_name_or_id"] = test_id;
        want_opened.insert(editor_url(test_id));
      }
      sent[id] = {k, test_id};
      calls += call(id, kind);
    }
  }
  FakeBrowser browser;
  Served r = run(calls, sent.size(), browser);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto& by_id = r.by_id;
  for (const auto& [call_id, what] : sent) {
    const auto& [kind, test_id] = what;
    SCOPED_TRACE(kinds[kind].tool + " #" + std::to_string(call_id));
    ASSERT_TRUE(by_id.count(call_id)) << r.err;
    // Replacing in the serialized text reaches every field that mentions the id, the editor
    // address included. For the other kinds test_id is still template_id, so nothing changes.
    const std::string want = harness::ReplaceAll(alone[kind].dump(), template_id, test_id);
    EXPECT_EQ(by_id[call_id]["result"], nlohmann::json::parse(want));
  }
  // Waits for at least the wanted number, so that surplus openings reach the exact comparison
  // below instead of ending in a time-out.
  ASSERT_TRUE(WaitFor([&] { return browser.Opened().size() >= want_opened.size(); },
                      "every editor address opened"));
  std::vector<std::string> opened = browser.Opened();
  // Calls running together may open their addresses in any order, so order is ignored. Repeats
  // still count: one address opened twice in place of another fails.
  EXPECT_EQ(std::multiset<std::string>(opened.begin(), opened.end()), want_opened);
}

}  // namespace
}  // namespace tamso::harness
