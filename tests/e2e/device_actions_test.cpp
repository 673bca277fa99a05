// The one-shot device actions through the binary: the worker request each
// command sends, what it prints, and its input checks.
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "device_worker_fixture.h"
#include "support/scratch_mount.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(DeviceWorkerTest, EachActionSendsItsRequestAndPrintsItsLine) {
  Start(1);
  worker_.Set("resolve_target", Reply::Json({{"found", true}, {"x", 120}, {"y", 340}}));
  struct Case {
    std::vector<std::string> args;
    std::string action;  // as the proxy path has it
    json body;           // null: no body
    std::string line;
  } cases[] = {
      {{"tap", "--x", "10", "--y", "20"}, "tap", {{"x", 10}, {"y", 20}}, "Tapped (10, 20)"},
      {{"tap", "--target", "Sign In"},
       "tap",
       {{"x", 120}, {"y", 340}, {"target", "Sign In"}},
       "Tapped (120, 340)"},
      {{"tap", "--x", "-3", "--y", "0"}, "tap", {{"x", -3}, {"y", 0}}, "Tapped (-3, 0)"},
      {{"double-tap", "--target", "Sign In"},
       "double_tap",
       {{"x", 120}, {"y", 340}, {"target", "Sign In"}},
       "Double-tapped (120, 340)"},
      {{"long-press", "--x", "1", "--y", "2"},
       "longpress",
       {{"x", 1}, {"y", 2}, {"duration_ms", 1500}},
       "Long-pressed (1, 2) for 1500ms"},
      {{"long-press", "--x", "1", "--y", "2", "--duration", "0"},
       "longpress",
       {{"x", 1}, {"y", 2}, {"duration_ms", 1500}},
       "Long-pressed (1, 2) for 1500ms"},
      {{"long-press", "--x", "1", "--y", "2", "--duration=-5"},
       "longpress",
       {{"x", 1}, {"y", 2}, {"duration_ms", -5}},
       "Long-pressed (1, 2) for -5ms"},
      {{"type", "--x", "5", "--y", "6", "--text", "hello"},
       "input",
       {{"x", 5}, {"y", 6}, {"text", "hello"}, {"clear_first", true}},
       "Typed 'hello' at (5, 6)"},
      {{"type", "--target", "email", "--text", "a@b.c", "--clear-first=false"},
       "input",
       {{"x", 120}, {"y", 340}, {"text", "a@b.c"}, {"clear_first", false}, {"target", "email"}},
       "Typed 'a@b.c' at (120, 340)"},
      {{"swipe", "left", "--direction", "up", "--x", "1", "--y", "2", "--duration", "0"},
       "swipe",
       {{"x", 1}, {"y", 2}, {"direction", "left"}, {"duration_ms", 500}},
       "Swiped left from (1, 2)"},
      {{"swipe", "--direction", "sideways", "--x", "1", "--y", "2"},
       "swipe",
       {{"x", 1}, {"y", 2}, {"direction", "sideways"}, {"duration_ms", 500}},
       "Swiped sideways from (1, 2)"},
      {{"drag", "--start-x", "1", "--start-y", "2", "--end-x", "3", "--end-y", "4"},
       "drag",
       {{"start_x", 1}, {"start_y", 2}, {"end_x", 3}, {"end_y", 4}},
       "Dragged (1,2) -> (3,4)"},
      {{"wait", "--duration-ms", "0"}, "wait", {{"duration_ms", 0}}, "Waited 0ms"},
      {{"pinch", "--x", "1", "--y", "2", "--duration=-5"},
       "pinch",
       {{"x", 1}, {"y", 2}, {"scale", 2}, {"duration_ms", 300}},
       "Pinched (1, 2) scale=2.00"},
      {{"pinch", "--target", "map", "--scale", "0.5"},
       "pinch",
       {{"x", 120}, {"y", 340}, {"scale", 0.5}, {"duration_ms", 300}},
       "Pinched (120, 340) scale=0.50"},
      {{"clear-text", "--target", "field"},
       "clear_text",
       {{"x", 120}, {"y", 340}},
       "Cleared text at (120, 340)"},
      {{"back"}, "back", nullptr, "Pressed back button"},
      {{"key", "return"}, "key", {{"key", "ENTER"}}, "Sent key ENTER"},
      {{"key", "--key", " delete "}, "key", {{"key", "BACKSPACE"}}, "Sent key BACKSPACE"},
      {{"shake"}, "shake", nullptr, "Triggered shake gesture"},
      {{"home"}, "go_home", nullptr, "Returned to home screen"},
      {{"kill-app"}, "kill_app", nullptr, "Killed installed app"},
      {{"launch"}, "launch", json::object(), "Launched session app"},
      {{"launch", "--bundle-id", " com.example.app "},
       "launch",
       {{"bundle_id", "com.example.app"}},
       "Launched com.example.app"},
      {{"open-app", "settings"},
       "launch",
       {{"bundle_id", "com.apple.Preferences"}},
       "Opened settings (com.apple.Preferences)"},
      {{"open-app", "--app", "Com.Example.App"},
       "launch",
       {{"bundle_id", "Com.Example.App"}},
       "Opened Com.Example.App"},
      {{"open-app", "com.raw.app"}, "launch", {{"bundle_id", "com.raw.app"}}, "Opened com.raw.app"},
      {{"navigate", "myapp://home"}, "open_url", {{"url", "myapp://home"}}, "Opened myapp://home"},
      {{"set-location", "--lat", "90", "--lon", "-180"},
       "set_location",
       {{"latitude", 90}, {"longitude", -180}},
       "Location set to (90, -180)"},
      {{"set-location", "--lat", "37.7749", "--lon", "-122.4194"},
       "set_location",
       {{"latitude", 37.7749}, {"longitude", -122.4194}},
       "Location set to (37.7749, -122.4194)"},
      {{"download-file", " https://example.com/r.pdf ", "--filename", " r.pdf "},
       "download_file",
       {{"url", "https://example.com/r.pdf"}, {"filename", "r.pdf"}},
       "Downloaded from https://example.com/r.pdf"},
      {{"install", "--app-url", "https://example.com/a.ipa", "--bundle-id", "com.x"},
       "install",
       {{"app_url", "https://example.com/a.ipa"}, {"bundle_id", "com.x"}},
       "Installed from https://example.com/a.ipa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    size_t before = worker_.Calls().size();
    std::vector<std::string> args = {"device"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.line)) << r.err;
    if (c.args[0] == "tap") EXPECT_THAT(r.err, Not(HasSubstr("Resolved")));
    std::vector<FakeWorker::Call> calls = worker_.Calls();
    ASSERT_GT(calls.size(), before);
    const FakeWorker::Call& last = calls.back();
    EXPECT_EQ(last.action, c.action);
    EXPECT_EQ(last.run, RunID(1));
    if (c.body.is_null()) {
      EXPECT_TRUE(last.body().is_discarded() || last.body().is_null()) << last.body().dump();
    } else {
      EXPECT_EQ(last.body(), c.body) << last.body().dump();
      // Byte for byte: one compact document, its keys in alphabetical order.
      EXPECT_EQ(last.body_text, c.body.dump());
    }
  }
}

