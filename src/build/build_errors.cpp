/*
 * Extracts structured diagnostics from raw build output. Both parsers hand a line matcher to one
 * shared line splitter, which keeps a record only when the matcher accepts the line, so unrelated
 * output is dropped.
 */
#include "build/build_errors.h"

#include <re2/re2.h>

#include <charconv>

#include "base/json/record.h"
#include "base/text.h"

namespace tamso::build {

TAMSO_JSON_RECORD_FIELDS(BuildError) {
  field("file", &Self::File);
  field("line", &Self::Line);
  field("column", &Self::Column);
  field("severity", &Self::Severity);
  field("message", &Self::Message);
}

namespace {

// Byte-oriented, so that text that is not UTF-8 still matches.
RE2::Options BytePatternOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

const RE2& xcodeBuildErrorRe() {
  // The lazy file group stops at the first place where line, column and severity fit:
  // "/a/B.swift:12:5: error: bad" gives "/a/B.swift", 12, 5.
  static const RE2 re(R"(^(.+?):(\d+):(\d+):\s+(error|warning|note):\s+(.+)$)",
                      BytePatternOptions());
  return re;
}

const RE2& gradleBuildErrorRe() {
  static const RE2 re(R"(^e:\s+file://(.+?):(\d+):(\d+)\s+(.+)$)", BytePatternOptions());
  return re;
}

// The decimal value of a digit run; 0 when it does not fit.
int64_t Decimal(std::string_view digits) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return ec == std::errc() && end == digits.data() + digits.size() ? n : 0;
}

template <class Match>
std::vector<BuildError> EachLine(std::string_view output, Match&& match) {
  std::vector<BuildError> found;
  size_t start = 0;
  // The last line needs no newline: its end is taken as the output's size, and start then moves
  // one past it, which ends the loop.
  while (start <= output.size()) {
    size_t nl = output.find('\n', start);
    if (nl == std::string_view::npos) nl = output.size();
    // Trimming drops indentation and a trailing carriage return, which the anchored patterns would
    // otherwise meet.
    std::string_view line = base::text::TrimSpace(output.substr(start, nl - start));
    BuildError e;
    if (match(line, e)) found.push_back(std::move(e));
    start = nl + 1;
  }
  return found;
}

}  // namespace

std::vector<BuildError> ParseXcodeBuildErrors(std::string_view output) {
  return EachLine(output, [](std::string_view line, BuildError& e) {
    re2::StringPiece line_no, column;
    if (!RE2::FullMatch(line, xcodeBuildErrorRe(), &e.File, &line_no, &column, &e.Severity,
                        &e.Message)) {
      return false;
    }
    e.Line = Decimal(line_no);
    e.Column = Decimal(column);
    return true;
  });
}

std::vector<BuildError> ParseGradleBuildErrors(std::string_view output) {
  return EachLine(output, [](std::string_view line, BuildError& e) {
    re2::StringPiece line_no, column;
    if (!RE2::FullMatch(line, gradleBuildErrorRe(), &e.File, &line_no, &column, &e.Message)) {
      return false;
    }
    e.Line = Decimal(line_no);
    e.Column = Decimal(column);
    // The pattern has no severity group, since it accepts only lines starting with "e:".
    e.Severity = "error";
    return true;
  });
}

}  // namespace tamso::build
