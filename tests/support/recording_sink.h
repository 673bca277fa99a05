// A progress sink that keeps every event as "kind: text", in order, for the
// tests of the engines that report through one. A dev loop's events keep
// their data: "ready: native, cockpit http://..., viewer ..., context ctx,
// session 3", "rebuilt: native, build failed: compile error, android, keys".
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "progress/dev_loop.h"
#include "progress/run.h"
#include "progress/sink.h"

namespace tamso::harness {

// Turns progress events into lines of text for a test to compare. The overrides build their text
// from the event alone, and add puts the kind in front and appends the line under mu_, so events
// may come from one thread while another calls lines(). The order of the lines is the order in
// which add took the lock. Text is copied into strings, so nothing in a stored line depends on the
// event once the call has returned.
class RecordingSink final : public progress::Sink {
 public:
  void Started(const progress::Start& start) override {
    std::string text(start.version);
    // Without a loop the line holds the version alone; with one it reads like "started: 1.0,
    // native loop of F debug/android".
    if (start.loop) {
      text += ", " + loopName(start.loop->loop) + " loop of " + std::string(start.loop->framework) +
              " " + std::string(start.loop->profile) + "/" + std::string(start.loop->platform);
    }
    add("started: ", text);
  }
  void StepBegan(std::string_view step) override { add("step: ", step); }
  // With no text to add, the stored line is "step ended: ", trailing space included.
  void StepEnded() override { add("step ended: "); }
  void NeedsInput(progress::Input input) override {
    add("input: ", input == progress::Input::kKeys ? "keys" : "none");
  }
  // A nested note is indented as the command line shows it.
  void Noted(const progress::Note& note_in) override {
    // Two spaces for each level: depth 2 puts four in front of the text.
    const std::string indented =
        std::string(static_cast<size_t>(note_in.depth) * 2, ' ') + std::string(note_in.text);
    // The event is const, so a copy takes the indented text. indented is a named local and lives
    // until add has copied its characters.
    progress::Note note = note_in;
    note.text = indented;
    // There is no default: a tone outside these cases would be recorded by no line.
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
        // The indent was put before the text, so it lands after the label: label "docs" at depth 1
        // gives "link: docs", then three spaces, then the text.
        return add("link: ", std::string(note.label) + " " + std::string(note.text));
      case progress::Tone::kVerbatim:
        return add("verbatim: ", note.text);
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
  void Ready(const progress::LoopReady& ready) override {
    // The order of the parts is fixed, and tests that compare whole lines depend on it. The
    // viewer, context and session parts are present even when their values are empty.
    std::vector<std::string> parts{loopName(ready.loop)};
    if (!ready.cockpit.empty()) parts.push_back("cockpit " + std::string(ready.cockpit));
    parts.push_back("viewer " + std::string(ready.viewer));
    // The kind of link decides the words; kNone adds no part at all, even if deepLink holds text.
    switch (ready.link) {
      case progress::DeepLink::kNone:
        break;
      case progress::DeepLink::kOpened:
        parts.push_back("deep link opened " + std::string(ready.deepLink));
        break;
      case progress::DeepLink::kManual:
        parts.push_back("deep link to open " + std::string(ready.deepLink));
        break;
      case progress::DeepLink::kTunnel:
        parts.push_back("tunnel " + std::string(ready.deepLink));
        break;
    }
    if (!ready.installedBuild.empty())
      parts.push_back("build " + std::string(ready.installedBuild));
    if (!ready.installedApp.empty()) parts.push_back("app " + std::string(ready.installedApp));
    parts.push_back("context " + std::string(ready.context));
    parts.push_back("session " + std::to_string(ready.sessionIndex));
    // Only the exception is written: a loop that does rebuild gets no part for it.
    if (!ready.rebuilds) parts.push_back("no rebuilds");
    add("ready: ", joined(parts));
  }
  void Listening(const progress::LoopControls& controls) override {
    add("listening: ", loopName(controls.loop) + (controls.keys ? ", keys" : ", commands"));
  }
  void Rebuilding(std::string_view platform) override { add("rebuilding: ", platform); }
  void Rebuilt(const progress::LoopRebuild& rebuild) override {
    using Outcome = progress::LoopRebuild::Outcome;
    std::vector<std::string> parts{loopName(rebuild.loop)};
    // For the failed outcomes: "build failed" with the error "compile error" gives the part "build
    // failed: compile error".
    auto failed = [&](std::string_view what) {
      parts.push_back(std::string(what) + ": " + std::string(rebuild.error));
    };
    switch (rebuild.outcome) {
      case Outcome::kRebuilt:
        // Gives parts such as "rebuilt in 1500ms (build 1200ms, device update 300ms)". The three
        // times come from the event as they are; nothing checks that they add up.
        parts.push_back("rebuilt in " + ms(rebuild.elapsed) + " (build " + ms(rebuild.build) +
                        ", device update " + ms(rebuild.deviceUpdate) + ")");
        parts.push_back(rebuild.dataPreserved ? "data preserved" : "reinstalled");
        if (rebuild.backgroundUpload) parts.push_back("background upload");
        break;
      case Outcome::kUnchanged:
        parts.push_back("unchanged");
        break;
      case Outcome::kBuildFailed:
        failed("build failed");
        break;
      case Outcome::kPushFailed:
        failed("push failed");
        break;
      case Outcome::kInstallFailed:
        failed("install failed");
        break;
    }
    if (!rebuild.platform.empty()) parts.push_back(std::string(rebuild.platform));
    // The last part says how the loop is controlled, in the same words as Listening uses.
    parts.push_back(rebuild.keys ? "keys" : "commands");
    add("rebuilt: ", joined(parts));
  }
  void Stopping(const progress::LoopStop& stop) override {
    using Reason = progress::LoopStop::Reason;
    // The detail is written for the two ended sessions only; for the other reasons it is left out.
    switch (stop.reason) {
      case Reason::kRequested:
        return add("stopping: ", "requested");
      case Reason::kForced:
        return add("stopping: ", "forced");
      case Reason::kSessionEnded:
        return add("stopping: ", "session ended: " + std::string(stop.detail));
      case Reason::kSessionEndedDuringRebuild:
        return add("stopping: ", "session ended during rebuild: " + std::string(stop.detail));
    }
  }

  void ManifestUnread(std::string_view error) override { add("manifest unread: ", error); }
  void Watching(std::string_view files) override { add("watching: ", files); }
  void BackgroundUploaded(const progress::LoopUpload& upload) override {
    using Outcome = progress::LoopUpload::Outcome;
    // The error is written for kFailed only; the other outcomes have fixed texts.
    switch (upload.outcome) {
      case Outcome::kUploaded:
        return add("background upload: ", "uploaded");
      case Outcome::kNoOutputPath:
        return add("background upload: ", "no output path");
      case Outcome::kNoArtifact:
        return add("background upload: ", "no artifact");
      case Outcome::kNoApp:
        return add("background upload: ", "no app");
      case Outcome::kFailed:
        return add("background upload: ", "failed: " + std::string(upload.error));
    }
  }
  void Running(const progress::RunStarted& run) override {
    add("running: ", std::string(run.title) + " " + std::string(run.id) + ", retries " +
                         std::to_string(run.retries));
  }
  void Linked(const progress::ReportLinked& report) override { add("report: ", report.url); }
  void Interrupted(const progress::RunInterrupted& interrupt) override {
    add("interrupted: ", std::string(interrupt.noun) + (interrupt.forced ? ", forced" : ""));
  }

  // Returns a copy made under the lock, so a test can walk through it while more events arrive.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  static std::string loopName(progress::Loop loop) {
    switch (loop) {
      case progress::Loop::kNative:
        return "native";
      case progress::Loop::kHotReload:
        return "hot reload";
      case progress::Loop::kRemote:
        return "remote";
    }
    // Reached by a value outside the enumerators; as a first part, the empty name leaves no trace
    // in a joined line.
    return "";
  }
  static std::string ms(std::chrono::nanoseconds d) {
    // The cast cuts towards zero: 1,999,999 ns gives "1ms".
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + "ms";
  }
  static std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    // The comma depends on out being empty, not on the position: {"", "a"} gives "a", while {"a",
    // "", "b"} gives "a, , b".
    for (const std::string& part : parts)
      out += (out.empty() ? "" : ", ") + part;
    return out;
  }
  void add(std::string_view kind, std::string_view text = {}) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::string(kind) + std::string(text));
  }
  // Mutable so that the const lines() can lock it.
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace tamso::harness
