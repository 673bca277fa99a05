// Drives the output kit's interactive pieces for the pseudo-terminal tests:
//   ui_driver select <default>   single selection of four options
//   ui_driver prompt-select      single selection without default
//   ui_driver multi              multiple selection of ten options
//   ui_driver secret             secret prompt, then a plain prompt
//   ui_driver confirm            a yes/no question, default no
//   ui_driver spinner            spinner until three frames are drawn (on a
//                                terminal) or its line is written
//   ui_driver spinner-messages   A, A, B, A, stop, A, stop
// Results go to standard error as lines starting with "RESULT ".
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/text.h"
#include "ui/ui.h"

namespace ui = tamso::ui;

namespace {

void Result(const std::string& text) {
  std::string line = "RESULT " + text + "\n";
  fwrite(line.data(), 1, line.size(), stderr);
  fflush(stderr);
}

// Passes every write on to the stream it wraps and counts them.
class CountingWriter : public ui::Writer {
 public:
  explicit CountingWriter(std::shared_ptr<ui::Writer> next) : next_(std::move(next)) {}
  tamso::base::Result<size_t> Write(std::string_view bytes) override {
    auto written = next_->Write(bytes);
    {
      std::lock_guard lock(mu_);
      ++writes_;
    }
    cv_.notify_all();
    return written;
  }
  // False when n writes have not come within a minute.
  bool WaitForWrites(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::minutes(1), [&] { return writes_ >= n; });
  }

 private:
  std::shared_ptr<ui::Writer> next_;
  std::mutex mu_;
  std::condition_variable cv_;
  int writes_ = 0;
};

std::string Join(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& v : values)
    out += (out.empty() ? "" : ",") + v;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "select") {
    std::vector<ui::SelectOption> options = {
        {"Alpha", "a", "first letter"}, {"Beta", "b", ""}, {"Gamma", "g", ""}, {"Delta", "d", ""}};
    auto r =
        ui::Select("Pick a letter", options, argc > 2 ? std::atoi(argv[2]) : 0, "use --letter");
    Result(r.ok() ? "index=" + std::to_string(r->Index) + " value=" + r->Value
                  : "error=" + r.error().text());
  } else if (mode == "prompt-select") {
    auto r = ui::PromptSelect("Pick a platform", {"ios", "android"}, "use --platform");
    Result(r.ok() ? "index=" + std::to_string(*r) : "error=" + r.error().text());
  } else if (mode == "multi") {
    std::vector<ui::SelectOption> options;
    for (int i = 1; i <= 10; ++i) {
      options.push_back({"Option " + std::to_string(i), "v" + std::to_string(i), ""});
    }
    auto r = ui::MultiSelect("Install for", options, {"v2"}, "use --agent");
    if (r.ok()) {
      Result("values=" + Join(*r));
    } else {
      Result("error=" + r.error().text() +
             (tamso::base::Is(r.error(), ui::ErrSelectionCancelled()) ? " sentinel" : ""));
    }
  } else if (mode == "secret") {
    auto r = ui::PromptSecret("API key:", "use --api-key");
    Result(r.ok() ? "secret=[" + *r + "]" : "error=" + r.error().text());
    auto again = ui::Prompt("Continue?", "use --continue");
    Result(again.ok() ? "answer=[" + *again + "]" : "error=" + again.error().text());
  } else if (mode == "confirm") {
    auto r = ui::PromptConfirm("Delete it?", false, "use --force");
    Result(r.ok() ? (*r ? "yes" : "no") : "error=" + r.error().text());
  } else if (mode == "spinner") {
    auto counter = std::make_shared<CountingWriter>(ui::StderrW());
    ui::SetStderrW(counter);
    ui::StartSpinner("Starting test execution...");
    // On a terminal each frame is one write; elsewhere the message is one line.
    const bool drawn = counter->WaitForWrites(isatty(STDERR_FILENO) ? 3 : 1);
    ui::StopSpinner();
    ui::SetStderrW(nullptr);
    Result(drawn ? "stopped" : "nothing drawn");
  } else if (mode == "spinner-messages") {
    for (const char* m : {"A", "A", "B", "A"})
      ui::StartSpinner(m);
    ui::StopSpinner();
    ui::StartSpinner("A");
    ui::StopSpinner();
    Result("stopped");
  } else {
    return 2;
  }
  return 0;
}
