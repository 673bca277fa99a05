// `device push` through the binary: payloads from flags and files, the
// 4096-byte limit on the file and on its encoding, and the app reported.
#include <nlohmann/json.hpp>

#include "device_worker_fixture.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;

// Sends push notifications through the built program and compares what the fake worker received,
// down to the bytes, with the flags or the payload file given. Sent and SentText read the latest
// push back from the worker's log, while PayloadOfSize writes files that sit exactly on or just
// over the size limit. A payload has to fit in 4096 bytes both as the file stands and as it is
// encoded, and this is checked before a session is looked for.
class DevicePushTest : public DeviceWorkerTest {
 protected:
  // The last push request, parsed.
  json Sent() { return json::parse(SentText(), nullptr, false); }
  // The bytes of the last push request.
  std::string SentText() {
    std::string text;
    for (const FakeWorker::Call& c : worker_.Calls()) {
      if (c.action == "push_notification") text = c.body_text;
    }
    return text;
  }
  // A payload file of exactly n bytes.
  std::string PayloadOfSize(size_t n, const std::string& name) {
    // The fixed text takes 17 bytes in front and 3 behind, so n must be at least 20; a smaller n
    // would wrap the unsigned subtraction. For 4096 the alert is 4076 letters long.
    std::string head = R"({"aps":{"alert":")", tail = R"("}})";
    std::string text = head + std::string(n - head.size() - tail.size(), 'x') + tail;
    repo_.Write(name, text);
    return repo_.root() + "/" + name;
  }
};

TEST_F(DevicePushTest, FlagPayloads) {
  Start(1);
  // Bodies are compared as text because the exact bytes count: keys come in alphabetical order,
  // angle brackets are escaped, and a badge of 0 is sent rather than taken for unset.
  struct Case {
    std::vector<std::string> flags;
    std::string sent;  // the request body, byte for byte
  } cases[] = {
      {{"--badge", "0"}, R"({"payload":{"aps":{"badge":0}}})"},
      {{"--title", "Hi"}, R"({"payload":{"aps":{"alert":{"title":"Hi"}}}})"},
      {{"--title", "Hi", "--body", "There", "--badge", "3"},
       R"({"payload":{"aps":{"alert":{"body":"There","title":"Hi"},"badge":3}}})"},
      {{"--body", "<b>", "--bundle-id", "com.app"},
       R"({"bundle_id":"com.app","payload":{"aps":{"alert":{"body":"\u003cb\u003e"}}}})"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"device", "push"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Notification delivered"));
    EXPECT_EQ(SentText(), c.sent) << c.flags[0];
  }
  RunResult doc = run({"device", "push", "--body", "b", "--bundle-id", "com.app", "--json"});
  ASSERT_EQ(doc.exit_code, 0) << doc.Describe();
  // The worker named no app: the requested one is reported.
  EXPECT_EQ(doc.out, "{\n  \"bundle_id\": \"com.app\",\n  \"status\": \"delivered\"\n}\n");
  EXPECT_EQ(Sent()["bundle_id"], "com.app");
  // From here on the worker names an app itself, and its answer is what the command reports.
  worker_.Set(
      "push_notification",
      Reply::Json({{"success", true}, {"action", "push_notification"}, {"bundle_id", "com.real"}}));
  RunResult reported = run({"device", "push", "--body", "b", "--json"});
  EXPECT_EQ(json::parse(reported.out)["bundle_id"], "com.real");
  // Four rows and two single runs make six pushes, so no command sent its notification twice.
  EXPECT_EQ(worker_.Count("push_notification"), 6u);
}

TEST_F(DevicePushTest, PayloadChecksComeBeforeTheSession) {
  // The escaped file is within the limit as it stands but not once encoded. It holds 20 fixed
  // bytes, 700 angle brackets and blanks up to 4000 bytes. Encoding drops the blanks and writes
  // each bracket in 6 bytes: 20 + 700 * 6 = 4220.
  std::string big = std::string(R"({"aps":{"alert":")") + std::string(700, '<') + R"("}})";
  std::string padded = big + std::string(4000 - big.size(), ' ');
  repo_.Write("escaped.json", padded);
  repo_.Write("array.json", "[1,2]");
  repo_.Write("null.json", "null");
  repo_.Write("noaps.json", R"({"x":1})");
  std::string root = repo_.root() + "/";
  // An array is turned down as invalid JSON, while null decodes and then lacks the aps key. The
  // long title has 30 bytes of JSON around its 4100 letters, hence 4130; the payload wrapper of
  // the request is not counted.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"push"}, "provide --title/--body, or a payload file: tamso device push apns <file>"},
      {{"push", "apns", PayloadOfSize(4097, "over.json")},
       "payload is 4097 bytes; APNs allows at most 4096"},
      {{"push", "apns", root + "escaped.json"}, "payload is 4220 bytes; APNs allows at most 4096"},
      {{"push", "apns", root + "array.json"}, root + "array.json is not valid JSON: "},
      {{"push", "apns", root + "null.json"},
       root + "null.json must contain a top-level \"aps\" key"},
      {{"push", "apns", root + "noaps.json"},
       root + "noaps.json must contain a top-level \"aps\" key"},
      {{"push", "apns", root + "missing.json"}, "could not read " + root + "missing.json: open "},
      {{"push", "--title", std::string(4100, 't')},
       "payload is 4130 bytes; APNs allows at most 4096"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"device"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.error));
  }
  EXPECT_EQ(svc_.Count("GET", FakeDevices::kActive), 0u);
  EXPECT_EQ(worker_.Count("push_notification"), 0u);
}

