// A progress sink that keeps every event as "kind: text", in order, for the
// tests of the engines that report through one.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "progress/sink.h"

namespace tamso::harness {

class RecordingSink final : public progress::Sink {
 public:
  void Started(const progress::Start& start) override { add("started: ", start.version); }
  void StepBegan(std::string_view step) override { add("step: ", step); }
  void StepEnded() override { add("step ended: "); }
  void WaitingFor(const progress::Wait& wait) override { add("waiting: ", wait.page); }
  void NeedsInput(progress::Input input) override {
    add("input: ", input == progress::Input::kKeys ? "keys" : "none");
  }
  void Noted(const progress::Note& note) override {
    switch (note.tone) {
      case progress::Tone::kSuccess:
        return add("success: ", note.text);
      case progress::Tone::kWarning:
        return add("warning: ", note.text);
      case progress::Tone::kInfo:
        return add("info: ", note.text);
      case progress::Tone::kDetail:
        return add("detail: ", note.text);
      case progress::Tone::kFailure:
        return add("failure: ", note.text);
      case progress::Tone::kDebug:
        return add("debug: ", note.text);
      case progress::Tone::kLink:
        return add("link: ", std::string(note.label) + " " + std::string(note.text));
      case progress::Tone::kVerbatim:
        return add("verbatim: ", note.text);
      case progress::Tone::kBreak:
        return add("break: ");
    }
  }
  void Ended(const progress::Outcome& outcome) override {
    switch (outcome.kind) {
      case progress::Outcome::Kind::kDone:
        return add("done: ", outcome.text);
      case progress::Outcome::Kind::kCancelled:
        return add("cancelled: ", outcome.text);
      case progress::Outcome::Kind::kFailed:
        return add("failed: ", outcome.text);
    }
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  void add(std::string_view kind, std::string_view text = {}) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::string(kind) + std::string(text));
  }
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace tamso::harness
