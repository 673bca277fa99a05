// What the hub's full-screen renderer writes and costs: the bytes of one
// spinner tick on the loading dashboard (only the changed row) beside a full
// repaint of the same frame, the time to draw a 200-row list frame, and a
// scroll key on a deeply nested module.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "api/client.h"
#include "platform/term/renderer.h"
#include "platform/term/style.h"
#include "platform/term/width.h"
#include "tui/hub.h"
#include "tui/library.h"

namespace {

using namespace tamso;

tui::hubModel LoadingDashboard() {
  // The colours of a terminal, as the hub draws them.
  platform::term::SetDefaultColorProfile(platform::term::ColorProfile::kTrueColor);
  auto services = std::make_shared<tui::HubServices>();
  services->now = [] { return base::Time::Now(); };
  services->appURL = [](bool) { return std::string("https://app.invalid"); };
  tui::hubModel m = tui::newHubModel("v1.0.0", false, services);
  m.width = 100;
  m.height = 40;
  // Signed in; the drawing asks the service nothing.
  m.client = tui::newServiceHubClient(api::Client("http://127.0.0.1:9", "key"));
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

void BM_SpinnerTickLineDiff(benchmark::State& state) {
  size_t bytes = 0, frames = 0;
  auto renderer =
      platform::term::NewFullScreenRenderer([&](std::string_view out) { bytes += out.size(); });
  renderer->Start();
  renderer->Resize(100, 40);
  tui::hubModel frames_of[2] = {LoadingDashboard(), Ticked(LoadingDashboard())};
  std::string views[2] = {frames_of[0].View(), frames_of[1].View()};
  renderer->Render(views[0]);
  bytes = 0;
  for (auto _ : state) {
    renderer->Render(views[++frames % 2]);
  }
  state.counters["bytes_per_tick"] = static_cast<double>(bytes) / static_cast<double>(frames);
}
BENCHMARK(BM_SpinnerTickLineDiff);

void BM_SpinnerTickFullRepaint(benchmark::State& state) {
  size_t bytes = 0, frames = 0;
  auto renderer =
      platform::term::NewFullScreenRenderer([&](std::string_view out) { bytes += out.size(); });
  renderer->Start();
  renderer->Resize(100, 40);
  tui::hubModel frames_of[2] = {LoadingDashboard(), Ticked(LoadingDashboard())};
  std::string views[2] = {frames_of[0].View(), frames_of[1].View()};
  renderer->Render(views[0]);
  bytes = 0;
  for (auto _ : state) {
    renderer->Repaint();
    renderer->Render(views[++frames % 2]);
  }
  state.counters["bytes_per_tick"] = static_cast<double>(bytes) / static_cast<double>(frames);
}
BENCHMARK(BM_SpinnerTickFullRepaint);

// The idle signed-in dashboard: a tick changes no visible row.
void BM_IdleDashboardTick(benchmark::State& state) {
  size_t bytes = 0, frames = 0;
  auto renderer =
      platform::term::NewFullScreenRenderer([&](std::string_view out) { bytes += out.size(); });
  renderer->Start();
  renderer->Resize(100, 40);
  tui::hubModel m = LoadingDashboard();
  m.loading = false;
  renderer->Render(m.View());
  bytes = 0;
  for (auto _ : state) {
    m = Ticked(m);
    renderer->Render(m.View());
    ++frames;
  }
  state.counters["bytes_per_tick"] = static_cast<double>(bytes) / static_cast<double>(frames);
}
BENCHMARK(BM_IdleDashboardTick);

// The same idle dashboard frame repainted whole, for comparison.
void BM_IdleDashboardFullRepaint(benchmark::State& state) {
  size_t bytes = 0, frames = 0;
  auto renderer =
      platform::term::NewFullScreenRenderer([&](std::string_view out) { bytes += out.size(); });
  renderer->Start();
  renderer->Resize(100, 40);
  tui::hubModel m = LoadingDashboard();
  m.loading = false;
  renderer->Render(m.View());
  bytes = 0;
  for (auto _ : state) {
    m = Ticked(m);
    renderer->Repaint();
    renderer->Render(m.View());
    ++frames;
  }
  state.counters["bytes_per_tick"] = static_cast<double>(bytes) / static_cast<double>(frames);
}
BENCHMARK(BM_IdleDashboardFullRepaint);

std::string ListFrame(int selected) {
  std::string view;
  for (int i = 0; i < 200; ++i) {
    std::string status = i % 3 == 0 ? "passed" : i % 3 == 1 ? "failed" : "running";
    view += (i == selected ? "  ▸ " : "    ") + tui::statusIcon(status) + "  " +
            tui::fitCells("test number " + std::to_string(i) + " of the list", 32) + "  " +
            tui::statusStyle(status).Render(platform::term::PadRight(status, 12)) + "\n";
  }
  return view;
}

void BM_Render200RowList(benchmark::State& state) {
  size_t bytes = 0;
  auto renderer =
      platform::term::NewFullScreenRenderer([&](std::string_view out) { bytes += out.size(); });
  renderer->Start();
  renderer->Resize(100, 250);
  std::string frames[2] = {ListFrame(0), ListFrame(1)};
  size_t i = 0;
  for (auto _ : state) {
    renderer->Repaint();
    renderer->Render(frames[++i % 2]);
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(i);
}
BENCHMARK(BM_Render200RowList);

// A key on the module detail of a 490-level block tree, and the frame that
// follows: the tree is rendered once, so a key costs what a frame costs.
void BM_DeepModuleScrollKey(benchmark::State& state) {
  std::string blocks, close;
  for (int i = 0; i < 490; ++i) {
    blocks += R"([{"type":"if","condition":"level )" + std::to_string(i) + R"(","thenChildren":)";
    close += "}]";
  }
  blocks += R"([{"type":"instructions","step_description":"innermost"}])" + close;
  tui::hubModel m = LoadingDashboard();
  m.loading = false;
  tui::ModuleItem module;
  module.ID = "m1";
  module.Name = "Deep";
  module.Blocks = std::make_shared<const std::vector<base::json::Value>>(
      nlohmann::json::parse(blocks).get<std::vector<base::json::Value>>());
  m.library.selectedModule = module;
  m.currentView = tui::viewModuleDetail;
  benchmark::DoNotOptimize(m.View());  // the first frame renders the tree
  platform::term::Key down;
  down.type = platform::term::KeyType::kDown;
  for (auto _ : state) {
    m = m.Update(platform::term::Msg(platform::term::KeyMsg{down})).first;
    benchmark::DoNotOptimize(m.View());
  }
}
BENCHMARK(BM_DeepModuleScrollKey)->Unit(benchmark::kMillisecond);

}  // namespace
