/*
 * Checks how a runtime failure of the hot reload session turns into text for the user, and how
 * relay header names are normalised and looked up. A table of cases drives the message checks,
 * while plain tests cover hints, error text, defaults and the detection of refused connections.
 * The tests call these functions directly on values built in place, so no server or relay runs and
 * no state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "hotreload/hotreload.h"
#include "hotreload/relay_headers.h"
#include "platform/http/http.h"

namespace tamso::hotreload {
namespace {

// One row of the message table. A blank provider or a port of 0 stands for "not known". GoogleTest
// finds PrintTo by argument-dependent lookup, so the two must stay in the same namespace.
struct MessageCase {
  std::string kind;
  std::string provider;
  int port;
  std::string message;
};

// The case in GoogleTest's messages, in place of its raw bytes: its kind,
// provider and port, which together tell the cases apart.
void PrintTo(const MessageCase& c, std::ostream* os) {
  *os << c.kind;
  // Trims spaces at both ends: for " Metro " first is 1 and the last letter is at 5, so substr(1,
  // 5) gives "Metro". A provider of spaces alone gives npos and is left out.
  const auto first = c.provider.find_first_not_of(' ');
  if (first != std::string::npos)
    *os << ' ' << c.provider.substr(first, c.provider.find_last_not_of(' ') + 1 - first);
  if (c.port != 0) *os << ' ' << c.port;
}

class RuntimeFailureMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(RuntimeFailureMessageTest, MessageOfKind) {
  const auto& c = GetParam();
  RuntimeFailure f{.Kind = c.kind, .Provider = c.provider, .Port = c.port};
  EXPECT_EQ(f.Message(), c.message);
  EXPECT_FALSE(f.Hint().empty());
}

// The first three rows show that provider and port vary independently: a blank provider falls back
// to "dev server", and port 0 drops the address. The last row pins the fallback for an unknown
// kind.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RuntimeFailureMessageTest,
    ::testing::Values(
        MessageCase{"local_dev_server_down", " ", 8081,
                    "Local dev server stopped responding on 127.0.0.1:8081"},
        MessageCase{"local_dev_server_down", "", 0, "Local dev server stopped responding"},
        MessageCase{"local_dev_server_down", " Metro ", 9000,
                    "Local Metro stopped responding on 127.0.0.1:9000"},
        MessageCase{"metro_500", "", 0, "Metro returned an internal server error"},
        MessageCase{"relay_unreachable", "", 0, "Hot reload relay became unreachable"},
        MessageCase{"relay_lease_expired", "", 0, "Hot reload relay session expired"},
        MessageCase{"bundle_slow", "", 0, "Expo bundle is too slow to load"},
        MessageCase{"manifest_unhealthy", "", 0, "Expo manifest became unhealthy"},
        MessageCase{"device_session_ended", "", 0, "Device session ended"},
        MessageCase{"something_else", "", 0, "Hot reload runtime failure"}));

TEST(RuntimeFailureTest, HintsKeepTheirBackquotes) {
  EXPECT_EQ(RuntimeFailure{.Kind = "relay_lease_expired"}.Hint(),
            "Restart `tamso dev` to create a fresh relay URL.");
  EXPECT_EQ(RuntimeFailure{.Kind = "x"}.Hint(), "Run with `--debug` for more detail.");
}

TEST(RuntimeFailureTest, ErrorTextAndDefaults) {
  EXPECT_EQ(RuntimeFailure{.Kind = "metro_500"}.Error(), "metro_500");
  // The extra parentheses keep the commas between the braces from splitting the macro's arguments.
  EXPECT_EQ((RuntimeFailure{.Kind = "k", .Err = base::Error("boom")}).Error(), "boom");
  // Detail wins over Err, and Err over Kind.
  EXPECT_EQ((RuntimeFailure{.Kind = "k", .Detail = "d", .Err = base::Error("boom")}).Error(), "d");
  base::Error as_error = RuntimeFailure{.Kind = "k", .Err = base::Error("boom")}.AsError();
  EXPECT_EQ(as_error.text(), "boom");

  // A provider of one space counts as unset and takes the default, while the port already set
  // stays 8082.
  RuntimeFailure kept{.Kind = "k", .Provider = " ", .Port = 8082};
  RuntimeFailure filled = kept.WithDefaults("expo", 8081, "r1");
  EXPECT_EQ(filled.Provider, "expo");
  EXPECT_EQ(filled.Port, 8082);
  EXPECT_EQ(filled.RelayID, "r1");
  EXPECT_EQ((RuntimeFailure{.Kind = "k", .RelayID = "mine"}).WithDefaults("p", 1, "r").RelayID,
            "mine");
}

TEST(RuntimeFailureTest, ConnectionRefusal) {
  EXPECT_FALSE(isLocalConnectionRefused(std::nullopt));
  EXPECT_TRUE(isConnectionRefusedMessage(
      "dial tcp: No connection could be made because the target machine ACTIVELY REFUSED it"));
  EXPECT_TRUE(isLocalConnectionRefused(
      base::Error::Wrap("wrapped", base::Error("connect: Connection refused"))));
  // The reason text does not mention a refusal, so the errno must decide; the copy below changes
  // only that and is no longer a refusal.
  platform::http::TransportError refused{.kind = platform::http::ErrorKind::kNotSent,
                                         .reason = "Couldn't connect to server",
                                         .os_errno = ECONNREFUSED};
  EXPECT_TRUE(isLocalConnectionRefused(base::Error::Wrap("request", base::Error::Of(refused))));
  platform::http::TransportError unreachable = refused;
  unreachable.os_errno = ENETUNREACH;
  EXPECT_FALSE(isLocalConnectionRefused(base::Error::Of(unreachable)));
}

TEST(RelayHeadersTest, CanonicalNamesAndPresence) {
  EXPECT_EQ(canonicalHeaderKey("content-type"), "Content-Type");
  EXPECT_EQ(canonicalHeaderKey("X-FORWARDED-FOR"), "X-Forwarded-For");
  // A space is not allowed in a header name, so the name comes back unchanged.
  EXPECT_EQ(canonicalHeaderKey("bad name"), "bad name");
  RelayHeaders h = {{"Range", {" "}}, {"range", {"bytes=0-"}}, {"Accept-Ranges", {"bytes"}}};
  EXPECT_FALSE(headerPresent(h, "range"));  // only the canonical key counts, and it is blank
  EXPECT_TRUE(headerPresent(h, "accept-ranges"));
  EXPECT_EQ(relayHopByHopHeaders().size(), 14u);
}

}  // namespace
}  // namespace tamso::hotreload
