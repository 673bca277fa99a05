// A service that answers 200 and closes the connection half way through the
// body: every command fails on it, whether or not it reads that body, says
// that the request may or may not have taken effect, and never claims it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_files.h"
#include "support/fake_run_artifacts.h"
#include "support/run_tamso.h"
#include "support/stand_in_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Breaks off the service's answers and checks that command-line writes, a download, a listing and
// MCP tool calls report the failure instead of a success. Answers are cut in two ways: the
// connection closes inside the body, or the body arrives whole but holds half a gzip stream. The
// write tests script as many cut answers as they expect writes and compare that number with the
// request log, which would expose a repeated write. Tool calls share one session per profile:
// `ToolCalls` numbers them and `Answers` finds the replies by those numbers.
constexpr char kProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
// Stops at the opening parenthesis, so a match does not depend on the cause that follows it.
constexpr char kUnknownEffect[] =
    "the connection closed before the service's whole answer arrived, so the request may or may "
    "not have taken effect (";
// Shared by the file the fixture adds and the tool calls that edit and delete it, so those calls
// name a file that exists.
constexpr char kFileID[] = "f1000000-0000-4000-8000-000000000001";
// Read whole, this would report success. A command that claims success must have ignored the cut.
constexpr char kCutBody[] = R"({"id":"x","message":"done","status":"cancelled","success":true})";

Reply CutAnswer() {
  return Reply::Truncated(kCutBody, 6, 200, "application/json");
}

// The first half of `bytes` in gzip's format: an answer whose length is what
// was sent, whose stream stops half way.
std::string HalfGzip(const std::string& bytes) {
  std::string whole = harness::Gzip(bytes);
  // Integer division: 101 compressed bytes leave 50. The eight-byte trailer with checksum and
  // length lies in the lost half, so the stream cannot pass as finished.
  return whole.substr(0, whole.size() / 2);
}

Reply HalfGzipAnswer(const std::string& bytes, const std::string& type) {
  // Status and headers look like a normal success; the cut shows only when the body is
  // decompressed.
  return Reply::Text(HalfGzip(bytes), 200, type).WithHeader("Content-Encoding", "gzip");
}

// One protocol line.
std::string Message(const json& message) {
  // `dump` without an indent escapes line feeds inside strings, so a message cannot spread over
  // two lines.
  return message.dump() + "\n";
}

