#include "interactive/yaml_builder.h"

#include <fmt/format.h>

#include "base/text.h"
#include "platform/yaml/emitter.h"

namespace tamso::interactive {

namespace {

constexpr std::string_view kQuoteTriggers = ":#[]{},&*!|>'\"%@`";

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What a YAML reader does not take as written: controls, Unicode line
// breaks, the byte-order mark and the two non-characters at the end of the
// basic plane (outside YAML's printable set).
bool unprintable(char32_t c) {
  return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029 ||
         c == 0xfeff || c == 0xfffe || c == 0xffff;
}

// Control characters other than tab and line feed cannot stand in a plain
// scalar or a literal block.
bool hasControl(std::string_view s) {
  while (!s.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(s);
    char32_t c = r.rune;
    if (c != '\t' && c != '\n' && unprintable(c)) return true;
    s.remove_prefix(r.size ? r.size : 1);
  }
  return false;
}

// Double quotes: backslashes doubled, quotes escaped, and the characters a
// reader would not take literally (controls, Unicode line breaks) escaped.
std::string doubleQuoted(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(s);
    size_t n = r.size ? r.size : 1;
    char32_t c = r.rune;
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (unprintable(c)) {
      out += c <= 0xff ? fmt::format("\\x{:02x}", static_cast<unsigned>(c))
                       : fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out += s.substr(0, n);
    }
    s.remove_prefix(n);
  }
  out += '"';
  return out;
}

// A literal block keeps text exactly when nothing in it needs escaping, its
// first line that is not empty does not start with white space (that would
// change the block's indentation, also after leading empty lines) and it ends
// in at most one line feed (the chomping indicator then keeps or drops that
// one).
bool literalHolds(std::string_view s) {
  if (hasControl(s)) return false;
  const size_t first = s.find_first_not_of('\n');
  if (first == std::string_view::npos) return false;
  if (s[first] == ' ' || s[first] == '\t') return false;
  return !(s.size() >= 2 && s.substr(s.size() - 2) == "\n\n");
}

// Every piece of the text between line feeds (a trailing line feed gives a
// last empty piece), indented by six blanks.
std::string literalBlock(std::string_view s) {
  std::string out = s.back() == '\n' ? "|\n" : "|-\n";
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    out += "      ";
    out += s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    out += '\n';
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// One line of comment text: a line break would end the comment.
std::string commentText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(s);
    size_t n = r.size ? r.size : 1;
    char32_t c = r.rune;
    if (c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029) {
      out += ' ';
    } else {
      out += s.substr(0, n);
    }
    s.remove_prefix(n);
  }
  return out;
}

// A value written by the program itself (platform, types): plain when safe.
std::string scalar(std::string_view s) {
  return platform::yaml::CanWritePlain(s) && !hasControl(s) ? std::string(s) : doubleQuoted(s);
}

}  // namespace

std::string escapeYAMLString(std::string_view text) {
  // Invalid UTF-8 is no YAML at all.
  std::string valid =
      base::text::ValidUTF8(text) ? std::string(text) : base::text::ReplaceInvalidUTF8(text);
  std::string_view s = valid;
  bool needs_quotes = s.find_first_of(kQuoteTriggers) != std::string_view::npos ||
                      (!s.empty() && (isBlank(s.front()) || isBlank(s.back())));
  if (s.find('\n') != std::string_view::npos) {
    return literalHolds(s) ? literalBlock(s) : doubleQuoted(s);
  }
  if (needs_quotes || hasControl(s) || !platform::yaml::CanWritePlain(s)) return doubleQuoted(s);
  return std::string(s);
}

void writeStep(std::string& out, const StepRecord& step) {
  out += fmt::format("  - type: {}\n", scalar(step.BlockType));
  out += fmt::format("    step_type: {}\n", scalar(step.StepType));
  out += fmt::format("    step_description: {}\n", escapeYAMLString(step.Instruction));
  if (step.Success.has_value()) {
    if (*step.Success) {
      out += fmt::format("    # Passed ({}ms)\n", step.Duration);
    } else {
      out += fmt::format("    # Failed: {}\n", commentText(step.Error));
    }
  }
  out += '\n';
}

std::string BuildYAML(std::string_view test_id, std::string_view platform,
                      const std::vector<StepRecord>& steps) {
  std::string out;
  out += "# Tamso Test Definition\n";
  out += fmt::format("# Test ID: {}\n", commentText(test_id));
  out += fmt::format("# Platform: {}\n", commentText(platform));
  out += fmt::format("# Steps: {}\n", steps.size());
  out += "#\n";
  out += "# Generated by Tamso CLI Interactive Mode\n";
  out += '\n';
  out += fmt::format("platform: {}\n", scalar(platform));
  out += '\n';
  out += "steps:\n";
  for (const auto& step : steps)
    writeStep(out, step);
  return out;
}

}  // namespace tamso::interactive
