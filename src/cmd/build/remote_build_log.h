// The texts of remote build log lines: the sanitised message, the label of a
// completed command and the duration a step reports.
#pragma once

#include <string>
#include <string_view>

namespace tamso::cmd {

// A build log line without control sequences other than colours.
std::string sanitizeRemoteBuildLogMessage(std::string_view message);
// "xcodebuild" for "xcodebuild -workspace A -scheme A build".
std::string commandCompletionLabel(std::string_view command);
// " in 1.5s" for a message holding "duration_ms=1500", else "".
std::string durationSuffix(std::string_view message);

}  // namespace tamso::cmd