// The protocol's opening, then a call of each tool, numbered from 2.
std::string ToolCalls(const std::vector<std::pair<std::string, json>>& calls) {
  // The handshake comes first. `initialize` takes id 1 and gets an answer; the `initialized`
  // message has no id, so no answer is expected for it.
  std::string in = Message({{"jsonrpc", "2.0"},
                            {"id", 1},
                            {"method", "initialize"},
                            {"params",
                             {{"protocolVersion", "2025-06-18"},
                              {"capabilities", json::object()},
                              {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}}}}) +
                   Message({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  // Call number i, counted from zero, gets id i + 2. The check of the answers computes the same
  // id, so both have to change together.
  int id = 2;
  for (const auto& [tool, arguments] : calls) {
    in += Message({{"jsonrpc", "2.0"},
                   {"id", id++},
                   {"method", "tools/call"},
                   {"params", {{"name", tool}, {"arguments", arguments}}}});
  }
  return in;
}

// The answers on standard output by id.
std::map<int, json> Answers(const std::string& out) {
  std::map<int, json> by_id;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Parsing without exceptions matters because this also runs while the server is still writing:
    // a half-written last line is passed over and read on the next poll. Messages without an
    // integer id are passed over as well, and a repeated id keeps the last message.
    json message = json::parse(line, nullptr, false);
    if (!message.is_discarded() && message.contains("id") && message["id"].is_number_integer()) {
      by_id[message["id"].get<int>()] = message;
    }
  }
  return by_id;
}

class CutAnswersTest : public TamsoTest {
 protected:
  CutAnswersTest() : stand_in_(svc_), files_(svc_, stand_in_.org()) {
    // The project is the working directory, so names such as `writeup.md` and `ca.pem` in the
    // tests mean files in this tree.
    defaults_ = {.env = {{"TAMSO_API_KEY", stand_in_.org().api_key}}, .cwd = project_.root()};
    project_.Write("writeup.md", "Saw it work.\n");
    files_.Add({.id = kFileID, .filename = "ca.pem", .file_size = 3, .content = "pem"});
    // A whole, successful answer to a cancellation. The table of writes puts a cut one in front of
    // it with `Script`.
    svc_.On("DELETE", "/api/v1/apps/remote/{id}", Reply::Json({{"status", "cancelled"}}));
  }

  // Declared before `files_`, whose constructor needs the organisation; members are built in the
  // order of declaration, whatever the initialiser list says.
  StandInOrganisation stand_in_;
  FakeFiles files_;
  TempWorktree project_{kProject};
};

// A compressed answer whose length is what was sent but whose stream stops
// half way is cut: a download keeps the old file and leaves nothing beside
// it, and a read fails saying the whole answer did not arrive, not blaming
// what the answer holds.
TEST_F(CutAnswersTest, ACompressedAnswerWhoseStreamStopsHalfWayIsCut) {
  std::string big;
  // `<<` binds tighter than `<`, so this fills up to 2,097,152 bytes. That takes about 203,000
  // lines, and `i * 7919` ends near 1.6 billion, still within a 32-bit int. Beyond roughly 2.8
  // million bytes the product would overflow.
  for (int i = 0; big.size() < 2u << 20; ++i)
    big += std::to_string(i * 7919) + "\n";
  // The target already exists with other content, so a download that wrote straight into it would
  // be noticed.
  project_.Write("ca.pem", "old content");
  svc_.On("GET", "/storage/{key...}", HalfGzipAnswer(big, "application/octet-stream"));
  RunResult download = run({"file", "download", "ca.pem", "ca.pem"});
  EXPECT_EQ(download.exit_code, 1) << download.Describe();
  EXPECT_THAT(download.err, HasSubstr("the answer's gzip stream ended before its end"));
  EXPECT_THAT(download.err, Not(HasSubstr("✓ Downloaded")));
  EXPECT_EQ(project_.Read("ca.pem"), "old content");
  // Looks for leftover partial downloads in the directory of the target.
  for (const auto& entry : std::filesystem::directory_iterator(project_.root())) {
    EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr(".tamso-download-")));
  }

  json tags = json::array();
  for (int i = 0; i < 2000; ++i)
    tags.push_back({{"id", "t" + std::to_string(i)}, {"name", "tag " + std::to_string(i)}});
  svc_.On("GET", "/api/v1/tests/tags", HalfGzipAnswer(tags.dump(), "application/json"));
  RunResult read = run({"tag", "list"});
  EXPECT_EQ(read.exit_code, 1) << read.Describe();
  EXPECT_THAT(read.err, HasSubstr("the connection closed before the service's whole answer "
                                  "arrived"));
  EXPECT_THAT(read.err, HasSubstr("gzip stream ended before its end"));
  // The decoder's complaint about half a document would blame the content, whereas the cause is
  // the transfer.
  EXPECT_THAT(read.err, Not(HasSubstr("unexpected end of JSON input")));
}

TEST_F(CutAnswersTest, EveryWriteFailsOnAnAnswerCutShort) {
  struct Row {
    std::vector<std::string> args;
    std::string method;
    std::string route;
    std::string claimed;  // what the command says when the write is done
  };
  // The table needs the real id, since `app delete` is given an id while other rows go by name.
  const std::string app_id = stand_in_.org().app_id;
  const std::vector<Row> rows = {
      {{"build", "cancel", "job-1"},
       "DELETE",
       "/api/v1/apps/remote/{id}",
       "cancellation requested"},
      {{"--json", "build", "cancel", "job-1"},
       "DELETE",
       "/api/v1/apps/remote/{id}",
       "\"cancelled\""},
      {{"proof", "comment", "writeup.md"},
       "PUT",
       "/api/v1/scm/proof-runs/comment",
       "Write-up published"},
      {{"tag", "create", "nightly"}, "POST", "/api/v1/tests/tags", "Tag created"},
      {{"tag", "delete", "payments", "--force"}, "DELETE", "/api/v1/tests/tags/{id}", "deleted"},
      {{"script", "delete", "seed_cart", "--force"},
       "DELETE",
       "/api/v1/tests/scripts/{id}",
       "deleted"},
      {{"global", "var", "delete", "BASE_URL"},
       "DELETE",
       "/api/v1/variables/global/{id}",
       "deleted"},
      {{"file", "delete", "ca.pem", "--force"}, "DELETE", "/api/v1/files/{id}", "deleted"},
      {{"app", "create", "--name", "Cut", "--platform", "ios"}, "POST", "/api/v1/apps/", "created"},
      {{"app", "delete", app_id, "--force"}, "DELETE", "/api/v1/apps/{id}", "deleted"},
      {{"test", "delete", "Login", "--remote-only", "--force"},
       "DELETE",
       "/api/v1/tests/delete/{id}",
       "deleted"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    // Empties the log so that the count below covers this row alone.
    svc_.ClearLog();
    // Only the write is cut. Requests a command makes beforehand, for instance to turn a name into
    // an id, keep their whole answers.
    svc_.Script(row.method, row.route, {CutAnswer()});
    RunResult r = run(row.args);
    // Exactly one: the write was sent, and it was not repeated although its effect is unknown.
    EXPECT_EQ(svc_.Count(row.method, row.route), 1u) << svc_.Describe();
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(kUnknownEffect)) << r.Describe();
    EXPECT_THAT(r.err, Not(HasSubstr("✓"))) << r.Describe();
    // Both streams are searched, because the `--json` row would make its claim on standard output.
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(row.claimed))) << r.Describe();
    EXPECT_THAT(r.err, Not(HasSubstr("failed to parse"))) << r.Describe();
  }
}

