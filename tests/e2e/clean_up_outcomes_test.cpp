// What the clean-up and listing commands say when the service cannot answer
// for the sessions, through the real program: a key the service rejects, a
// service error, a service that cannot be reached, an answer cut short, and
// a stored record that cannot be read, each with an empty local table and
// with one session in it. None reports a stop it did not make, none answers
// a rejected key from the local table, and a local view says that it is one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/device_fixture.h"
#include "support/free_port.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

enum class Fault { kRejected, kServiceError, kUnreachable, kCutAnswer, kTornRecord };

struct OutcomeRow {
  std::string name;
  Fault fault;
  bool oneSession;  // the local table (and the service) hold one session
};

const std::vector<OutcomeRow>& OutcomeRows() {
  static const std::vector<OutcomeRow> rows = [] {
    std::vector<OutcomeRow> out;
    const std::pair<const char*, Fault> faults[] = {{"Rejected", Fault::kRejected},
                                                    {"ServiceError", Fault::kServiceError},
                                                    {"Unreachable", Fault::kUnreachable},
                                                    {"CutAnswer", Fault::kCutAnswer},
                                                    {"TornRecord", Fault::kTornRecord}};
    for (const auto& [name, fault] : faults) {
      out.push_back({std::string(name) + "EmptyTable", fault, false});
      out.push_back({std::string(name) + "OneSession", fault, true});
    }
    return out;
  }();
  return rows;
}

// The rows' key comes from TAMSO_API_KEY: a rejection names the variable.
constexpr char kSignInHint[] = "Hint: TAMSO_API_KEY holds a key the service rejects";
constexpr char kLocalView[] = "This is the project's local session table";

class CleanUpOutcomesTest : public DeviceCommandTest, public ::testing::WithParamInterface<size_t> {
 protected:
  CleanUpOutcomesTest() {
    if (row().oneSession) {
      Start(1);
      // The dev context that owns the session, as a loop leaves it.
      json context = {{"name", "default"},
                      {"platform", "ios"},
                      {"session_id", SessionID(1)},
                      {"session_index", 0},
                      {"session_owned", true},
                      {"state", "running"},
                      {"pid", 0},
                      {"created_at", "2026-01-01T00:00:00Z"},
                      {"last_activity", "2026-01-01T00:00:00Z"}};
      repo_.Write(".tamso/dev-sessions/default/context.json", context.dump(2));
    }
    switch (row().fault) {
      case Fault::kRejected:
        broken_.On("*", "/{rest...}", [](const RecordedRequest&) {
          return Reply::Error(401, "Not authenticated", "Invalid or missing API key");
        });
        break;
      case Fault::kServiceError:
        broken_.On("*", "/{rest...}", [](const RecordedRequest&) {
          return Reply::Error(500, "Internal Server Error");
        });
        break;
      case Fault::kCutAnswer:
        broken_.On("*", "/{rest...}", [](const RecordedRequest&) {
          return Reply::Truncated(R"({"org_id":"org-1","email":"dev@example.com"})", 6, 200,
                                  "application/json");
        });
        break;
      case Fault::kUnreachable:
      case Fault::kTornRecord:
        break;
    }
    if (row().fault == Fault::kTornRecord) {
      repo_.Write(".tamso/device-sessions.json", "{\"sessions\": [");
      repo_.Write(".tamso/dev-sessions/default/context.json", "{\"name\": \"default\", \"sess");
    }
  }
  const OutcomeRow& row() const { return OutcomeRows()[GetParam()]; }
  bool serviceFails() const { return row().fault != Fault::kTornRecord; }

  // The command against the row's service: the stand-in for a torn record,
  // the failing one, or an address nothing listens on.
  RunResult runRow(const std::vector<std::string>& args) const {
    RunOptions extra;
    if (row().fault == Fault::kUnreachable) {
      extra.env["TAMSO_BACKEND_URL"] = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort());
    } else if (serviceFails()) {
      extra.service = &broken_;
    }
    return run(args, extra);
  }
  // The stop and cancel requests the stand-in took since `since` requests.
  size_t stopsSince(size_t since) const {
    size_t n = 0;
    std::vector<RecordedRequest> all = svc_.Requests();
    for (size_t i = since; i < all.size(); ++i) {
      if (all[i].route == FakeDevices::kCancel || all[i].route == FakeDevices::kSessionStop) ++n;
    }
    return n;
  }

  FakeService broken_;
};

TEST_P(CleanUpOutcomesTest, DeviceStopAll) {
  const size_t before = svc_.Requests().size();
  RunResult r = runRow({"device", "stop", "--all"});
  if (serviceFails()) EXPECT_THAT(r.err, Not(HasSubstr("All sessions stopped."))) << r.Describe();
  switch (row().fault) {
    case Fault::kRejected:
      EXPECT_EQ(r.exit_code, 1) << r.Describe();
      EXPECT_THAT(r.err, HasSubstr(kSignInHint)) << r.Describe();
      break;
    case Fault::kTornRecord:
      // The service was asked: it names what runs, and that is stopped.
      EXPECT_EQ(r.exit_code, 0) << r.Describe();
      if (row().oneSession) {
        EXPECT_THAT(r.err, HasSubstr("Stopped session 0 (" + SessionID(1) + ")")) << r.Describe();
        EXPECT_EQ(stopsSince(before), 1u);
      }
      break;
    default:
      EXPECT_EQ(r.exit_code, 1) << r.Describe();
      if (row().oneSession) {
        EXPECT_THAT(r.err, HasSubstr("Not stopped: session 0 (" + SessionID(1) + ")"))
            << r.Describe();
      } else {
        EXPECT_THAT(r.err, HasSubstr("No session was stopped")) << r.Describe();
      }
      EXPECT_THAT(r.err, HasSubstr("could not be asked for the sessions")) << r.Describe();
  }
  RunResult doc = runRow({"device", "stop", "--all", "--json"});
  if (row().fault != Fault::kRejected) {
    json out = json::parse(doc.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << doc.Describe();
    EXPECT_EQ(out["stopped_all"], doc.exit_code == 0) << doc.out;
  }
  if (serviceFails()) EXPECT_EQ(doc.exit_code, 1) << doc.Describe();
}

TEST_P(CleanUpOutcomesTest, DeviceStopOfOneSession) {
  const size_t before = svc_.Requests().size();
  RunResult r = runRow({"device", "stop", "--session-id", SessionID(1)});
  if (serviceFails()) {
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, Not(HasSubstr("Device session stopped."))) << r.Describe();
    if (row().fault == Fault::kRejected) EXPECT_THAT(r.err, HasSubstr(kSignInHint));
  } else if (row().oneSession) {
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_EQ(stopsSince(before), 1u);
  }
  // Whatever the service said, a success is one it gave.
  if (r.exit_code == 0) EXPECT_GE(stopsSince(before), 1u) << r.Describe();
}

