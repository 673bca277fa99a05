// Relay recovery of the hot-reload loop: the Metro packager address behind a
// tunnel URL, the device retarget per provider, and the recovery that joins
// the manager's replacement with the retarget.
#include "cmd/dev/dev_hot_reload_relay.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json/value.h"
#include "device/session.h"
#include "device/session_requester.h"
#include "device/worker_request.h"
#include "hotreload/hotreload.h"

namespace tamso::cmd {
namespace {

TEST(MetroPackagerAddress, FromTunnelURLs) {
  struct Case {
    std::string url;
    std::string host;
    std::string scheme;
  };
  const std::vector<Case> cases = {
      {"https://abc.relay.example", "abc.relay.example:443", "https"},
      {"  https://abc.relay.example/path  ", "abc.relay.example:443", "https"},
      {"http://10.0.0.2:8081", "10.0.0.2:8081", "http"},
      {"HTTP://Metro.Example", "Metro.Example:80", "http"},
      {"https://abc.relay.example:8443/x", "abc.relay.example:8443", "https"},
      // No host as the parser reads it: nothing to send.
      {"abc.relay.example", "", ""},
      {"", "", ""},
      {"https://", "", ""},
      {"://bad", "", ""},
  };
  for (const Case& c : cases) {
    auto [host, scheme] = metroPackagerAddressFromTunnelURL(c.url);
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(scheme, c.scheme) << c.url;
  }
}

// A worker through a requester: records requests, answers from a script.
class scriptedWorker final : public device::workerSessionRequester {
 public:
  struct call {
    std::string path;
    base::json::Value body;
  };
  // Used up from the front, one per request.
  std::vector<base::Result<std::string>> replies;
  std::vector<call> calls;
  // The request is recorded before the script is consulted, so the call count includes requests
  // that had no reply waiting. A body without JSON is stored as null.
  base::Result<std::string> WorkerRequestOnSession(const base::Context&,
                                                   const device::DeviceSession*,
                                                   std::string_view path,
                                                   const device::WorkerBody& body) override {
    calls.push_back({std::string(path), base::json::Parse(body.json.value_or("null")).value()});
    if (replies.empty()) return base::Error("no scripted reply");
    base::Result<std::string> r = replies.front();
    replies.erase(replies.begin());
    return r;
  }
};

// Builds a replacement relay in which only the tunnel and the deep link vary. The fixed relay id
// lets a test recognise that this very result was handed back.
hotreload::StartResult relayResult(std::string tunnel, std::string link) {
  hotreload::StartResult r;
  r.TunnelURL = std::move(tunnel);
  r.DeepLinkURL = std::move(link);
  r.Transport = "relay";
  r.RelayID = "relay-2";
  return r;
}

// Provider and link are padded with blanks on purpose: the provider must still be recognised, and
// the worker must get the link trimmed. Expo needs no bundle id, so an empty one is accepted.
TEST(RetargetHotReloadDevice, ExpoOpensTheNewDeepLink) {
  scriptedWorker worker;
  worker.replies = {std::string(R"({"success":true,"action":"open_url"})")};
  device::DeviceSession session;
  const auto result = relayResult("https://new.relay", "  shop://expo-development-client/?x=1 ");
  ASSERT_TRUE(
      retargetHotReloadDevice(base::Background(), worker, session, " expo ", "android", "", &result)
          .ok());
  ASSERT_EQ(worker.calls.size(), 1u);
  EXPECT_EQ(worker.calls[0].path, "/open_url");
  EXPECT_EQ(worker.calls[0].body,
            base::json::Parse(R"({"url":"shop://expo-development-client/?x=1"})").value());
}

TEST(RetargetHotReloadDevice, BareReactNativeRelaunchesAgainstTheNewMetroAddress) {
  scriptedWorker worker;
  worker.replies = {std::string(R"({"success":true,"action":"launch"})")};
  device::DeviceSession session;
  const auto result = relayResult("https://new.relay", "");
  ASSERT_TRUE(retargetHotReloadDevice(base::Background(), worker, session, "react-native", " ios ",
                                      " com.acme.app ", &result)
                  .ok());
  ASSERT_EQ(worker.calls.size(), 1u);
  EXPECT_EQ(worker.calls[0].path, "/launch");
  EXPECT_EQ(worker.calls[0].body,
            base::json::Parse(R"({"bundle_id":"com.acme.app","packager_host":"new.relay:443",
                                  "packager_scheme":"https"})")
                .value());
}

TEST(RetargetHotReloadDevice, RefusalsAndFailedReplies) {
  struct Case {
    std::string name;
    std::string provider;
    std::string platform;
    std::string bundle;
    // An empty value is passed on as a null pointer, which stands for a recovery that produced no
    // result.
    std::optional<hotreload::StartResult> result;
    std::optional<base::Result<std::string>> reply;  // none: nothing is sent
    std::string error;
  };
  const auto good = relayResult("https://new.relay", "shop://link");
  // All but the last two cases are refused before a request is made. In "no host" the tunnel is
  // new.relay without a scheme, which gives no packager address. The last two do reach the worker:
  // one gets a transport error, the other a well-formed reply with success false, whose own error
  // text has to surface.
  const std::vector<Case> cases = {
      {"no result", "expo", "ios", "", std::nullopt, std::nullopt,
       "replacement relay result is empty"},
      {"empty link", "expo", "ios", "", relayResult("https://new.relay", "  "), std::nullopt,
       "replacement Expo deep link is empty"},
      {"android rn", "react-native", "android", "com.acme", good, std::nullopt,
       "bare React Native relay re-acquire currently supports iOS only"},
      {"no bundle", "react-native", "ios", "  ", good, std::nullopt,
       "bundle id is required to relaunch bare React Native after relay recovery"},
      {"no host", "react-native", "ios", "com.acme", relayResult("new.relay", ""), std::nullopt,
       "replacement relay URL is not a valid Metro packager host"},
      {"other provider", " flutter ", "ios", "", good, std::nullopt,
       "relay re-acquire retarget is not supported for provider \"flutter\""},
      {"transport error", "expo", "ios", "", good, base::Result<std::string>(base::Error("boom")),
       "boom"},
      {"unconfirmed", "expo", "ios", "", good,
       base::Result<std::string>(std::string(R"({"success":false,"error":"no app"})")), "no app"},
  };
  for (const Case& c : cases) {
    // A fresh worker per case keeps the call count below from adding up over the table.
    scriptedWorker worker;
    if (c.reply) worker.replies = {*c.reply};
    device::DeviceSession session;
    base::Status st =
        retargetHotReloadDevice(base::Background(), worker, session, c.provider, c.platform,
                                c.bundle, c.result ? &*c.result : nullptr);
    ASSERT_FALSE(st.ok()) << c.name;
    // A substring is enough, which leaves room for context around the message, for instance around
    // the worker's "boom".
    EXPECT_NE(st.error().text().find(c.error), std::string::npos)
        << c.name << ": " << st.error().text();
    // Ties the table together: a case with a scripted reply must send exactly one request, one
    // without must send none.
    EXPECT_EQ(worker.calls.size(), c.reply ? 1u : 0u) << c.name;
  }
}

// Plays the manager's side of the recovery. Results are handed out in order, and once they run out
// it answers with the refusal for a second recovery.
class scriptedRecoverer final : public hotReloadRelayRecoverer {
 public:
  std::vector<base::Result<hotreload::StartResult>> results;
  int calls = 0;
  base::Result<hotreload::StartResult> RecoverRelay(const base::Context&) override {
    ++calls;
    if (results.empty()) return base::Error("hot reload relay was already recovered once");
    auto r = results.front();
    results.erase(results.begin());
    return r;
  }
};

TEST(RecoverHotReloadRelayForDevLoop, ReplacesTheRelayThenRetargets) {
  scriptedRecoverer manager;
  manager.results = {relayResult("https://new.relay", "shop://new")};
  scriptedWorker worker;
  worker.replies = {std::string(R"({"success":true,"action":"open_url"})")};
  device::DeviceSession session;
  // The replacement comes first because the retarget needs its deep link. On success the caller
  // gets the whole new result back, so relay id and link are those of the replacement.
  auto got = recoverHotReloadRelayForDevLoop(base::Background(), manager, worker, session, "expo",
                                             "ios", "");
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->RelayID, "relay-2");
  EXPECT_EQ(got->DeepLinkURL, "shop://new");
  ASSERT_EQ(worker.calls.size(), 1u);

  // The second expiry: the manager refuses, nothing reaches the device.
  auto again = recoverHotReloadRelayForDevLoop(base::Background(), manager, worker, session, "expo",
                                               "ios", "");
  // The manager's error comes through unchanged, and the count stays at one because the retarget
  // is not tried without a new relay.
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text(), "hot reload relay was already recovered once");
  EXPECT_EQ(worker.calls.size(), 1u);

  // A failed retarget is the recovery's error.
  manager.results = {relayResult("https://new.relay", "shop://new")};
  // The manager succeeds this time, so the error can only come from the retarget. The platform is
  // refused before anything is sent, which is why the worker needs no further reply.
  auto android = recoverHotReloadRelayForDevLoop(base::Background(), manager, worker, session,
                                                 "react-native", "android", "com.acme");
  ASSERT_FALSE(android.ok());
  EXPECT_EQ(android.error().text(),
            "bare React Native relay re-acquire currently supports iOS only");
}

}  // namespace
}  // namespace tamso::cmd
