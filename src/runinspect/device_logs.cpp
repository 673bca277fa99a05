/*
 * Turns raw iOS or Android log text into lines tagged with a one-letter level, then narrows them
 * by level, pattern and count. ParseLogText splits the text with scanLines and tags each line
 * through lineLevel, which tries the iOS shape before the Android one. NormaliseLevels maps level
 * words to the same letters, so LogFilter::Apply can test a line by set lookup. The patterns are
 * compiled once and shared.
 */
#include "runinspect/device_logs.h"

#include <re2/re2.h>

#include <map>

#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/text.h"
#include "runinspect/device_state.h"

namespace tamso::runinspect {

TAMSO_JSON_RECORD_FIELDS(LogLine) {
  field("Raw", &Self::Raw);
  field("Level", &Self::Level);
}

namespace {

struct logPatterns {
  re2::RE2 ios_timestamp{R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d+)"};
  // Skips three whitespace-separated columns and reads the level from the fourth, so a word such
  // as "Error" later in the message does not count.
  re2::RE2 ios_level{R"(^\S+\s+\S+\s+\S+\s+(Info|Debug|Default|Error|Fault|Notice)\b)"};
  re2::RE2 android{R"(^\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d+\s+\d+\s+\d+\s+([VDIWEF])\s+)"};
};

const logPatterns& patterns() {
  static const logPatterns p;
  return p;
}

bool isIOSColumnHeader(std::string_view line) {
  std::string_view t = base::text::TrimSpace(line);
  return t.substr(0, 9) == "Timestamp" && t.find("Thread") != std::string_view::npos &&
         t.find("Type") != std::string_view::npos;
}

std::string extractIOSLevel(std::string_view line) {
  std::string word;
  if (!re2::RE2::PartialMatch(line, patterns().ios_level, &word)) return "";
  if (word == "Info" || word == "Notice" || word == "Default") return "I";
  if (word == "Debug") return "D";
  if (word == "Error") return "E";
  if (word == "Fault") return "F";
  return "";
}

bool isLikelyIOSDataLine(std::string_view line) {
  return re2::RE2::PartialMatch(line, patterns().ios_timestamp);
}

std::string extractAndroidLevel(std::string_view line) {
  std::string letter;
  if (!re2::RE2::PartialMatch(line, patterns().android, &letter)) return "";
  return letter;
}

}  // namespace

// An iOS data line with an unrecognised level word still falls through to the Android pattern,
// which cannot match it: that pattern wants a dash after two digits, where the iOS timestamp has a
// four-digit year.
std::string lineLevel(std::string_view line) {
  if (isIOSColumnHeader(line)) return "";
  if (isLikelyIOSDataLine(line)) {
    std::string level = extractIOSLevel(line);
    if (!level.empty()) return level;
  }
  return extractAndroidLevel(line);
}

std::vector<LogLine> ParseLogText(std::string_view text) {
  std::vector<LogLine> out;
  // A line past the limit ends the split; the lines so far stand.
  (void)scanLines(text, [&](std::string_view line) {
    out.push_back(LogLine{std::string(line), lineLevel(line)});
  });
  return out;
}

std::vector<LogLine> LogFilter::Apply(const std::vector<LogLine>& lines) const {
  if (!Grep && Levels.empty()) return lines;
  std::vector<LogLine> out;
  for (const LogLine& line : lines) {
    // Once levels are chosen, lines without a recognised level are dropped too.
    if (!Levels.empty() && (line.Level.empty() || !Levels.contains(line.Level))) continue;
    if (Grep && !re2::RE2::PartialMatch(line.Raw, *Grep)) continue;
    out.push_back(line);
  }
  return out;
}

// The words "warn, e" yield E and W. Unknown words and empty parts add nothing, and
// LogFilter::Apply takes an empty set as no level restriction.
std::set<std::string> NormaliseLevels(const std::vector<std::string>& words) {
  static const std::map<std::string, std::string, std::less<>> kWords{
      {"V", "V"},    {"VERBOSE", "V"}, {"TRACE", "V"}, {"D", "D"},     {"DEBUG", "D"},   {"I", "I"},
      {"INFO", "I"}, {"DEFAULT", "I"}, {"W", "W"},     {"WARN", "W"},  {"WARNING", "W"}, {"E", "E"},
      {"ERR", "E"},  {"ERROR", "E"},   {"F", "F"},     {"FATAL", "F"}, {"FAULT", "F"},
  };
  std::set<std::string> out;
  for (const std::string& text : words) {
    size_t pos = 0;
    while (true) {
      size_t comma = text.find(',', pos);
      std::string_view part = std::string_view(text).substr(
          pos, comma == std::string::npos ? std::string::npos : comma - pos);
      std::string key = base::text::ToUpper(base::text::TrimSpace(part));
      if (auto it = kWords.find(key); it != kWords.end()) out.insert(it->second);
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
  }
  return out;
}

std::vector<LogLine> TailN(const std::vector<LogLine>& lines, int64_t n) {
  // Testing n > 0 first keeps a negative n from turning into a huge size_t; zero, negative or
  // oversized n returns all lines.
  if (n > 0 && static_cast<size_t>(n) < lines.size()) {
    return std::vector<LogLine>(lines.end() - n, lines.end());
  }
  return lines;
}

}  // namespace tamso::runinspect