TEST_F(DeviceWorkerTest, AKeyTheDeviceProxyRefusesIsTheSignIn) {
  Start(1);
  // The key was revoked while the session ran: the service's proxy answers
  // 401, whatever the action.
  const Reply refused = Reply::Error(401, "Not authenticated", "Invalid or missing API key");
  for (const char* action : {"tap", "screenshot", "key"})
    worker_.Set(action, refused);
  const std::vector<std::vector<std::string>> commands = {
      {"device", "tap", "--x", "1", "--y", "2"},
      {"device", "screenshot", "--out", home_.Path("screen.png")},
      {"device", "key", "return"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[1]);
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    // The key came from TAMSO_API_KEY: the sign-in sentence names the variable.
    EXPECT_THAT(r.err, HasSubstr("Hint: TAMSO_API_KEY holds a key the service rejects"))
        << r.Describe();
    EXPECT_THAT(r.err, Not(HasSubstr("worker returned 401"))) << r.Describe();
    EXPECT_THAT(r.err, Not(HasSubstr("device_doctor"))) << r.Describe();
  }
}

TEST_F(DeviceWorkerTest, GroundedGesturesPrintTheResolvedPoint) {
  Start(1);
  worker_.Set("resolve_target", Reply::Json({{"found", true}, {"x", 7}, {"y", 8}}));
  RunResult r = run({"device", "double-tap", "--target", "OK button"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Resolved 'OK button' -> (7, 8)"));
  EXPECT_LT(r.err.find("Resolved"), r.err.find("Double-tapped (7, 8)"));
  EXPECT_EQ(worker_.Count("resolve_target"), 1u);
  EXPECT_EQ(worker_.Calls().back().body(), json({{"x", 7}, {"y", 8}, {"target", "OK button"}}));

  RunResult quiet = run({"device", "double-tap", "--target", "OK button", "--json"});
  ASSERT_EQ(quiet.exit_code, 0) << quiet.Describe();
  EXPECT_THAT(quiet.err, Not(HasSubstr("Resolved")));
  json doc = json::parse(quiet.out);
  EXPECT_EQ(doc["action"], "double_tap");
  EXPECT_EQ(doc["target"], "OK button");
}

TEST_F(DeviceWorkerTest, InputErrorsAfterTheSessionAndBeforeTheWorker) {
  Start(1);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"tap", "--target", "X", "--x", "0"}, "provide --target OR --x/--y, not both"},
      {{"double-tap", "--target", "X", "--y", "3"}, "provide --target OR --x/--y, not both"},
      {{"double-tap", "--x", "1"}, "both --x and --y are required when using coordinates"},
      {{"double-tap"}, "provide --target (element description) or --x/--y (coordinates)"},
      {{"tap"}, "provide --target (element description) or --x/--y (coordinates)"},
      {{"type", "--x", "1", "--y", "2"}, "--text is required"},
      {{"type", "--text", "a"}, "provide --target (element description) or --x/--y (coordinates)"},
      {{"swipe", "--x", "1", "--y", "2"},
       "direction is required: tamso device swipe <up|down|left|right>"},
      {{"key"}, "key is required: tamso device key <ENTER|BACKSPACE>"},
      {{"key", "TAB"}, "--key must be ENTER or BACKSPACE"},
      {{"wait", "--duration-ms=-1"}, "--duration-ms must be >= 0"},
      {{"set-location", "--lat", "91", "--lon", "500"},
       "--lat must be between -90 and 90, got 91.000000"},
      {{"set-location", "--lon", "-180.5"}, "--lon must be between -180 and 180, got -180.500000"},
      {{"open-app"},
       "app name is required: tamso device open-app <name> (e.g. 'settings', 'safari', or a raw "
       "bundle ID)"},
      {{"navigate"}, "URL is required: tamso device navigate <url>"},
  };
  size_t before = worker_.Calls().size();
  for (const Case& c : cases) {
    std::vector<std::string> args = {"device"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.error)) << c.args[0];
  }
  EXPECT_EQ(worker_.Calls().size(), before);
}

