// A recording service client (every family of tui/fakes/ in one) and test
// services for the hub's model tests, and helpers that feed keys and run
// commands.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/term/keys.h"
#include "platform/term/runtime.h"
#include "tui/fakes/fake_account.h"
#include "tui/fakes/fake_apps.h"
#include "tui/fakes/fake_devices.h"
#include "tui/fakes/fake_hub_steps.h"
#include "tui/fakes/fake_integrations.h"
#include "tui/fakes/fake_library.h"
#include "tui/fakes/fake_reports.h"
#include "tui/fakes/fake_runs.h"
#include "tui/fakes/fake_tags.h"
#include "tui/fakes/fake_tests.h"
#include "tui/fakes/fake_workflows.h"
#include "tui/hub.h"

namespace tamso::tui::testing_support {

namespace term = platform::term;

// Every family the hub uses, faked, recording into one log.
class RecordingClient : public FakeAccount,
                        public FakeTests,
                        public FakeTags,
                        public FakeRuns,
                        public FakeWorkflows,
                        public FakeApps,
                        public FakeDevices,
                        public FakeReports,
                        public FakeLibrary,
                        public FakeIntegrations,
                        public FakeHubSteps {
 public:
  RecordingClient() {
    hub_.account = this;
    hub_.tests = this;
    hub_.tags = this;
    hub_.runs = this;
    hub_.workflows = this;
    hub_.apps = this;
    hub_.devices = this;
    hub_.reports = this;
    hub_.library = this;
    hub_.variables = this;
    hub_.integrations = this;
    hub_.steps = this;
  }
  RecordingClient(const RecordingClient&) = delete;
  RecordingClient& operator=(const RecordingClient&) = delete;
  const HubClient& Hub() const { return hub_; }

 private:
  HubClient hub_;
};

// A shared recording client that stands in for the hub's client wherever
// one is taken.
class RecordingHub {
 public:
  RecordingHub() : client_(std::make_shared<RecordingClient>()) {}
  RecordingClient* operator->() const { return client_.get(); }
  RecordingClient& operator*() const { return *client_; }
  operator std::shared_ptr<const HubClient>() const { return {client_, &client_->Hub()}; }
  // Whether a model's client is this one.
  friend bool operator==(const std::shared_ptr<const HubClient>& hub, const RecordingHub& c) {
    return hub.get() == &c->Hub();
  }