TEST_F(DevicePushTest, PayloadFilesAreSentAsWritten) {
  Start(1);
  RunResult at = run({"device", "push", "apns", PayloadOfSize(4096, "at.json")});
  EXPECT_EQ(at.exit_code, 0) << at.Describe();
  EXPECT_EQ(Sent()["payload"]["aps"]["alert"].get<std::string>().size(), 4076u);

  // Text after the closing brace is tolerated, and the bundle named in the file goes before the
  // --bundle-id flag. The key itself stays in the payload.
  repo_.Write(
      "sim.apns",
      R"({"Simulator Target Bundle":"com.sim","aps":{"badge":1.50,"n":12345678901234567890}} trailing)");
  RunResult sim = run(
      {"device", "push", "apns", repo_.root() + "/sim.apns", "--bundle-id", "com.flag", "--json"});
  ASSERT_EQ(sim.exit_code, 0) << sim.Describe();
  EXPECT_EQ(json::parse(sim.out)["bundle_id"], "com.sim");
  EXPECT_EQ(Sent()["bundle_id"], "com.sim");
  EXPECT_EQ(Sent()["payload"]["Simulator Target Bundle"], "com.sim");
  // Numbers travel with their digits.
  bool found = false;
  // The raw body is searched because a parsed number loses its spelling: 1.50 would come back as
  // 1.5. The com.sim filter leaves out the earlier push of this test.
  for (const RecordedRequest& r : svc_.Requests()) {
    if (r.raw_path.find("/push_notification") == std::string::npos) continue;
    if (r.body.find("com.sim") == std::string::npos) continue;
    found = true;
    EXPECT_THAT(r.body, HasSubstr("1.50"));
    EXPECT_THAT(r.body, HasSubstr("12345678901234567890"));
  }
  EXPECT_TRUE(found);

  // An empty target bundle counts as none, so the flag decides.
  repo_.Write("empty-sim.apns", R"({"Simulator Target Bundle":"","aps":{}})");
  RunResult empty =
      run({"device", "push", "apns", repo_.root() + "/empty-sim.apns", "--bundle-id", "com.flag"});
  ASSERT_EQ(empty.exit_code, 0) << empty.Describe();
  EXPECT_EQ(Sent()["bundle_id"], "com.flag");

  // A worker reply that says success is false fails the command, and its error text is passed on.
  worker_.Set(
      "push_notification",
      Reply::Json({{"success", false}, {"action", "push_notification"}, {"error", "no token"}}));
  RunResult refused = run({"device", "push", "--title", "x"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.err, HasSubstr("no token"));
}

}  // namespace
}  // namespace tamso::harness