TEST_F(DeviceWorkerTest, ArtifactAndURLChecksComeBeforeAnySessionLookup) {
  // No session at all: the command's own checks still answer first.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"install"}, "--app-url, --build-version-id, or --app-id is required"},
      {{"install", "--app-id", "a", "--app-url", "https://x/a.apk"},
       "provide only one of --app-id, --build-version-id, or --app-url"},
      {{"download-file", "  "}, "--url is required"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"device"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.error));
  }
  EXPECT_EQ(svc_.Count("GET", FakeDevices::kActive), 0u) << svc_.Describe();

  RunResult noSession = run({"device", "tap", "--x", "1", "--y", "2"});
  EXPECT_EQ(noSession.exit_code, 1);
  EXPECT_THAT(noSession.err, HasSubstr("Error: "));
  EXPECT_EQ(worker_.Count("tap"), 0u);
}

TEST_F(DeviceWorkerTest, GestureJSONCarriesTheWorkersEcho) {
  Start(1);
  worker_.Set("tap", Reply::Text(R"({"x":11,"y":22,"latency_ms":12.50,"target":"echo"})", 200,
                                 "application/json"));
  RunResult coord = run({"device", "tap", "--x", "1", "--y", "2", "--json"});
  ASSERT_EQ(coord.exit_code, 0) << coord.Describe();
  EXPECT_EQ(coord.out,
            "{\n  \"action\": \"tap\",\n  \"x\": 11,\n  \"y\": 22,\n  \"target\": \"echo\",\n"
            "  \"success\": false,\n  \"latency_ms\": 12.50\n}\n");
  RunResult text = run({"device", "tap", "--x", "1", "--y", "2"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_THAT(text.err, HasSubstr("Tapped (1, 2)"));

  // The grounded tap refuses the same unconfirmed reply and prints nothing.
  worker_.Set("resolve_target", Reply::Json({{"found", true}, {"x", 5}, {"y", 6}}));
  RunResult grounded = run({"device", "tap", "--target", "Go", "--json"});
  EXPECT_EQ(grounded.exit_code, 1) << grounded.Describe();
  EXPECT_THAT(grounded.err, HasSubstr("Error: tap response did not confirm success"));
  EXPECT_EQ(grounded.out, "");

  struct Case {
    json reply;
    std::string error;
  } cases[] = {
      {{{"success", false}}, "tap failed"},
      {{{"success", false}, {"error", "element gone"}}, "element gone"},
      {{{"success", nullptr}}, "tap response did not confirm success"},
  };
  for (const Case& c : cases) {
    worker_.Set("tap", Reply::Json(c.reply));
    RunResult r = run({"device", "tap", "--target", "Go"});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.error)) << c.reply.dump();
  }
  worker_.Set("tap", Reply::Text("not json", 200));
  RunResult bad = run({"device", "tap", "--target", "Go"});
  EXPECT_THAT(bad.err, HasSubstr("Error: tap returned an invalid worker response"));

  worker_.Set("tap", Reply::Json({{"success", true}, {"x", 900}, {"y", 900}}));
  RunResult ok = run({"device", "tap", "--target", "Go", "--json"});
  ASSERT_EQ(ok.exit_code, 0) << ok.Describe();
  json doc = json::parse(ok.out);
  EXPECT_EQ(doc["x"], 5);  // the grounded point wins over the echo
  EXPECT_EQ(doc["target"], "Go");
  EXPECT_EQ(doc["success"], true);
}

