// What an engine reports while it works. The engines of the domain packages
// tell the sink their caller gives them what happens: a loop or run started,
// a step began or ended, it reads keys, a line it has to say, how it ended;
// a dev loop also that it is ready, how it takes requests, each rebuild and
// its stop (their data in progress/dev_loop.h); a run the run it started,
// its report and an interrupt of its wait (progress/run.h); the first build
// its builds, uploads and plans (progress/first_build.h). Each front end's printer
// decides what that looks like (a banner, a spinner, a browser, a log line,
// nothing).
#pragma once

#include <fmt/core.h>

#include <string>
#include <string_view>
#include <utility>

namespace tamso::progress {

// What a reported line is about.
enum class Tone {
  kSuccess,   // something finished well
  kWarning,   // something went wrong; the work goes on
  kInfo,      // a fact of the work
  kDetail,    // a secondary line: a hint, a command to run, a tool's output
  kFailure,   // a failure the engine reports and carries on after
  kDebug,     // for the user who asked for debug output
  kLink,      // a labelled address
  kVerbatim,  // finished text of another program or part (its line feeds included)
};

struct Note {
  Tone tone = Tone::kInfo;
  std::string_view text;   // a link's address
  std::string_view label;  // a link's label
  // How far the line stands under the one above it (a step of a list, a
  // tool's output, what to do about the line above); the layout indents it.
  int depth = 0;
};

// Which dev loop reports.
enum class Loop { kNative, kHotReload, kRemote };

struct LoopStart;
struct LoopReady;
struct LoopControls;
struct LoopRebuild;
struct LoopUpload;
struct LoopStop;
struct RunStarted;
struct ReportLinked;
struct RunInterrupted;
struct FirstBuildBegan;
struct FirstBuildEnded;
struct BuildFailureHelp;
struct FirstUpload;
struct FirstBuildPlan;

// A loop or a run began.
struct Start {
  std::string_view version;         // of the program that runs it
  const LoopStart* loop = nullptr;  // a dev loop's: what it builds; none for a run
};

// What the engine reads from the user's terminal.
enum class Input {
  kNone,
  kKeys,  // single keys, as they are typed
};

// How the work ended.
struct Outcome {
  enum class Kind { kDone, kCancelled, kFailed };
  Kind kind = Kind::kDone;
  std::string_view text;  // what the engine says of the end; may be empty
};

// Each event's default drops it, so a printer keeps only the events it shows.
// Engines may report to a sink from several threads at once.
class Sink {
 public:
  virtual ~Sink() = default;

  virtual void Started(const Start& start) {}
  // A long step began: what it does, as the user reads it.
  virtual void StepBegan(std::string_view step) {}
  // The step that began last ended; nothing when none runs.
  virtual void StepEnded() {}
  virtual void NeedsInput(Input input) {}
  virtual void Noted(const Note& note) {}
  virtual void Ended(const Outcome& outcome) {}

  // A dev loop is ready and waits for the developer, who follows it on its
  // pages.
  virtual void Ready(const LoopReady& ready) {}
  // A dev loop takes rebuild requests from here on.
  virtual void Listening(const LoopControls& controls) {}
  // A dev loop's rebuild for the platform began.
  virtual void Rebuilding(std::string_view platform) {}
  virtual void Rebuilt(const LoopRebuild& rebuild) {}
  // A dev loop stops: asked to, or because its device session ended.
  virtual void Stopping(const LoopStop& stop) {}
  // A dev loop's cached manifest did not read: the loop goes on without it.
  virtual void ManifestUnread(std::string_view error) {}
  // A dev loop watches the project's files of a kind (".dart"), and rebuilds
  // when one is saved.
  virtual void Watching(std::string_view files) {}
  virtual void BackgroundUploaded(const LoopUpload& upload) {}

  // A run was started (after Started) and its report is there to follow.
  virtual void Running(const RunStarted& run) {}
  virtual void Linked(const ReportLinked& report) {}
  // An end asked a run's wait to stop, or insisted.
  virtual void Interrupted(const RunInterrupted& interrupt) {}

  // The first build of a project's keys: each build, what explains a failed
  // one, each upload, and what it plans or suggests between them.
  virtual void Building(const FirstBuildBegan& build) {}
  virtual void Built(const FirstBuildEnded& build) {}
  virtual void BuildHelp(const BuildFailureHelp& help) {}
  virtual void Uploading(const FirstUpload& upload) {}
  virtual void Planned(const FirstBuildPlan& plan) {}

  // Notes of each tone, from a finished text or a fmt format and its
  // arguments.
  void Success(std::string_view text) { Noted({Tone::kSuccess, text}); }
  void Warning(std::string_view text) { Noted({Tone::kWarning, text}); }
  void Info(std::string_view text) { Noted({Tone::kInfo, text}); }
  void Detail(std::string_view text) { Noted({Tone::kDetail, text}); }
  void Failure(std::string_view text) { Noted({Tone::kFailure, text}); }
  void Debug(std::string_view text) { Noted({Tone::kDebug, text}); }
  void Verbatim(std::string_view text) { Noted({Tone::kVerbatim, text}); }
  void Link(std::string_view label, std::string_view address) {
    Noted({Tone::kLink, address, label});
  }
  // A note that stands under the line above it.
  void Nested(Tone tone, std::string_view text, int depth = 1) {
    Noted({.tone = tone, .text = text, .depth = depth});
  }

#define TAMSO_PROGRESS_FORMATTED(Name)                                                             \
  template <class A, class... Args>                                                                \
  void Name(fmt::format_string<A, Args...> format, A&& a, Args&&... args) {                        \
    const std::string text = fmt::format(format, std::forward<A>(a), std::forward<Args>(args)...); \
    Name(std::string_view(text));                                                                  \
  }
  TAMSO_PROGRESS_FORMATTED(Success)
  TAMSO_PROGRESS_FORMATTED(Warning)
  TAMSO_PROGRESS_FORMATTED(Info)
  TAMSO_PROGRESS_FORMATTED(Detail)
  TAMSO_PROGRESS_FORMATTED(Failure)
  TAMSO_PROGRESS_FORMATTED(Debug)
#undef TAMSO_PROGRESS_FORMATTED
};

// A sink that shows nothing.
Sink& Discard();

// The sink given, else Discard().
inline Sink& Or(Sink* sink) {
  return sink != nullptr ? *sink : Discard();
}

}  // namespace tamso::progress
