// Help pages, usage blocks and similar-name suggestions.
#include <algorithm>
#include <string>
#include <vector>

#include "base/gotext.h"
#include "base/text.h"
#include "cli/command.h"
#include "cli/flag_usage.h"

namespace tamso::cli {

namespace {

// The narrowest name column, in bytes; longer names widen it.
constexpr size_t kMinNamePadding = 11;

std::string TrimTrailingSpace(std::string_view s) {
  // Trailing Unicode white space, as strings.TrimRightFunc(s, unicode.IsSpace).
  size_t end = s.size();
  // Walks back one whole character at a time, since a Unicode space can take several bytes.
  while (end > 0) {
    size_t start = end - 1;
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence, so the step back goes on to its lead
    // byte.
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    base::text::DecodedRune d = base::text::DecodeRune(s.substr(start, end - start));
    // A decoded size that differs from the bytes stepped over means malformed text, which is kept
    // as it is.
    if (d.size != end - start || !base::text::IsSpace(d.rune)) break;
    end = start;
  }
  return std::string(s.substr(0, end));
}

// Each line of text without its trailing white space.
std::string TrimLineEnds(std::string_view text) {
  std::string out;
  for (;;) {
    const size_t nl = text.find('\n');
    out += TrimTrailingSpace(text.substr(0, nl));
    // Tested after the last piece is added, so text without a final newline gains none and text
    // with one keeps it.
    if (nl == std::string_view::npos) return out;
    out += '\n';
    text.remove_prefix(nl + 1);
  }
}

// Widths count bytes, and a string already at the width is returned uncut.
std::string RightPad(const std::string& s, size_t width) {
  if (s.size() >= width) return s;
  return s + std::string(width - s.size(), ' ');
}

// Measures all the parent's children, the command itself included, so every row of one list gets
// the same width. Hidden children count too.
size_t NamePadding(const Command& c) {
  size_t max = 0;
  if (c.Parent() != nullptr) {
    for (const Command* sibling : c.Parent()->Commands())
      max = std::max(max, sibling->Name().size());
  }
  return std::max(max, kMinNamePadding);
}

size_t CommandPathPadding(const Command& c) {
  size_t max = 0;
  if (c.Parent() != nullptr) {
    for (const Command* sibling : c.Parent()->Commands()) {
      max = std::max(max, sibling->CommandPath().size());
    }
  }
  return std::max(max, kMinNamePadding);
}

bool AnyVisible(const std::vector<Flag*>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](const Flag* f) { return !f->hidden(); });
}

// Byte-wise edit distance of the lower-cased words.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::string s = base::text::ToLower(a), t = base::text::ToLower(b);
  // Two rows are enough, because a cell depends on its left neighbour and the row above. prev
  // starts as the cost of building each prefix of t from nothing.
  std::vector<size_t> prev(t.size() + 1), cur(t.size() + 1);
  for (size_t j = 0; j <= t.size(); ++j)
    prev[j] = j;
  for (size_t i = 1; i <= s.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= t.size(); ++j) {
      size_t cost = s[i - 1] == t[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    std::swap(prev, cur);
  }
  // The swap leaves the finished row in prev; with an empty s it is still the starting row, giving
  // t's length.
  return prev[t.size()];
}

}  // namespace

// Works in two passes, since the usage column depends on the longest head and that is known only
// after every visible flag has been built.
std::string FlagUsages(const std::vector<Flag*>& flags) {
  struct Line {
    std::string head;
    std::string usage;
  };
  std::vector<Line> lines;
  size_t max_len = 0;
  for (const Flag* f : flags) {
    if (f->hidden()) continue;
    Line line;
    if (!f->shorthand().empty()) {
      line.head = "  -" + f->shorthand() + ", --" + f->name();
    } else {
      line.head = "      --" + f->name();
    }
    // A `name` in back quotes in the usage names the value; else the kind does.
    std::string usage = f->usage();
    std::string var_name;
    size_t open = usage.find('`');
    // A missing opening quote carries npos over to close, so no quote and a single unpaired quote
    // both fall back to the kind's name.
    size_t close = open == std::string::npos ? open : usage.find('`', open + 1);
    if (close != std::string::npos) {
      // "write to `file`" gives the value name "file" and the usage "write to file".
      var_name = usage.substr(open + 1, close - open - 1);
      usage = usage.substr(0, open) + var_name + usage.substr(close + 1);
    } else {
      std::string_view type = f->type();
      if (type == "bool") {
        var_name = "";
      } else if (type == "float64") {
        var_name = "float";
      } else if (type == "stringSlice") {
        var_name = "strings";
      } else {
        var_name = std::string(type);
      }
    }
    if (!var_name.empty()) line.head += " " + var_name;
    const std::string& no_opt = f->no_opt_def_val();
    if (!no_opt.empty()) {
      if (f->type() == "string") {
        line.head += "[=\"" + no_opt + "\"]";
      } else if (f->type() == "bool") {
        // A bool normally takes true when bare, so only another value is worth showing.
        if (no_opt != "true") line.head += "[=" + no_opt + "]";
      } else {
        line.head += "[=" + no_opt + "]";
      }
    }
    max_len = std::max(max_len, line.head.size());
    // The usage is checked after its back quotes are gone, so the comparison sees the text that
    // will be printed.
    if (!IsZeroDefault(*f) && !UsageStatesDefault(*f, usage)) {
      if (f->type() == "string") {
        usage += " (default " + base::Quote(f->def_value()) + ")";
      } else {
        usage += " (default " + f->def_value() + ")";
      }
    }
    line.usage = std::move(usage);
    lines.push_back(std::move(line));
  }
  std::string out;
  for (const Line& line : lines) {
    // Continuation lines of a multi-line usage align under its first line.
    std::string usage;
    for (char c : line.usage) {
      usage.push_back(c);
      if (c == '\n') usage.append(max_len + 3, ' ');
    }
    // The heads "  -n, --count int" (17) and "      --out string" (18) get 4 and 3 blanks, so both
    // usages start after 21 bytes.
    out += line.head + std::string(max_len - line.head.size() + 3, ' ') + usage + "\n";
  }
  return out;
}

