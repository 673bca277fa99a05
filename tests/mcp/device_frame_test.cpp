// The device tools' frame: the next step an error suggests, the resolution
// retry rule, required inputs, start artifacts and the URL check with a
// resolver of the test's own.
#include "mcp/device_frame.h"

#include <gtest/gtest.h>

#include <map>

namespace tamso::mcp {
namespace {

using platform::net::IPAddress;
using platform::net::ParseIP;

TEST(DeviceFrameTest, ErrorNextStepsFollowTheErrorText) {
  // More than one rule can seem to fit a text, and the cases fix which wins. "could not locate 'x'
  // in the screenshot" mentions a screenshot, yet it leads to rephrasing the target and not to
  // re-anchoring. "Worker down" gets the general diagnostics, so the word alone doesn't select the
  // worker advice.
  struct Case {
    std::string text;
    std::string tool, params, reason;
  } cases[] = {
      {"no active device sessions. Start one", "start_device_session", "platform=\"android\"",
       "Start a session first"},
      {"screenshot required first", "screenshot", "",
       "Re-anchor to the latest screen before continuing"},
      {"bad screen_token", "screenshot", "", "Re-anchor to the latest screen before continuing"},
      {"action limit reached", "screenshot", "",
       "Re-anchor to the latest screen before continuing"},
      {"please re-anchor", "screenshot", "", "Re-anchor to the latest screen before continuing"},
      {"could not locate 'x' in the screenshot", "screenshot", "",
       "See the screen and rephrase the target description"},
      {"grounding request failed: x", "screenshot", "",
       "See the screen and rephrase the target description"},
      {"worker returned 500 on /tap", "device_doctor", "", "Diagnose the worker issue"},
      {"multiple sessions active. Specify session_index", "device_doctor", "",
       "Run diagnostics to understand the failure"},
      {"Worker down", "device_doctor", "", "Run diagnostics to understand the failure"},
  };
  for (const Case& c : cases) {
    std::vector<NextStep> steps = errorNextSteps(c.text);
    // Each text gives exactly one step; the assertion also guards the index below.
    ASSERT_EQ(steps.size(), 1u) << c.text;
    EXPECT_EQ(steps[0].Tool, c.tool) << c.text;
    EXPECT_EQ(steps[0].Params, c.params) << c.text;
    EXPECT_EQ(steps[0].Reason, c.reason) << c.text;
  }
}

TEST(DeviceFrameTest, OnlyAnEmptyOrStaleTableIsWorthAReconciliation) {
  // A null pointer stands for no error, and then there is nothing to retry.
  EXPECT_FALSE(shouldRetryResolveAfterSync(nullptr));
  base::Error none(
      "no active device sessions. Start one with start_device_session(platform='ios')");
  base::Error unknown("no session at index 3. Call list_device_sessions() to see active sessions");
  base::Error several("multiple sessions active. Specify session_index");
  EXPECT_TRUE(shouldRetryResolveAfterSync(&none));
  EXPECT_TRUE(shouldRetryResolveAfterSync(&unknown));
  // With several sessions the table is neither empty nor out of date. Syncing it could not say
  // which session was meant, so the caller has to choose.
  EXPECT_FALSE(shouldRetryResolveAfterSync(&several));
  // A missing index and a negative one both become -1, the single value for "not given". Zero
  // stays as it is, because it is the index of a real session.
  EXPECT_EQ(requestedSessionIndex(std::nullopt), -1);
  EXPECT_EQ(requestedSessionIndex(-4), -1);
  EXPECT_EQ(requestedSessionIndex(0), 0);
  EXPECT_EQ(requestedSessionIndex(2), 2);
}

TEST(DeviceFrameTest, RequiredInputsAndStartArtifacts) {
  EXPECT_EQ(normalizeRequiredToolInput("  https://a  ", "url").value(), "https://a");
  // The check for a missing value comes after trimming, so blanks and tabs alone are refused, and
  // the message names the field.
  EXPECT_EQ(normalizeRequiredToolInput(" \t ", "url").error().text(), "url is required");

  // Each input is trimmed before the sources are counted, so the blank app id doesn't clash with
  // the build version. Giving no source at all is accepted as well.
  auto one = normalizeStartArtifactInputs("   ", " bv-1 ", "");
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->AppID, "");
  EXPECT_EQ(one->BuildVersionID, "bv-1");
  EXPECT_EQ(normalizeStartArtifactInputs("app", "", "https://x/a.apk").error().text(),
            "provide only one of app_id, build_version_id, or app_url");
  EXPECT_TRUE(normalizeStartArtifactInputs("", "", "").ok());
}

// A resolver with fixed answers; an unknown name fails.
HostResolver fixedResolver(std::map<std::string, std::vector<std::string>> names) {
  // The map is captured by copy, as the parameter is gone by the time the returned resolver is
  // called.
  return [names](const std::string& host) -> base::Result<std::vector<IPAddress>> {
    auto it = names.find(host);
    if (it == names.end()) return base::Error("lookup " + host + ": no such host");
    std::vector<IPAddress> out;
    // The parse result is dereferenced directly, so the tables passed in must hold well-formed
    // addresses.
    for (const std::string& a : it->second)
      out.push_back(*ParseIP(a));
    return out;
  };
}

TEST(DeviceFrameTest, ExternalURLsAreCheckedOnEveryAddress) {
  // Names cover the ways a lookup can turn out. The mixed one has a public address first and a
  // private one second, so a check that stopped at the first would accept it. The empty one
  // resolves without error but to no address, and is refused like a failed lookup.
  HostResolver resolve = fixedResolver({
      {"public.example", {"93.184.216.34", "2606:2800:220:1::1"}},
      {"loop4.example", {"127.0.0.1"}},
      {"loop6.example", {"::1"}},
      {"mapped.example", {"::ffff:127.0.0.1"}},
      {"mixed.example", {"93.184.216.34", "10.1.2.3"}},
      {"empty.example", {}},
  });
  const std::string internal = " resolves to a private/internal address — not allowed";
  struct Case {
    std::string url;
    std::string error;  // empty: accepted unchanged
  } cases[] = {
      {"https://public.example/a?b=1", ""},
      {"HTTPS://public.example/a", ""},
      {"http://93.184.216.34:8080/x", ""},
      {"ftp://public.example/a", "URL scheme \"ftp\" is not allowed (only http/https)"},
      {"http:///path", "URL has no hostname"},
      {"http://127.0.0.1/", "URL host 127.0.0.1" + internal},
      {"http://127.0.0.1:9000/", "URL host 127.0.0.1" + internal},
      {"http://loop4.example/", "URL host loop4.example" + internal},
      {"http://loop6.example/", "URL host loop6.example" + internal},
      {"http://mapped.example/", "URL host mapped.example" + internal},
      {"http://mixed.example/", "URL host mixed.example" + internal},
      {"http://10.1.2.3/", "URL host 10.1.2.3" + internal},
      {"http://172.20.0.1/", "URL host 172.20.0.1" + internal},
      {"http://192.168.1.1/", "URL host 192.168.1.1" + internal},
      {"http://169.254.169.254/latest", "URL host 169.254.169.254" + internal},
      {"http://[fe80::1]/", "URL host fe80::1" + internal},
      {"http://[fd00::1]/", "URL host fd00::1" + internal},
      {"http://[::ffff:10.0.0.1]/", "URL host ::ffff:10.0.0.1" + internal},
      {"http://224.0.0.251/", "URL host 224.0.0.251" + internal},
      {"http://0.0.0.0/", "URL host 0.0.0.0" + internal},
      {"http://nowhere.example/", "URL host nowhere.example could not be resolved — not allowed"},
      {"http://empty.example/", "URL host empty.example could not be resolved — not allowed"},
  };
  for (const Case& c : cases) {
    base::Result<std::string> checked = validateExternalURL(c.url, resolve);
    if (c.error.empty()) {
      ASSERT_TRUE(checked.ok()) << c.url << ": " << checked.error().text();
      // The URL comes back exactly as given, so the capitals in "HTTPS" survive even though the
      // scheme is compared without regard to case.
      EXPECT_EQ(*checked, c.url);
    } else {
      ASSERT_FALSE(checked.ok()) << c.url;
      EXPECT_EQ(checked.error().text(), c.error) << c.url;
    }
  }
  // A blank in the host already fails the parsing. Only the start of the message is checked, since
  // the rest is the parser's own wording.
  EXPECT_EQ(validateExternalURL("http://a b/", resolve).error().text().rfind("invalid URL: ", 0),
            0u);
}

TEST(DeviceFrameTest, InternalAddressRanges) {
  for (const char* a : {"127.0.0.1", "127.255.0.9", "10.0.0.0", "172.16.0.1", "172.31.255.255",
                        "192.168.0.1", "169.254.0.1", "224.0.0.1", "::1", "::", "fc00::1",
                        "fe80::abcd", "ff02::1", "::ffff:192.168.1.1"}) {
    EXPECT_TRUE(isInternalAddress(*ParseIP(a))) << a;
  }
  for (const char* a : {"8.8.8.8", "172.32.0.1", "172.15.255.255", "224.0.1.1", "2001:db8::1",
                        "ff05::1", "::ffff:8.8.8.8", "fec0::1"}) {
    EXPECT_FALSE(isInternalAddress(*ParseIP(a))) << a;
  }
}

}  // namespace
}  // namespace tamso::mcp
