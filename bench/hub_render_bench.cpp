// What the hub's full-screen renderer writes and costs: the bytes of one
// spinner tick on the loading dashboard (only the changed row) beside a full
// repaint of the same frame, and the time of one test-list frame with 200
// tests (the hub's view and the renderer's diff to a string), and a scroll
// key on a deeply nested module.
#include <benchmark/benchmark.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_size.h"
#include "platform/term/renderer.h"
#include "platform/term/style.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"
#include "tui/library.h"

namespace {

using namespace tamso;
using tui::testing_support::FakeWorld;

// Every function of the hub's services, over the recording client of the
// hub's tests; nothing reaches the system or the network.
std::shared_ptr<const tui::HubServices> BenchServices(const FakeWorld& world) {
  auto s = std::make_shared<tui::HubServices>(*world.Services());
  s->programArgs = [] { return std::vector<std::string>{"hub"}; };
  s->selfExecutable = [] { return std::string("/nonexistent/tamso"); };
  s->storedCredentials = [] {
    return tui::storedSignIn{api::SignInState::kUnchecked, "bench@example.com"};
  };
  s->backendURL = [](bool) { return std::string("https://api.invalid"); };
  s->homeDirectory = [] { return std::string("/nonexistent-home"); };
  s->monitorTest = [](const base::Context&, const api::RunsService&, const std::string&,
                      const std::string&, const std::function<void(const sse::TestStatus&)>&) {
    return sse::TestOutcome{};
  };
  return s;
}

// The names of the services' functions that are unset.
std::vector<std::string> UnsetServices(const tui::HubServices& s) {
  std::vector<std::string> unset;
  auto check = [&](bool set, const char* name) {
    if (!set) unset.push_back(name);
  };
  check(bool(s.activeToken), "activeToken");
  check(bool(s.newClient), "newClient");
  check(bool(s.openBrowserFn), "openBrowserFn");
  check(bool(s.workingDirectory), "workingDirectory");
  check(bool(s.appURL), "appURL");
  check(bool(s.now), "now");
  check(bool(s.currentReportCommandName), "currentReportCommandName");
  check(bool(s.programArgs), "programArgs");
  check(bool(s.selfExecutable), "selfExecutable");
  check(bool(s.storedCredentials), "storedCredentials");
  check(bool(s.backendURL), "backendURL");
  check(bool(s.homeDirectory), "homeDirectory");
  check(bool(s.monitorTest), "monitorTest");
  check(bool(s.writeClipboardText), "writeClipboardText");
  return unset;
}

// Builds a model with `make`, or says why not: an unset service function
// (listed, or reached by the hub although this bench does not know it) is
// the bench's error, not an abort.
template <class Make>
std::optional<tui::hubModel> Model(benchmark::State& state, Make make) {
  FakeWorld world;
  auto services = BenchServices(world);
  if (auto unset = UnsetServices(*services); !unset.empty()) {
    std::string names;
    for (const auto& n : unset)
      names += (names.empty() ? "" : ", ") + n;
    state.SkipWithError(("hub services left unset: " + names).c_str());
    return std::nullopt;
  }
  try {
    return make(world, services);
  } catch (const std::bad_function_call&) {
    state.SkipWithError("the hub called a service function that this bench does not supply");
    return std::nullopt;
  }
}

tui::hubModel LoadingDashboard(const FakeWorld& world,
                               std::shared_ptr<const tui::HubServices> services) {
  // The colours of a terminal, as the hub draws them.
  platform::term::SetDefaultColorProfile(platform::term::ColorProfile::kTrueColor);
  tui::hubModel m = tui::newHubModel("v1.0.0", false, std::move(services));
  m.width = 100;
  m.height = 40;
  // Signed in; the drawing asks the service nothing.
  m.client = world.client;
  m.apiKey = "key";
  return m;
}

// The next spinner frame, as the framework's tick would bring it.
tui::hubModel Ticked(const tui::hubModel& m) {
  platform::term::Msg tick = platform::term::SpinnerTickMsg{m.spinner.ID(), 0};
  tui::hubModel copy = m;
  // The chain's tag moves on with each tick; take the spinner's own next tick.
  copy.spinner.Update(tick);
  return copy;
}

// Renders two dashboard frames in turn; `repaint` redraws the whole screen
// before each.
void SpinnerTick(benchmark::State& state, bool repaint) {
  auto first = Model(state, LoadingDashboard);
  if (!first) return;
  size_t bytes = 0, frames = 0;
  auto renderer =
      platform::term::NewFullScreenRenderer([&](std::string_view out) { bytes += out.size(); });
  renderer->Start();
  renderer->Resize(100, 40);
  std::string views[2] = {first->View(), Ticked(*first).View()};
  renderer->Render(views[0]);
  bytes = 0;
  for (auto _ : state) {
    if (repaint) renderer->Repaint();
    renderer->Render(views[++frames % 2]);
  }
  state.counters["bytes_per_tick"] = static_cast<double>(bytes) / static_cast<double>(frames);
}
BENCHMARK_CAPTURE(SpinnerTick, line_diff, false);
BENCHMARK_CAPTURE(SpinnerTick, full_repaint, true);

// The idle signed-in dashboard: a tick changes no visible row.
void IdleDashboardTick(benchmark::State& state, bool repaint) {
  auto m = Model(state, LoadingDashboard);
  if (!m) return;
  m->loading = false;
  size_t bytes = 0, frames = 0;
  auto renderer =
      platform::term::NewFullScreenRenderer([&](std::string_view out) { bytes += out.size(); });
  renderer->Start();
  renderer->Resize(100, 40);
  renderer->Render(m->View());
  bytes = 0;
  for (auto _ : state) {
    *m = Ticked(*m);
    if (repaint) renderer->Repaint();
    renderer->Render(m->View());
    ++frames;
  }
  state.counters["bytes_per_tick"] = static_cast<double>(bytes) / static_cast<double>(frames);
}
BENCHMARK_CAPTURE(IdleDashboardTick, line_diff, false);
BENCHMARK_CAPTURE(IdleDashboardTick, full_repaint, true);

constexpr int kListTests = 200;

// The signed-in hub on the test list, with kListTests tests of mixed
// platforms, tags, apps and sync states, at 120x40.
tui::hubModel TestList(const FakeWorld& world, std::shared_ptr<const tui::HubServices> services) {
  platform::term::SetDefaultColorProfile(platform::term::ColorProfile::kTrueColor);
  tui::hubModel m = tui::newHubModel("v1.0.0", false, std::move(services));
  m = m.Update(platform::term::Msg(tui::AuthMsg{world.client, "key", std::nullopt})).first;
  m = m.Update(platform::term::Msg(platform::term::WindowSizeMsg{120, 40})).first;
  std::vector<tui::TestItem> tests;
  const char* platforms[] = {"ios", "android", ""};
  const char* sync[] = {"synced", "local-only", "remote-only", "modified"};
  for (int i = 0; i < kListTests; ++i) {
    tui::TestItem t;
    t.ID = "test-" + std::to_string(i);
    t.Name = "Checkout flow number " + std::to_string(i) + " with a longer name than fits";
    t.Platform = platforms[i % 3];
    if (i % 2 == 0) t.Tags.push_back(api::TestTag{"t1", "Smoke", ""});
    if (i % 5 == 0) t.Tags.push_back(api::TestTag{"t2", "Nightly", ""});
    t.AppID = i % 4 == 0 ? "" : "app-" + std::to_string(i % 4);
    t.AppName = t.AppID.empty() ? "" : "Shop " + std::to_string(i % 4);
    t.SyncStatus = sync[i % 4];
    t.Source = i % 3 == 0 ? "remote" : "local";
    tests.push_back(std::move(t));
  }
  m = m.Update(platform::term::Msg(tui::TestListMsg{std::move(tests), "", std::nullopt})).first;
  m.currentView = tui::viewTestList;
  return m;
}

// One frame of the test list as the hub draws it when the cursor moves: the
// view of the model and the renderer's output for it, written to a string.
void BM_TestList200Frame(benchmark::State& state) {
  auto m = Model(state, TestList);
  if (!m) return;
  if (tui::visibleTests(m->testList, m->tests).size() != static_cast<size_t>(kListTests)) {
    state.SkipWithError("the test list does not hold the bench's tests");
    return;
  }
  std::string screen;
  size_t bytes = 0, frames = 0;
  auto renderer = platform::term::NewFullScreenRenderer([&](std::string_view out) {
    screen.assign(out);
    bytes += out.size();
  });
  renderer->Start();
  renderer->Resize(120, 40);
  tui::hubModel at[2] = {*m, *m};
  at[1].testList.cursor = 1;
  renderer->Render(at[0].View());
  bytes = 0;
  for (auto _ : state) {
    renderer->Render(at[++frames % 2].View());
    benchmark::DoNotOptimize(screen.data());
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(frames);
}
BENCHMARK(BM_TestList200Frame)->Unit(benchmark::kMicrosecond);

// A key on the module detail of a deeply nested block tree, and the frame
// that follows: the tree is rendered once, so a key costs what a frame costs.
void BM_DeepModuleScrollKey(benchmark::State& state) {
  auto m = Model(state, LoadingDashboard);
  if (!m) return;
  m->loading = false;
  const int depth = tamso::bench::BenchSize(490, 40);
  std::string blocks, close;
  for (int i = 0; i < depth; ++i) {
    blocks += R"([{"type":"if","condition":"level )" + std::to_string(i) + R"(","thenChildren":)";
    close += "}]";
  }
  blocks += R"([{"type":"instructions","step_description":"innermost"}])" + close;
  tui::ModuleItem module;
  module.ID = "m1";
  module.Name = "Deep";
  module.Blocks = std::make_shared<const std::vector<base::json::Value>>(
      nlohmann::json::parse(blocks).get<std::vector<base::json::Value>>());
  m->library.selectedModule = module;
  m->currentView = tui::viewModuleDetail;
  benchmark::DoNotOptimize(m->View());  // the first frame renders the tree
  platform::term::Key down;
  down.type = platform::term::KeyType::kDown;
  for (auto _ : state) {
    *m = m->Update(platform::term::Msg(platform::term::KeyMsg{down})).first;
    benchmark::DoNotOptimize(m->View());
  }
}
BENCHMARK(BM_DeepModuleScrollKey)->Unit(benchmark::kMillisecond);

}  // namespace