bool UsageStatesDefault(const Flag& f, std::string_view usage) {
  // For other kinds the stated value must equal the default's text exactly; a bool also passes the
  // looser test below.
  if (usage.find("(default: " + f.def_value() + ")") != std::string_view::npos) return true;
  if (f.type() != "bool") return false;
  for (size_t at = usage.find("(default"); at != std::string_view::npos;
       at = usage.find("(default", at + 1)) {
    // "default" must be the whole first clause: "(default in ...)" only
    // says when a default applies.
    size_t after = at + 8;
    // The bounds test guards usage text that ends right after "(default".
    if (after < usage.size() &&
        std::string_view(":;,)").find(usage[after]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

bool IsZeroDefault(const Flag& f) {
  std::string_view type = f.type();
  const std::string& def = f.def_value();
  if (type == "bool") return def == "false";
  if (type == "duration") return def == "0" || def == "0s";
  if (type == "int" || type == "float64") return def == "0";
  if (type == "string") return def.empty();
  if (type == "stringSlice" || type == "stringArray") return def == "[]";
  // Kinds with other type names are judged by a short list of common zero texts.
  std::string value = f.value().String();
  return value == "false" || value == "<nil>" || value.empty() || value == "0";
}

std::string Command::UsageString() const {
  std::string out = "Usage:";
  if (Runnable()) out += "\n  " + UseLine();
  bool has_subs = HasAvailableSubCommands();
  if (has_subs) out += "\n  " + CommandPath() + " [command]";
  if (!spec_.aliases.empty()) out += "\n\nAliases:\n  " + NameAndAliases();
  if (!spec_.example.empty()) out += "\n\nExamples:\n" + spec_.example;
  if (has_subs) {
    out += "\n\nAvailable Commands:";
    for (const Command* c : Commands()) {
      // "help" is listed even when it does not count as available.
      if (c->IsAvailableCommand() || c->Name() == "help") {
        out += "\n  " + RightPad(c->Name(), NamePadding(*c)) + " " + c->spec().short_help;
      }
    }
  }
  std::vector<Flag*> local = LocalFlags();
  // The table ends in a newline; trimming it leaves the spacing to the next section's own two
  // newlines.
  if (AnyVisible(local)) out += "\n\nFlags:\n" + TrimTrailingSpace(FlagUsages(local));
  std::vector<Flag*> inherited = InheritedFlags();
  if (AnyVisible(inherited)) {
    out += "\n\nGlobal Flags:\n" + TrimTrailingSpace(FlagUsages(inherited));
  }
  // A first scan decides on the heading, so it does not appear above an empty list.
  bool has_help_topics = false;
  for (const Command* c : Commands())
    has_help_topics |= c->IsAdditionalHelpTopicCommand();
  if (has_help_topics) {
    out += "\n\nAdditional help topics:";
    for (const Command* c : Commands()) {
      if (c->IsAdditionalHelpTopicCommand()) {
        out += "\n  " + RightPad(c->CommandPath(), CommandPathPadding(*c)) + " " +
               c->spec().short_help;
      }
    }
  }
  if (has_subs) {
    out +=
        "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  out += "\n";
  return TrimLineEnds(out);
}

std::string Command::HelpText() const {
  std::string out;
  // The function wins over the fixed text when both exist; if the chosen text is empty, the short
  // help stands in.
  const std::string long_text = spec_.long_help_func ? spec_.long_help_func() : spec_.long_help;
  const std::string& text = long_text.empty() ? spec_.short_help : long_text;
  if (!text.empty()) out += TrimTrailingSpace(text) + "\n\n";
  // A command that neither runs nor has subcommands shows its text without a usage block.
  if (Runnable() || HasSubCommands()) out += UsageString();
  return TrimLineEnds(out);
}

std::vector<std::string> Command::SuggestionsFor(std::string_view word) const {
  std::vector<std::string> out;
  std::string lower_word = base::text::ToLower(word);
  for (const Command* c : Commands()) {
    if (!c->IsAvailableCommand()) continue;
    std::string name = c->Name();
    // A swapped pair costs two substitutions, so "sttaus" still finds "status".
    bool by_distance = EditDistance(word, name) <= 2;
    // Catches abbreviations too far off by distance: "st" is four edits from "status". An empty
    // word matches every available command.
    bool by_prefix = base::text::ToLower(name).starts_with(lower_word);
    if (by_distance || by_prefix) out.push_back(name);
  }
  return out;
}

std::string Command::FindSuggestions(std::string_view word) const {
  std::vector<std::string> suggestions = SuggestionsFor(word);
  // The empty result and the leading blank line let the text be appended directly to a message.
  if (suggestions.empty()) return "";
  std::string out = "\n\nDid you mean this?\n";
  for (const auto& s : suggestions)
    out += "\t" + s + "\n";
  return out;
}

}  // namespace tamso::cli