TEST_F(DeviceWorkerTest, GestureDocumentsNameTheirExtras) {
  Start(1);
  struct Case {
    std::vector<std::string> args;
    json expected;
  } cases[] = {
      {{"long-press", "--x", "1", "--y", "2", "--duration", "800"},
       {{"action", "long_press"}, {"x", 1}, {"y", 2}, {"success", true}, {"duration_ms", 800}}},
      {{"swipe", "up", "--x", "1", "--y", "2"},
       {{"action", "swipe"},
        {"x", 1},
        {"y", 2},
        {"success", true},
        {"duration_ms", 500},
        {"direction", "up"}}},
      {{"pinch", "--x", "1", "--y", "2", "--scale", "1.5"},
       {{"action", "pinch"},
        {"x", 1},
        {"y", 2},
        {"success", true},
        {"duration_ms", 300},
        {"scale", 1.5}}},
      {{"drag", "--start-x", "1", "--end-y", "9"},
       {{"action", "drag"}, {"x", 1}, {"y", 0}, {"success", true}, {"end_y", 9}}},
      {{"back"}, {{"action", "back"}, {"x", 0}, {"y", 0}, {"success", true}}},
      {{"wait"}, {{"duration_ms", 1000}}},
      {{"shake"}, {{"success", true}}},
      {{"launch"}, {{"status", "launched"}, {"bundle_id", ""}}},
      {{"open-app", "settings"},
       {{"status", "opened"}, {"app", "settings"}, {"bundle_id", "com.apple.Preferences"}}},
      {{"navigate", "--url", "https://e.x"}, {{"status", "opened"}, {"url", "https://e.x"}}},
      {{"set-location", "--lat", "1.5", "--lon", "2"},
       {{"latitude", 1.5}, {"longitude", 2}, {"status", "set"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"device"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--json");
    RunResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_EQ(json::parse(r.out), c.expected) << c.args[0];
  }
}

TEST_F(DeviceWorkerTest, TypeAndClearTextFailUnlessTheWorkerConfirms) {
  Start(1);
  worker_.Set("input", Reply::Json({{"success", false}, {"error", "keyboard hidden"}}));
  RunResult json_out = run({"device", "type", "--x", "1", "--y", "2", "--text", "hi", "--json"});
  EXPECT_EQ(json_out.exit_code, 1) << json_out.Describe();
  EXPECT_THAT(json_out.err, HasSubstr("Error: device type failed: keyboard hidden"));
  json doc = json::parse(json_out.out);
  EXPECT_EQ(doc["success"], false);
  EXPECT_EQ(doc["text"], "hi");
  RunResult text = run({"device", "type", "--x", "1", "--y", "2", "--text", "hi"});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_EQ(text.out, "");
  EXPECT_THAT(text.err, Not(HasSubstr("Typed")));

  worker_.Set("clear_text", Reply::Json({{"action", "clear_text"}}));
  RunResult clear = run({"device", "clear-text", "--x", "1", "--y", "2"});
  EXPECT_EQ(clear.exit_code, 1);
  EXPECT_THAT(clear.err, HasSubstr("Error: device clear-text failed\n"));
}

TEST_F(DeviceWorkerTest, AppActionsCheckTheWorkersReply) {
  Start(1);
  worker_.Set("launch",
              Reply::Json({{"success", false}, {"action", "launch"}, {"error", "not installed"}}));
  RunResult launch = run({"device", "launch", "com.none"});
  EXPECT_EQ(launch.exit_code, 1);
  EXPECT_THAT(launch.err, HasSubstr("not installed"));

  worker_.Set(
      "install",
      Reply::Json({{"success", true}, {"action", "install"}, {"package_name", " com.pkg "}}));
  RunResult install = run({"device", "install", "--app-url", "https://e.x/a.apk", "--json"});
  ASSERT_EQ(install.exit_code, 0) << install.Describe();
  EXPECT_EQ(
      json::parse(install.out),
      json({{"status", "installed"}, {"app_url", "https://e.x/a.apk"}, {"bundle_id", "com.pkg"}}));
  RunResult installText = run({"device", "install", "--app-url", "https://e.x/a.apk"});
  EXPECT_THAT(installText.err, HasSubstr("Installed com.pkg from https://e.x/a.apk"));
  EXPECT_EQ(worker_.Calls().back().body(), json({{"app_url", "https://e.x/a.apk"}}));

  worker_.Set("download_file", Reply::Json({{"success", false}, {"error", "  "}}));
  RunResult dl = run({"device", "download-file", "https://e.x/f"});
  EXPECT_EQ(dl.exit_code, 1);
  EXPECT_THAT(dl.err, HasSubstr("Error: download_file failed on the device"));
  worker_.Set("download_file", Reply::Json({{"success", true},
                                            {"action", "download_file"},
                                            {"device_path", "/sdcard/Download/f"}}));
  RunResult dlOK = run({"device", "download-file", "--url", "https://e.x/f"});
  ASSERT_EQ(dlOK.exit_code, 0) << dlOK.Describe();
  EXPECT_THAT(dlOK.err, HasSubstr("Downloaded https://e.x/f to /sdcard/Download/f"));
  RunResult dlJSON = run({"device", "download-file", "--url", "https://e.x/f", "--json"});
  json record = json::parse(dlJSON.out);
  EXPECT_EQ(record["device_path"], "/sdcard/Download/f");
  EXPECT_EQ(record["success"], true);
}

TEST_F(DeviceWorkerTest, CapturesWriteOwnerOnlyFilesAndReportSizes) {
  Start(1);
  std::string png = FakeWorker::Png(10, 20);
  worker_.SetScreenshot(png);
  std::string out = repo_.root() + "/shot.png";
  RunResult saved = run({"device", "screenshot", "--out", out, "--json"});
  ASSERT_EQ(saved.exit_code, 0) << saved.Describe();
  EXPECT_EQ(json::parse(saved.out), json({{"bytes", std::to_string(png.size())}, {"path", out}}));
  EXPECT_EQ(repo_.Read("shot.png"), png);
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  RunResult counted = run({"device", "screenshot", "--json"});
  EXPECT_EQ(json::parse(counted.out), json({{"bytes", png.size()}}));
  RunResult line = run({"device", "screenshot"});
  EXPECT_THAT(line.err, HasSubstr("Screenshot captured (" + std::to_string(png.size()) +
                                  " bytes). Use --out <path> to save."));

  worker_.Set("hierarchy", Reply::Text("<hierarchy/>", 200, "application/xml"));
  RunResult raw = run({"-q", "device", "hierarchy"});
  ASSERT_EQ(raw.exit_code, 0) << raw.Describe();
  EXPECT_EQ(raw.out, "<hierarchy/>\n");
  RunResult wrapped = run({"device", "hierarchy", "--json"});
  EXPECT_EQ(wrapped.out, "{\n  \"bytes\": 12,\n  \"hierarchy\": \"\\u003chierarchy/\\u003e\"\n}\n");
  RunResult file = run({"device", "hierarchy", "--out", repo_.root() + "/h.xml"});
  EXPECT_THAT(file.err, HasSubstr("Hierarchy saved: " + repo_.root() + "/h.xml (12 bytes)"));
}

}  // namespace
}  // namespace tamso::harness

namespace tamso::harness {
namespace {

// A capture saved to a full file system: the command names the file and
// the cause, and leaves no part of the file (an older one stays as it was).
TEST_F(DeviceWorkerTest, ACaptureOnAFullDiskNamesTheFileAndLeavesNoPart) {
  if (!CanMount()) GTEST_SKIP() << kNeedsRoot;
  Start(1);
  // Larger than what the disk has left.
  worker_.SetScreenshot(FakeWorker::Png(10, 20) + std::string(100000, 'p'));
  worker_.Set("hierarchy", Reply::Text(std::string(100000, 'h'), 200, "application/xml"));
  const std::string full = repo_.Path("full");
  ScratchMount disk = ScratchMount::Tmpfs(full, 64 * 1024);
  ASSERT_TRUE(disk.mounted());
  repo_.Write("full/old.png", "old");
  disk.FillLeaving(4096);
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::string what;
  };
  for (const Case& c : {Case{{"device", "screenshot", "--out"}, "shot.png", "screenshot"},
                        Case{{"device", "screenshot", "--out"}, "old.png", "screenshot"},
                        Case{{"device", "hierarchy", "--out"}, "tree.xml", "hierarchy"}}) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = c.args;
    args.push_back(full + "/" + c.file);
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("failed to save the " + c.what + " to " + full + "/" + c.file));
    EXPECT_THAT(r.err, HasSubstr("no space left on device"));
    if (c.file == "old.png") {
      EXPECT_EQ(repo_.Read("full/old.png"), "old");
    } else {
      EXPECT_FALSE(repo_.Exists("full/" + c.file));
    }
    for (const auto& entry : std::filesystem::directory_iterator(full)) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
  }
}