 private:
  std::shared_ptr<RecordingClient> client_;
};

struct FakeWorld {
  RecordingHub client;
  std::string token;  // "" signed out
  std::string cwd = "/nonexistent-hub-dir";
  base::Time now = base::Time::FromUnix(1'800'000'000);
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
  // What was put on the clipboard, in order.
  std::shared_ptr<std::vector<std::string>> clipboard =
      std::make_shared<std::vector<std::string>>();

  std::shared_ptr<const HubServices> Services() const {
    auto s = std::make_shared<HubServices>();
    std::string tok = token;
    s->activeToken = [tok]() -> base::Result<std::string> { return tok; };
    std::shared_ptr<const HubClient> c = client;
    s->newClient = [c](const std::string&, bool) { return c; };
    auto o = opened;
    s->openBrowserFn = [o](std::string_view url) -> base::Status {
      o->push_back(std::string(url));
      return base::Ok();
    };
    std::string dir = cwd;
    s->workingDirectory = [dir]() -> base::Result<std::string> { return dir; };
    s->appURL = [](bool dev) {
      return std::string(dev ? "https://dev.app.invalid" : "https://app.invalid");
    };
    base::Time t = now;
    s->now = [t] { return t; };
    auto clip = clipboard;
    s->writeClipboardText = [clip](std::string_view text) -> base::Status {
      clip->push_back(std::string(text));
      return base::Ok();
    };
    s->currentReportCommandName = [] { return std::string("tamso"); };
    return s;
  }
};

inline term::KeyMsg KeyOf(std::string_view name) {
  term::Key k;
  if (name == "enter") {
    k.type = term::KeyType::kEnter;
  } else if (name == "esc") {
    k.type = term::KeyType::kEscape;
  } else if (name == "tab") {
    k.type = term::KeyType::kTab;
  } else if (name == "up") {
    k.type = term::KeyType::kUp;
  } else if (name == "down") {
    k.type = term::KeyType::kDown;
  } else if (name == "backspace") {
    k.type = term::KeyType::kBackspace;
  } else if (name == "space") {
    k.type = term::KeyType::kSpace;
  } else if (name.starts_with("ctrl+")) {
    k.rune = static_cast<char32_t>(name[5]);
    k.ctrl = true;
  } else {
    term::KeyDecoder d;
    auto keys = d.Feed(name);
    return term::KeyMsg{keys.at(0)};
  }
  return term::KeyMsg{k};
}

inline std::pair<hubModel, Cmd> Press(const hubModel& m, std::string_view key) {
  return m.Update(term::Msg(KeyOf(key)));
}

inline hubModel Type(hubModel m, std::string_view text) {
  for (char c : text)
    m = Press(m, std::string(1, c)).first;
  return m;
}

// Runs a command as the framework would, expanding batches; returns the
// messages (a timer's after its delay).
inline std::vector<term::Msg> RunCmd(const Cmd& cmd) {
  std::vector<term::Msg> out;
  if (!cmd) return out;
  term::Msg msg = cmd(base::Background());
  if (auto* batch = std::any_cast<term::BatchMsg>(&msg)) {
    for (const Cmd& c : batch->cmds) {
      auto inner = RunCmd(c);
      out.insert(out.end(), inner.begin(), inner.end());
    }
    return out;
  }
  if (msg.has_value()) out.push_back(std::move(msg));
  return out;
}

inline bool IsQuit(const Cmd& cmd) {
  if (!cmd) return false;
  term::Msg msg = cmd(base::Background());
  return std::any_cast<term::QuitMsg>(&msg) != nullptr;
}

// Runs the command and feeds what it delivers back, following the commands
// those messages start; timers (the spinner, device polls) end at once.
inline hubModel SettleCmd(hubModel m, const Cmd& cmd, int depth = 0) {
  if (!cmd || depth > 4) return m;
  auto ended = base::WithCancel(base::Background());
  ended.second();
  const base::Context ctx = ended.first;
  std::vector<term::Msg> msgs;
  std::function<void(const Cmd&)> run = [&](const Cmd& c) {
    if (!c) return;
    term::Msg msg = c(ctx);
    if (auto* batch = std::any_cast<term::BatchMsg>(&msg)) {
      for (const Cmd& inner : batch->cmds)
        run(inner);
    } else if (msg.has_value()) {
      msgs.push_back(std::move(msg));
    }
  };
  run(cmd);
  for (const term::Msg& msg : msgs) {
    auto [next, follow] = m.Update(msg);
    m = SettleCmd(std::move(next), follow, depth + 1);
  }
  return m;
}

// The keys pressed one after another, each one's work settled.
inline hubModel PressKeys(hubModel m, const std::vector<std::string>& keys) {
  for (const std::string& k : keys) {
    auto [next, cmd] = Press(m, k);
    m = SettleCmd(std::move(next), cmd);
  }
  return m;
}

// A signed-in model on the dashboard, done loading.
inline hubModel SignedIn(const FakeWorld& world) {
  hubModel m = newHubModel("v1.2.3", false, world.Services());
  m = m.Update(term::Msg(AuthMsg{world.client, "key-1", std::nullopt})).first;
  m = m.Update(term::Msg(TestListMsg{})).first;
  return m;
}

inline hubModel SignedOut(const FakeWorld& world) {
  hubModel m = newHubModel("v1.2.3", false, world.Services());
  m.loading = false;
  return m;
}

}  // namespace tamso::tui::testing_support

namespace tamso::tui::testing_support {
template <typename T>
const T* Find(const std::vector<term::Msg>& msgs) {
  for (const auto& m : msgs) {
    if (const T* t = std::any_cast<T>(&m)) return t;
  }
  return nullptr;
}

inline api::SimpleTest RemoteTest(std::string id, std::string name) {
  api::SimpleTest t;
  t.id = std::move(id);
  t.name = std::move(name);
  t.platform = "ios";
  return t;
}

inline api::CLIEnhancedHistoryResponse OneRun(std::string id, std::string status,
                                              std::string time) {
  api::CLIEnhancedHistoryResponse r;
  api::CLIEnhancedHistoryItem item;
  item.id = std::move(id);
  item.status = std::move(status);
  item.execution_time = std::move(time);
  item.duration = 12.4;
  r.items.push_back(item);
  return r;
}

constexpr char kProjectYAML[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

}  // namespace tamso::tui::testing_support
