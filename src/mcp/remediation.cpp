#include "mcp/remediation.h"

#include <cstdlib>

#include "base/json/record.h"
#include "base/text.h"

namespace tamso::mcp {

TAMSO_JSON_RECORD_FIELDS(Remediation) {
  field("action_kind", &Self::ActionKind,
        "What to do: command, restart_session, "
        "select_project_dir or repair_project_config");
  field("command", &Self::Command, kOmitEmpty, "The command line to run");
  field("alternative_command", &Self::AlternativeCommand, kOmitEmpty,
        "A second command line, the other way out");
  field("check_command", &Self::CheckCommand, kOmitEmpty,
        "The command that inspects without changing anything");
  field("apply_command", &Self::ApplyCommand, kOmitEmpty, "The command that applies the repair");
  field("env_name", &Self::EnvName, kOmitEmpty, "The environment variable the remedy concerns");
  field("working_directory", &Self::WorkingDirectory, kOmitEmpty,
        "The directory the remedy applies to");
  field("candidate_roots", &Self::CandidateRoots, kOmitEmpty, "Project roots to choose from");
  field("config_path", &Self::ConfigPath, kOmitEmpty, "The configuration file concerned");
  field("restart_required", &Self::RestartRequired,
        "The agent must restart its session; no command can help");
}

namespace {

bool plainArgumentByte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '_':
    case '@':
    case '%':
    case '+':
    case '=':
    case ':':
    case ',':
    case '.':
    case '/':
    case '-':
      return true;
    default:
      return false;
  }
}

std::string singleQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace

bool hasControlCharacter(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080 to U+009F in UTF-8.
    if (c == 0xc2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

std::optional<std::string> quoteRemediationArgument(std::string_view arg) {
  if (hasControlCharacter(arg)) return std::nullopt;
  if (arg.empty()) return std::string("''");
  bool plain = true;
  for (char c : arg) {
    if (!plainArgumentByte(static_cast<unsigned char>(c))) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(arg);
  return singleQuoted(arg);
}

std::optional<std::string> tamsoRemediationCommand(const std::vector<std::string>& args) {
  std::string program = "tamso";
  if (const char* env = std::getenv("TAMSO_MCP_EXECUTABLE")) {
    std::string_view trimmed = base::text::TrimSpace(env);
    if (!trimmed.empty()) program = std::string(trimmed);
  }
  std::string line;
  if (program == "tamso") {
    line = program;
  } else {
    if (hasControlCharacter(program)) return std::nullopt;
    line = singleQuoted(program);
  }
  for (const std::string& arg : args) {
    std::optional<std::string> quoted = quoteRemediationArgument(arg);
    if (!quoted) return std::nullopt;
    line += ' ';
    line += *quoted;
  }
  return line;
}

}  // namespace tamso::mcp
