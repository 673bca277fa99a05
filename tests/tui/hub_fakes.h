// The hub's service families for its model tests (a slot per family, each
// faked only where a test takes its fake), test services, and helpers that
// feed keys and run commands.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/families.h"
#include "platform/term/keys.h"
#include "platform/term/runtime.h"
#include "platform/term/width.h"
#include "support/fake_families.h"
#include "tui/fakes/fake_account.h"
#include "tui/fakes/fake_apps.h"
#include "tui/fakes/fake_devices.h"
#include "tui/fakes/fake_integrations.h"
#include "tui/fakes/fake_library.h"
#include "tui/fakes/fake_projects.h"
#include "tui/fakes/fake_reports.h"
#include "tui/fakes/fake_runs.h"
#include "tui/fakes/fake_tags.h"
#include "tui/fakes/fake_tests.h"
#include "tui/fakes/fake_workflows.h"
#include "tui/hub.h"

namespace tamso::tui::testing_support {

namespace term = platform::term;

// The families a hub test hands the hub: a slot per family. A test fakes a
// family by taking its fake (tags(), apps(), ...) before the hub takes the
// families (the conversion to its families value); every family it leaves
// out fails each call ("<Family>.<Operation> is not faked"). The fakes
// record into one log, in the order of the calls.
class HubFamilies {
 public:
  FakeAccount& account() { return fake(state_->account, "account"); }
  FakeApps& apps() { return fake(state_->apps, "apps"); }
  FakeDevices& devices() { return fake(state_->devices, "devices"); }
  FakeIntegrations& integrations() { return fake(state_->integrations, "integrations"); }
  // The library screen's families: modules, scripts and files, and the
  // variables.
  FakeLibrary& library() { return fake(state_->library, "library and variables"); }
  FakeProjects& projects() { return fake(state_->projects, "projects"); }
  FakeReports& reports() { return fake(state_->reports, "reports"); }
  FakeRuns& runs() { return fake(state_->runs, "runs"); }
  FakeTags& tags() { return fake(state_->tags, "tags"); }
  FakeTests& tests() { return fake(state_->tests, "tests"); }
  FakeWorkflows& workflows() { return fake(state_->workflows, "workflows"); }

  // Every call the fakes received, in order.
  std::vector<std::string> Calls() const { return state_->log.Calls(); }
  // Where the families' credential stands; a test reports what the real
  // client would of the service's answers.
  api::SignIn& Standing() const { return state_->slots.Standing(); }

  // The families as the hub takes them; the same value each time.
  operator std::shared_ptr<const api::Families>() const {
    if (!state_->families) state_->families.emplace(state_->slots.Families());
    return std::shared_ptr<const api::Families>(state_, &*state_->families);
  }
  // Whether a model's families are these.
  friend bool operator==(const std::shared_ptr<const api::Families>& hub, const HubFamilies& c) {
    return c.state_->families && hub.get() == &*c.state_->families;
  }

 private:
  struct state {
    CallLog log;
    tamso::testing::FakeFamilies slots;
    std::unique_ptr<FakeAccount> account;
    std::unique_ptr<FakeApps> apps;
    std::unique_ptr<FakeDevices> devices;
    std::unique_ptr<FakeIntegrations> integrations;
    std::unique_ptr<FakeLibrary> library;
    std::unique_ptr<FakeProjects> projects;
    std::unique_ptr<FakeReports> reports;
    std::unique_ptr<FakeRuns> runs;
    std::unique_ptr<FakeTags> tags;
    std::unique_ptr<FakeTests> tests;
    std::unique_ptr<FakeWorkflows> workflows;
    // Set when the hub took the families.
    std::optional<api::Families> families;
  };

  template <typename Fake>
  Fake& fake(std::unique_ptr<Fake>& slot, std::string_view family) {
    if (!slot) {
      if (state_->families) {
        ADD_FAILURE() << "the " << family
                      << " family is faked after the hub took the families; fake it first";
      }
      slot = std::make_unique<Fake>();
      slot->ShareLogOf(state_->log);
      state_->slots.FakeEvery(*slot);
    }
    return *slot;
  }

  std::shared_ptr<state> state_ = std::make_shared<state>();
};

struct FakeWorld {
  HubFamilies client;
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
    s->activeToken = [tok]() -> base::Result<api::Credential> { return api::Credential{tok}; };
    std::shared_ptr<const api::Families> c = client;
    s->newClient = [c](const api::Credential&, bool) { return c; };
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

// The lines of a drawn view; a last line feed ends the last line.
inline std::vector<std::string> DrawnLines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    out.push_back(text.substr(at, nl - at));
  if (at < text.size()) out.push_back(text.substr(at));
  return out;
}

// A drawn view without styles, every run of blanks and line feeds one blank:
// what it says, wherever the window breaks its lines.
inline std::string Flat(const std::string& screen) {
  std::string out;
  for (char c : term::StripAnsi(screen)) {
    bool blank = c == ' ' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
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
