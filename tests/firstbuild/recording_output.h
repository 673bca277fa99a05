// A progress sink that keeps every line the first build says as
// "<kind>: <text>", and prompts that answer from a script.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/shown_command.h"
#include "base/text.h"
#include "firstbuild/wizard_io.h"
#include "progress/first_build.h"
#include "progress/sink.h"

namespace tamso::firstbuild::testing {

// Each event is turned into the lines a user would see and appended in order of arrival. Tests
// compare these lines exactly, so the blank lines and the spaces after a tag are part of what is
// checked.
class RecordingOutput : public progress::Sink {
 public:
  // A nested note is indented as the command line shows it.
  void Noted(const progress::Note& note) override {
    // Two spaces for each level: "Done" as a success at depth 1 is kept as "success:   Done", the
    // tag's own space plus two.
    const std::string text =
        std::string(static_cast<size_t>(note.depth) * 2, ' ') + std::string(note.text);
    switch (note.tone) {
      case progress::Tone::kInfo:
        return Add("info: " + text);
      case progress::Tone::kSuccess:
        return Add("success: " + text);
      case progress::Tone::kWarning:
        return Add("warn: " + text);
      case progress::Tone::kDetail:
        return Add("dim: " + text);
      // A tone without a case of its own is still recorded, so a test sees it instead of losing
      // the line.
      default:
        return Add("other: " + text);
    }
  }
  // The first build's events as the lines the command line shows of them,
  // a blank line as "".
  void Building(const progress::FirstBuildBegan& b) override {
    Add("info: Building with: " + std::string(b.command));
    Add("");
  }
  void Built(const progress::FirstBuildEnded& b) override {
    Add("");
    if (b.ok) return Add("success: Build completed in " + std::string(b.took));
    // The colon appears only with an error text: key "ios" and error "exit 2" give "warn: Build
    // failed for ios: exit 2", and without an error the line ends at the key.
    Add("warn: Build failed for " + std::string(b.key) +
        (b.error.empty() ? "" : ": " + std::string(b.error)));
  }
  void BuildHelp(const progress::BuildFailureHelp& h) override {
    using Kind = progress::BuildFailureHelp::Kind;
    Add("");
    switch (h.kind) {
      case Kind::kLikelyCause:
        Add("info: Likely cause: " + std::string(h.cause));
        if (!h.fix.empty()) Add("dim:   Fix: " + std::string(h.fix));
        return;
      case Kind::kToolGuidance:
        Add("info: How to fix:");
        Add("");
        // Trimming first means no blank lines at either end, and guidance that is all space adds
        // none. "a\nb\n" becomes "dim:   a" and "dim:   b", while an empty line in the middle is
        // kept as a bare tag.
        for (std::string_view g = base::text::TrimSpace(h.guidance); !g.empty();) {
          const size_t nl = g.find('\n');
          Add("dim:   " + std::string(g.substr(0, nl)));
          // The last line has no newline after it. Without this break, npos + 1 would wrap to 0
          // and the same line would be added forever.
          if (nl == std::string_view::npos) break;
          g = g.substr(nl + 1);
        }
        return;
      case Kind::kEASWithoutNpx:
        Add("info: Tip: use npx to avoid requiring global EAS CLI:");
        Add("dim:   npx --yes eas-cli build ...");
        Add("dim:   " + buildCommand(h.key));
        return;
    }
  }
  void Uploading(const progress::FirstUpload& u) override {
    Add("");
    // The same event type arrives at the start and at the end of an upload. The file is shown only
    // at the start, the app and build id only at the end.
    if (!u.done) {
      Add("info: Uploading: " + std::string(u.file));
      Add("info: Build Version: " + std::string(u.version));
      Add("");
      return;
    }
    Add("success: Upload complete!");
    Add("kv: App: " + std::string(u.app));
    Add("kv: Build Version: " + std::string(u.version));
    if (!u.versionID.empty()) Add("kv: Build ID: " + std::string(u.versionID));
  }
  void Planned(const progress::FirstBuildPlan& p) override {
    using Kind = progress::FirstBuildPlan::Kind;
    Add("");
    switch (p.kind) {
      case Kind::kResults:
        Add("info: Dev stream build results:");
        Add("");
        return;
      case Kind::kAppsToCreate: {
        Add("info: Creating apps to store your builds:");
        Add("");
        size_t n = 0;
        // The list is held by pointer and followed without a check, so an event of this kind has
        // to carry one. The same goes for the problems of a missing prerequisites event.
        for (const progress::PlannedApp& a : *p.apps) {
          Add("info:   " + std::to_string(++n) + ". " + std::string(a.name) + "  (" +
              std::string(a.platform) + ")");
        }
        Add("");
        return;
      }
      case Kind::kMissingPrerequisites: {
        Add("warn: Missing prerequisites for " + std::string(p.platform) + " build:");
        size_t n = 0;
        for (std::string_view problem : *p.problems)
          Add("dim:   " + std::to_string(++n) + ". " + std::string(problem));
        Add("");
        return;
      }
      case Kind::kNotSimulatorProfile:
        Add("warn: Profile \"" + std::string(p.profile) + "\" is not a simulator build for " +
            std::string(p.key) + " (Tamso requires simulator builds for iOS).");
        if (p.alternative) Add("");
        return;
      case Kind::kNextBuild:
        Add("dim: Optional next: " + buildCommand(p.key));
        return;
    }
  }

  // Returns a copy made under the lock, so a test can go through it while another thread is still
  // adding lines.
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  // The lines without blank ones.
  std::vector<std::string> Said() const {
    std::vector<std::string> out;
    // The lock is taken inside Lines(). Holding mu_ here as well would deadlock, since a
    // std::mutex cannot be locked twice by one thread.
    for (auto& l : Lines())
      if (!l.empty()) out.push_back(l);
    return out;
  }

 private:
  static std::string buildCommand(std::string_view key) {
    return base::ShownCommand::Of("tamso", "build", "--platform", key).Shown();
  }
  // Takes the lock for one line only, so the lines of two events sent from different threads may
  // be mixed.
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
  // Each kind of prompt has its own queue, while all of them record into asked, which therefore
  // shows the order across kinds.
  std::deque<bool> confirms;
  std::deque<std::string> selections;
  std::deque<std::string> answers;
  std::vector<std::string> asked;
  // The option labels of each selection, in order.
  std::vector<std::vector<std::string>> offered;

  // The callbacks hold a pointer to this object, so it must outlive the returned prompts and must
  // not be moved while they are in use.
  wizardPrompts Bind() {
    wizardPrompts p;
    p.confirm = [this](std::string_view q, bool) -> base::Result<bool> {
      // Recorded before the queue is looked at, so a question that fails with "EOF" is still seen
      // in asked.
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
      // The scripted value is returned without being compared with the options, so a misspelt one
      // reaches the code under test as it is.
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
