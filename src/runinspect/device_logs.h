// Device logs (iOS unified log, Android logcat threadtime): lines with their
// one-letter level, level and pattern filters, the last n lines.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/declare.h"

namespace re2 {
class RE2;
}

namespace tamso::runinspect {

struct LogLine {
  std::string Raw;
  std::string Level;  // "V", "D", "I", "W", "E", "F" or ""
};
TAMSO_JSON_RECORD_DECLARE(LogLine);

struct LogFilter {
  std::shared_ptr<const re2::RE2> Grep;
  std::set<std::string> Levels;

  std::vector<LogLine> Apply(const std::vector<LogLine>& lines) const;
};

std::vector<LogLine> ParseLogText(std::string_view text);
std::set<std::string> NormaliseLevels(const std::vector<std::string>& words);
std::vector<LogLine> TailN(const std::vector<LogLine>& lines, int64_t n);

// The level letter of one line, "" when none is recognised.
std::string lineLevel(std::string_view line);

}  // namespace tamso::runinspect