TEST_P(CleanUpOutcomesTest, DeviceList) {
  RunResult r = runRow({"device", "list", "--json"});
  switch (row().fault) {
    case Fault::kRejected:
      // A rejected key is no reason to answer from the local table.
      EXPECT_EQ(r.exit_code, 1) << r.Describe();
      EXPECT_THAT(r.err, HasSubstr(kSignInHint)) << r.Describe();
      EXPECT_EQ(r.out, "") << r.Describe();
      break;
    case Fault::kTornRecord: {
      EXPECT_EQ(r.exit_code, 0) << r.Describe();
      json listed = json::parse(r.out, nullptr, false);
      EXPECT_EQ(listed.size(), row().oneSession ? 1u : 0u) << r.out;
      break;
    }
    default: {
      // The local table, said to be the local view and why, and no success.
      EXPECT_EQ(r.exit_code, 1) << r.Describe();
      EXPECT_THAT(r.err, HasSubstr(kLocalView)) << r.Describe();
      json listed = json::parse(r.out, nullptr, false);
      ASSERT_TRUE(listed.is_array()) << r.Describe();
      EXPECT_EQ(listed.size(), row().oneSession ? 1u : 0u) << r.out;
      RunResult text = runRow({"device", "list"});
      EXPECT_THAT(text.err, HasSubstr(kLocalView)) << text.Describe();
      EXPECT_THAT(text.err, Not(HasSubstr("No active device sessions."))) << text.Describe();
    }
  }
}

TEST_P(CleanUpOutcomesTest, DeviceInfo) {
  RunResult r = runRow({"device", "info", "--json"});
  switch (row().fault) {
    case Fault::kRejected:
      EXPECT_EQ(r.exit_code, 1) << r.Describe();
      EXPECT_THAT(r.err, HasSubstr(kSignInHint)) << r.Describe();
      EXPECT_EQ(r.out, "") << r.Describe();
      break;
    case Fault::kTornRecord:
      EXPECT_EQ(r.exit_code, 0) << r.Describe();
      break;
    default:
      EXPECT_EQ(r.exit_code, 1) << r.Describe();
      EXPECT_THAT(r.err, HasSubstr(kLocalView)) << r.Describe();
      if (row().oneSession) EXPECT_THAT(r.out, HasSubstr(SessionID(1))) << r.Describe();
  }
}

TEST_P(CleanUpOutcomesTest, DevStopAll) {
  RunResult r = runRow({"dev", "stop", "--all"});
  if (row().fault == Fault::kTornRecord) {
    // A record that cannot be read is not "nothing to stop".
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(repo_.Path(".tamso/dev-sessions/default/context.json")))
        << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("cannot be read")) << r.Describe();
    EXPECT_THAT(r.err, Not(HasSubstr("No dev contexts to stop."))) << r.Describe();
    return;
  }
  if (!row().oneSession) {
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("No dev contexts to stop.")) << r.Describe();
    return;
  }
  // The context's device could not be stopped: said, and the clean-up fails.
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("the device session " + SessionID(1) +
                               " of dev context 'default' was not stopped"))
      << r.Describe();
  EXPECT_THAT(r.err, Not(HasSubstr("Device session was stopped with the context.")))
      << r.Describe();
  if (row().fault == Fault::kRejected) EXPECT_THAT(r.err, HasSubstr(kSignInHint));
  // The record still names the device, for the next stop.
  json record = json::parse(repo_.Read(".tamso/dev-sessions/default/context.json"), nullptr, false);
  EXPECT_EQ(record.value("session_id", ""), SessionID(1)) << record.dump();
}

TEST_P(CleanUpOutcomesTest, DevList) {
  RunResult r = runRow({"dev", "list"});
  if (row().fault == Fault::kTornRecord) {
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(repo_.Path(".tamso/dev-sessions/default/context.json")))
        << r.Describe();
    EXPECT_THAT(r.err, Not(HasSubstr("No dev contexts yet."))) << r.Describe();
    return;
  }
  // The contexts are local records: the service plays no part.
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  if (row().oneSession) {
    EXPECT_THAT(r.out, HasSubstr("default")) << r.Describe();
  } else {
    EXPECT_THAT(r.err, HasSubstr("No dev contexts yet.")) << r.Describe();
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, CleanUpOutcomesTest,
                         ::testing::Range<size_t>(0, OutcomeRows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return OutcomeRows()[info.param].name;
                         });

}  // namespace
}  // namespace tamso::harness
