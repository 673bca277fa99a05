// The rendering of remote build log events, shared by `tamso build` and the
// dev loop's logs: the sanitised message, the label of a completed command,
// the duration a step reports, and the formatter of a whole stream.
#pragma once

#include <string>
#include <string_view>

namespace tamso::api {
struct RemoteBuildLogEvent;
}  // namespace tamso::api

namespace tamso::cmd {

// A build log line without control sequences other than colours.
std::string sanitizeRemoteBuildLogMessage(std::string_view message);
// "xcodebuild" for "xcodebuild -workspace A -scheme A build".
std::string commandCompletionLabel(std::string_view command);
// " in 1.5s" for a message holding "duration_ms=1500", else "".
std::string durationSuffix(std::string_view message);

// Renders remote build log events to standard error; keeps track of the
// running step and command between events (and pages), so one formatter
// serves a whole stream.
struct remoteBuildLogFormatter {
  std::string currentStep;
  std::string currentCommand;
  bool printedAny = false;

  std::string completionLabel(std::string_view message) const;
  void Print(const api::RemoteBuildLogEvent& event);
};

}  // namespace tamso::cmd
