// A wizardOutput that keeps every line as "<kind>: <text>", and prompts that
// answer from a script.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "firstbuild/wizard_io.h"

namespace tamso::firstbuild::testing {

class RecordingOutput : public wizardOutput {
 public:
  void Blank() override { Add(""); }
  void Info(std::string_view l) override { Add("info: " + std::string(l)); }
  void Success(std::string_view l) override { Add("success: " + std::string(l)); }
  void Warning(std::string_view l) override { Add("warn: " + std::string(l)); }
  void Dim(std::string_view l) override { Add("dim: " + std::string(l)); }
  void KeyValue(std::string_view k, std::string_view v) override {
    Add("kv: " + std::string(k) + " " + std::string(v));
  }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  // The lines without blank ones.
  std::vector<std::string> Said() const {
    std::vector<std::string> out;
    for (auto& l : Lines())
      if (!l.empty()) out.push_back(l);
    return out;
  }

 private:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(std::move(line));
  }
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// Answers confirm questions from a queue (an empty queue fails the prompt)
// and records each question.
struct ScriptedPrompts {
  std::deque<bool> confirms;
  std::deque<std::string> selections;
  std::deque<std::string> answers;
  std::vector<std::string> asked;
  // The option labels of each selection, in order.
  std::vector<std::vector<std::string>> offered;

  wizardPrompts Bind() {
    wizardPrompts p;
    p.confirm = [this](std::string_view q, bool) -> base::Result<bool> {
      asked.emplace_back(q);
      if (confirms.empty()) return base::Error("EOF");
      bool v = confirms.front();
      confirms.pop_front();
      return v;
    };
    p.select = [this](std::string_view q,
                      const std::vector<wizardChoice>& options) -> base::Result<std::string> {
      asked.emplace_back(q);
      std::vector<std::string> labels;
      for (const auto& o : options)
        labels.push_back(o.Label);
      offered.push_back(labels);
      if (selections.empty()) return base::Error("EOF");
      std::string v = selections.front();
      selections.pop_front();
      return v;
    };
    p.prompt = [this](std::string_view q) -> base::Result<std::string> {
      asked.emplace_back(q);
      if (answers.empty()) return base::Error("EOF");
      std::string v = answers.front();
      answers.pop_front();
      return v;
    };
    return p;
  }
};

}  // namespace tamso::firstbuild::testing