// The MCP tools, flat and as the composite tools' actions: each call that
// writes is answered, and the answer says the write may not have happened.
TEST_F(CutAnswersTest, EveryToolFailsOnAnAnswerCutShort) {
  struct Row {
    std::string tool;
    json arguments;
    std::string method;
    std::string route;
  };
  const std::string app_id = stand_in_.org().app_id;
  const std::string login = stand_in_.org().login_test_id;
  const std::string checkout = stand_in_.org().checkout_test_id;
  // Setting and clearing a location use the same route, so a run that has both calls sends two
  // writes there.
  const std::string locations = "/api/v1/workflows/update_location_config/{id}";
  const std::string builds = "/api/v1/workflows/update_build_config/{id}";
  const std::string members = "/api/v1/workflows/update_tests/{id}";
  const std::vector<Row> flat = {
      {"delete_file", {{"file_id", kFileID}}, "DELETE", "/api/v1/files/{id}"},
      {"edit_file", {{"file_id", kFileID}, {"description", "Root"}}, "PUT", "/api/v1/files/{id}"},
      {"delete_script",
       {{"script_id", "e9000000-0000-4000-8000-000000000101"}},
       "DELETE",
       "/api/v1/tests/scripts/{id}"},
      {"delete_variable",
       {{"test_name_or_id", login}, {"name", "user"}},
       "DELETE",
       "/api/v1/variables/custom/delete"},
      {"delete_all_variables",
       {{"test_name_or_id", checkout}},
       "DELETE",
       "/api/v1/variables/custom/delete_all"},
      {"create_tag", {{"name", "nightly"}}, "POST", "/api/v1/tests/tags"},
      {"delete_tag", {{"tag_name_or_id", "payments"}}, "DELETE", "/api/v1/tests/tags/{id}"},
      {"delete_app", {{"app_id", app_id}}, "DELETE", "/api/v1/apps/{id}"},
      {"set_workflow_location",
       {{"workflow_name_or_id", "Smoke"}, {"latitude", 52.5}, {"longitude", 13.4}},
       "PUT",
       locations},
      {"clear_workflow_location", {{"workflow_name_or_id", "Smoke"}}, "PUT", locations},
      {"clear_workflow_app", {{"workflow_name_or_id", "Smoke"}}, "PUT", builds},
      {"remove_tests_from_workflow",
       {{"workflow_name_or_id", "Smoke"}, {"test_names_or_ids", {checkout}}},
       "PUT",
       members},
  };
  // The composite tool and action of each flat tool that has one.
  const std::map<std::string, std::pair<std::string, std::string>> twins = {
      {"delete_file", {"manage_files", "delete"}},
      {"edit_file", {"manage_files", "edit"}},
      {"delete_script", {"manage_scripts", "delete"}},
      {"delete_variable", {"manage_variables", "delete_var"}},
      {"delete_all_variables", {"manage_variables", "delete_all_vars"}},
      {"create_tag", {"manage_tags", "create"}},
      {"delete_tag", {"manage_tags", "delete"}},
      {"delete_app", {"manage_builds", "delete_app"}},
      {"set_workflow_location", {"manage_workflows", "set_location"}},
      {"remove_tests_from_workflow", {"manage_workflows", "remove_tests"}},
  };
  // `calls` and `rows` run in parallel: entry i of one belongs to entry i of the other. The rows
  // are pointers into `flat`, which has to outlive this and must not be resized.
  struct Serve {
    std::string profile;  // flat when empty
    std::vector<std::pair<std::string, json>> calls;
    std::vector<const Row*> rows;
  };
  Serve flat_serve{.profile = ""};
  Serve composite_serve{.profile = "full"};
  for (const Row& row : flat) {
    flat_serve.calls.emplace_back(row.tool, row.arguments);
    flat_serve.rows.push_back(&row);
    // `clear_workflow_location` and `clear_workflow_app` have no entry in `twins`, so the flat run
    // makes 12 calls and the composite run 10.
    if (auto twin = twins.find(row.tool); twin != twins.end()) {
      // A composite tool takes the flat tool's arguments unchanged, nested under `params` beside
      // the action.
      composite_serve.calls.emplace_back(
          twin->second.first, json{{"action", twin->second.second}, {"params", row.arguments}});
      composite_serve.rows.push_back(&row);
    }
  }
  for (Serve* serve : {&flat_serve, &composite_serve}) {
    SCOPED_TRACE(serve->profile.empty() ? "flat" : serve->profile);
    // Every write is cut, whichever call reaches its route first.
    svc_.ClearLog();
    // Counts the writes per route. The location route gets 2 in the flat run, and 1 in the
    // composite run, where clearing has no twin.
    std::map<std::pair<std::string, std::string>, size_t> writes;
    for (const Row* row : serve->rows)
      ++writes[{row->method, row->route}];
    // One cut answer per expected write. With fewer, a later call to a shared route would run out
    // of cut answers.
    for (const auto& [route, count] : writes)
      svc_.Script(route.first, route.second, std::vector<Reply>(count, CutAnswer()));

    std::vector<std::string> args = {"mcp", "serve"};
    if (!serve->profile.empty()) args.insert(args.end(), {"--profile", serve->profile});
    // The input stays open until every call is answered: its end would
    // cancel the calls still running.
    PipeSession session(TamsoBinary(),
                        runOptions(args, {.env = {{"TAMSO_PROJECT_DIR", project_.root()}}}));
    session.Send(ToolCalls(serve->calls));
    // The extra one is the answer to `initialize`: 12 flat calls make 13 answers, with ids 1 to
    // 13.
    EXPECT_TRUE(WaitFor([&] { return Answers(session.Out()).size() == serve->calls.size() + 1; },
                        "every call answered"))
        << session.Out() << session.Err();
    // Ends the session. Only now may the input close, and the server is expected to leave with
    // exit code 0 although its calls failed.
    session.CloseInput();
    RunResult r = session.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    // Read again from the complete output, now that the process has ended.
    std::map<int, json> by_id = Answers(r.out);
    for (size_t i = 0; i < serve->calls.size(); ++i) {
      const std::string& tool = serve->calls[i].first;
      SCOPED_TRACE(tool + " " + serve->calls[i].second.dump());
      const int id = static_cast<int>(i) + 2;
      // Must stop the test here: `by_id[id]` below would insert an empty entry for a missing id.
      ASSERT_TRUE(by_id.count(id)) << r.Describe();
      const json result = by_id[id].value("result", json::object());
      const json& content = result.value("structuredContent", json::object());
      // The record is either the structured content itself or one level down under `result`, so
      // both shapes are accepted.
      const json& record = content.contains("result") ? content["result"] : content;
      // Either mark of failure will do: `isError` on the result, or `success` false in the record.
      // A missing `success` counts as true, so an answer with neither mark fails the test.
      EXPECT_TRUE(result.value("isError", false) || record.value("success", true) == false)
          << by_id[id].dump();
      // Searching the serialised result works because the sentence has no character that JSON
      // would escape.
      EXPECT_THAT(result.dump(), HasSubstr(kUnknownEffect)) << result.dump();
    }
    for (const auto& [route, count] : writes) {
      // Equality works both ways: fewer would mean that a call never reached its write, more that
      // a write was repeated.
      EXPECT_EQ(svc_.Count(route.first, route.second), count)
          << route.first << " " << route.second << "\n"
          << svc_.Describe();
    }
  }
}

}  // namespace
}  // namespace tamso::harness