TEST_F(DeviceWorkerTest, EveryDeviceCommandHasItsHandler) {
  const std::vector<std::vector<std::string>> commands = {
      {"screenshot"},
      {"hierarchy"},
      {"tap"},
      {"double-tap"},
      {"long-press"},
      {"type"},
      {"swipe"},
      {"drag"},
      {"wait"},
      {"pinch"},
      {"clear-text"},
      {"back"},
      {"key"},
      {"shake"},
      {"install"},
      {"launch"},
      {"home"},
      {"kill-app"},
      {"open-app"},
      {"navigate"},
      {"set-location"},
      {"download-file"},
      {"instruction", "x"},
      {"validation", "x"},
      {"extract", "x"},
      {"code-execution"},
      {"local-var", "set"},
      {"local-var", "get"},
      {"local-var", "list"},
      {"local-var", "delete"},
      {"report"},
      {"perf", "--no-follow"},
      {"requests", "--no-follow"},
      {"logs", "--no-follow"},
      {"push"},
      {"push", "apns", "f"},
      {"state", "list"},
      {"state", "snapshot"},
      {"state", "diff", "--since", "1"},
      {"state", "userdefaults", "p"},
      {"state", "sqlite", "db", "SELECT 1"},
  };
  for (const std::vector<std::string>& c : commands) {
    std::vector<std::string> args = {"device"};
    args.insert(args.end(), c.begin(), c.end());
    RunResult r = run(args);
    EXPECT_THAT(r.err, Not(HasSubstr("is not available in this version"))) << c[0];
    EXPECT_EQ(r.exit_code, 1) << c[0] << ": without a session or inputs it fails";
  }
}

}  // namespace
}  // namespace tamso::harness
