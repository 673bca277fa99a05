// `device report` through the binary: the summary and JSON of a session's
// report, artifact addresses and downloads, and its flag checks.
#include <nlohmann/json.hpp>
#include <regex>

#include "device_fixture.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;

// Asks the program for a session's report, with the service's reply given word for word by Serve,
// and checks the summary, the JSON document, and the artifact addresses and downloads. Serving raw
// text matters, since the tests look at key order and at digits that a parsed document would not
// keep. A later Serve call replaces the earlier reply. Naming the session on the command line
// needs no started session; without a name the active one is used.
constexpr char kReport[] = "/api/v1/reports-v3/reports/by-session/{id}/context";
constexpr char kSession[] = "5e000000-0000-4000-8000-00000000000a";

class DeviceReportTest : public DeviceCommandTest {
 protected:
  void Serve(std::string body) {
    svc_.On("GET", kReport, Reply::Text(std::move(body), 200, "application/json"));
  }
};

TEST_F(DeviceReportTest, SummaryAndDocumentBySessionID) {
  // video_url is present but empty, and its row stays with nothing after the colon. A missing
  // status, as in the bare report further down, drops its row instead.
  Serve(
      R"({"session_status":"completed","id":"r-1","org_id":"o","platform":"ios",)"
      R"("device_model":"iPhone 16","total_steps":7,"video_url":"","report_url":"https://r/1","extra":1.50})");
  RunResult text = run({"device", "report", "-s", kSession});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  // Info lines of several lines are padded to one width.
  std::string err = std::regex_replace(text.err, std::regex(" +\n"), "\n");
  EXPECT_THAT(err, HasSubstr(std::string("Session Report: ") + kSession +
                             "\n  Status:   completed\n  Platform: ios\n  Device:   iPhone 16\n"
                             "  Steps:    7\n  Video:\n  Report:   https://r/1\n"));
  auto req = svc_.WaitForRequest("GET", kReport);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Param("id"), kSession);
  EXPECT_EQ(req->raw_query, "include_steps=true&include_actions=true&include_llm_calls=false");
  EXPECT_EQ(svc_.Count("GET", FakeDevices::kActive), 0u) << "no session table is needed";

  RunResult doc = run({"device", "report", "--session-id", kSession, "--json"});
  ASSERT_EQ(doc.exit_code, 0) << doc.Describe();
  // The first 34 characters show that the service's key order is kept, since sorting would put
  // device_model first.
  EXPECT_EQ(doc.out.substr(0, 34), "{\n  \"session_status\": \"completed\",") << doc.out;
  EXPECT_THAT(doc.out, HasSubstr("\"extra\": 1.50\n"));

  Serve(R"({"id":"r-1","org_id":"o"})");
  RunResult bare = run({"device", "report", "-s", kSession});
  EXPECT_THAT(bare.err, HasSubstr(std::string("Session Report: ") + kSession + "\n"));
  EXPECT_THAT(bare.err, ::testing::Not(HasSubstr("Status:")));
}

TEST_F(DeviceReportTest, Artifacts) {
  svc_.On("GET", "/artifacts/net.json.gz", Reply::Text("NETDATA", 200, "application/gzip"));
  // The addresses cover three cases: blanks around one are trimmed, one made of blanks only counts
  // as missing, and the last points at the stub above so that it can be downloaded.
  Serve(
      R"({"id":"r","org_id":"o","hardware_metrics_url":" https://x/hw.gz ","perfetto_trace_url":"  ",)"
      R"("network_requests_url":")" +
      svc_.url() + R"(/artifacts/net.json.gz"})");
  // The name is matched without regard to case or the blanks around it, and the document gives it
  // in its plain form. perf below leads to the same address.
  RunResult hw = run({"device", "report", "-s", kSession, "--artifact", " Hardware ", "--json"});
  ASSERT_EQ(hw.exit_code, 0) << hw.Describe();
  EXPECT_EQ(json::parse(hw.out),
            json({{"artifact", "hardware"}, {"session_id", kSession}, {"url", "https://x/hw.gz"}}));
  RunResult line = run({"device", "report", "-s", kSession, "--artifact", "perf"});
  EXPECT_THAT(line.err, HasSubstr("https://x/hw.gz"));

  struct Case {
    std::string artifact;
    std::string error;
  } cases[] = {
      {"trace", "trace artifact not available for this session"},
      {"video", "unsupported artifact \"video\" (expected perf, network, or trace)"},
  };
  for (const Case& c : cases) {
    // Both rows fail only after the report was fetched, even the name that is not supported, so
    // each run adds one request.
    size_t before = svc_.Count("GET", kReport);
    RunResult r = run({"device", "report", "-s", kSession, "--artifact", c.artifact});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.error));
    EXPECT_EQ(svc_.Count("GET", kReport), before + 1) << "checked after the fetch";
  }

  // The old content shows that a download replaces an existing file. Without --output the file
  // gets this name in the working directory, not the net.json.gz of its address.
  repo_.Write("network_requests.json.gz", "old");
  RunResult dl = run({"device", "report", "-s", kSession, "--artifact", "network", "--download"});
  ASSERT_EQ(dl.exit_code, 0) << dl.Describe();
  EXPECT_EQ(repo_.Read("network_requests.json.gz"), "NETDATA");
  EXPECT_THAT(dl.err, HasSubstr("Downloaded network artifact to network_requests.json.gz"));
  RunResult to = run({"device", "report", "-s", kSession, "--artifact", "requests", "--download",
                      "--output", repo_.root() + "/n.gz", "--json"});
  ASSERT_EQ(to.exit_code, 0) << to.Describe();
  EXPECT_EQ(repo_.Read("n.gz"), "NETDATA");
  EXPECT_EQ(json::parse(to.out)["downloaded_to"], repo_.root() + "/n.gz");
  // requests is another name for the network artifact, and the document repeats the name that was
  // asked for.
  EXPECT_EQ(json::parse(to.out)["artifact"], "requests");
}

TEST_F(DeviceReportTest, FlagChecksAndMissingSession) {
  struct Case {
    std::vector<std::string> flags;
    std::string error;
  } cases[] = {
      {{"--output", "x.gz"}, "--output requires --download"},
      {{"--download"}, "--artifact is required when using --download or --output"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"device", "report", "-s", kSession};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.error));
  }
  // Unlike an unsupported artifact name, these flag mistakes are caught before the report is
  // fetched.
  EXPECT_EQ(svc_.Count("GET", kReport), 0u);

  RunResult none = run({"device", "report"});
  EXPECT_EQ(none.exit_code, 1) << none.Describe();
  EXPECT_THAT(none.err,
              HasSubstr("Error: no active session (use --session-id to specify one directly): "));
  EXPECT_EQ(none.out, "");

  // With a session started, a report without an id is that of the active session.
  Serve(R"({"id":"r","org_id":"o","platform":"ios"})");
  Start(1);
  RunResult active = run({"device", "report"});
  ASSERT_EQ(active.exit_code, 0) << active.Describe();
  EXPECT_THAT(active.err, HasSubstr("Session Report: " + SessionID(1)));
}

}  // namespace
}  // namespace tamso::harness
