/*
 * Raw JSON blocks become styled terminal lines in two stages. Normalizing copies the known keys of
 * a block into a moduleDisplayBlock and recurses into its child lists; rendering then derives a
 * "Label: detail" summary from that struct, turns the label into a badge, wraps the detail beside
 * it and recurses into the branches. The ": " in a summary is therefore a contract between the
 * functions that build it and the one that splits it. Text from JSON has its terminal controls
 * stripped while it is read, so the render stage does not strip again.
 */
#include "tui/module_blocks.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "base/gotext.h"
#include "base/json/value.h"
#include "base/text.h"
#include "base/text_split.h"
#include "base/trimmed.h"
#include "platform/term/width.h"
#include "tui/layout.h"
#include "tui/styles.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

namespace term = platform::term;

namespace {

int moduleTextWidth(std::string_view s) {
  return term::StringWidth(s);
}

// The first value that is not blank, trimmed; "" when all are.
std::string moduleFirstNonBlank(std::initializer_list<std::string_view> values) {
  for (std::string_view v : values) {
    std::string_view t = base::text::TrimSpace(v);
    if (!t.empty()) return std::string(t);
  }
  return "";
}

bool moduleIsBlank(std::string_view s) {
  return base::text::TrimSpace(s).empty();
}

// Strings are returned before the general dump because dumping one would add quotes and escapes.
// The replace handler lets a list or object holding invalid UTF-8 still give text instead of
// throwing.
std::string moduleValueText(const base::json::Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return base::FormatFloat(v.get<double>(), base::FloatForm::kStrconvG);
  // Lists and objects: their compact JSON text on one line.
  return v.dump(-1, ' ', false, base::json::Value::error_handler_t::replace);
}

}  // namespace

std::string moduleMapString(const base::json::Value& object,
                            std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return "";
  for (std::string_view key : keys) {
    auto it = object.find(std::string(key));
    // A missing or null key falls through to the next one, but a present blank value ends the
    // search: {"step_description": "", "instruction": "Tap"} gives "", not "Tap". Stripping comes
    // before trimming so that blanks next to a removed control sequence go too.
    if (it == object.end() || it->is_null()) continue;
    std::string text = ui::StripTerminalControls(moduleValueText(*it));
    return base::text::Trimmed(text);
  }
  return "";
}

std::vector<moduleDisplayBlock> normalizeModuleChildren(
    const base::json::Value& object, std::initializer_list<std::string_view> keys) {
  std::vector<moduleDisplayBlock> out;
  if (!object.is_object()) return out;
  for (std::string_view key : keys) {
    auto it = object.find(std::string(key));
    // An empty array falls through like a missing key, so "thenChildren": [] beside a filled
    // "then_children" gives the latter. The first filled list wins whole; lists under two
    // spellings are not merged.
    if (it == object.end() || !it->is_array() || it->empty()) continue;
    for (const base::json::Value& child : *it)
      out.push_back(normalizeModuleBlock(child));
    return out;
  }
  return out;
}

moduleDisplayBlock normalizeModuleBlock(const base::json::Value& raw) {
  moduleDisplayBlock b;
  // A string, number or list in place of a block still takes an entry, so the numbering matches
  // the raw list. It is shown as "Unknown: Unsupported block payload" through the fallback of
  // moduleBlockSummary.
  if (!raw.is_object()) {
    b.Type = "unknown";
    b.StepDescription = "Unsupported block payload";
    return b;
  }
  b.Type = moduleMapString(raw, {"type"});
  b.StepType = moduleMapString(raw, {"step_type"});
  b.StepDescription = moduleMapString(raw, {"step_description", "instruction", "step"});
  b.VariableName = moduleMapString(raw, {"variable_name"});
  b.ModuleID = moduleMapString(raw, {"module_id"});
  b.Condition = moduleMapString(raw, {"condition"});
  // Children are read whatever the type is; appendModuleBlockLines decides by type which of the
  // three lists is shown. The recursion goes as deep as the data does.
  b.Then = normalizeModuleChildren(raw, {"thenChildren", "then_children"});
  b.Else = normalizeModuleChildren(raw, {"elseChildren", "else_children"});
  b.Body = normalizeModuleChildren(raw, {"children", "body"});
  return b;
}

std::string moduleTitle(std::string_view identifier) {
  std::string spaced(identifier);
  for (char& c : spaced) {
    if (c == '_') c = ' ';
  }
  std::vector<std::string> words;
  // Splitting into fields drops empty words, so "__go__home" gives "Go Home". The first character
  // is decoded as a whole, so a multi-byte letter is not cut, and the rest of the word keeps its
  // case.
  for (std::string_view w : base::text::Fields(spaced)) {
    auto first = base::text::DecodeRune(w);
    words.push_back(base::text::ToUpper(w.substr(0, first.size)) +
                    std::string(w.substr(first.size)));
  }
  return base::text::Join(words, " ");
}

// Known step types get fixed wording with the description as their argument: "wait" with "5" gives
// "Manual: Wait 5s". "go_home" takes no argument and ignores the description.
std::string summarizeManualModuleBlock(const moduleDisplayBlock& block) {
  const std::string& d = block.StepDescription;
  const std::string& t = block.StepType;
  if (t.empty()) return "Manual: " + (d.empty() ? std::string("Manual block") : d);
  if (t == "wait") return d.empty() ? "Manual: Wait" : "Manual: Wait " + d + "s";
  if (t == "go_home") return "Manual: Go home";
  if (t == "kill_app") return d.empty() ? "Manual: Kill app" : "Manual: Kill app " + d;
  if (t == "navigate") return d.empty() ? "Manual: Navigate" : "Manual: Navigate to " + d;
  if (t == "open_app") return d.empty() ? "Manual: Open app" : "Manual: Open app " + d;
  if (t == "set_location") return d.empty() ? "Manual: Set location" : "Manual: Set location " + d;
  // Other step types are named in brackets: "swipe_up" with "fast" gives "Manual (Swipe Up):
  // fast". Without a description there is no ": ", so renderModuleSummaryLines shows the text
  // without a badge.
  std::string head = "Manual (" + moduleTitle(t) + ")";
  return d.empty() ? head : head + ": " + d;
}

std::string moduleBlockSummary(const moduleDisplayBlock& b) {
  const std::string& type = b.Type;
  // Names the variable that receives the result, as in "Extraction: Read code -> {{otp}}"; nothing
  // is added when no variable is set.
  auto varSuffix = [&] {
    return b.VariableName.empty() ? std::string() : " -> {{" + b.VariableName + "}}";
  };
  if (type.empty()) return moduleFirstNonBlank({b.StepDescription, "Unknown block"});
  if (type == "if") {
    return "If: " + moduleFirstNonBlank({b.Condition, b.StepDescription, "condition not provided"});
  }
  if (type == "while") {
    return "While: " +
           moduleFirstNonBlank({b.Condition, b.StepDescription, "condition not provided"});
  }
  if (type == "manual") return summarizeManualModuleBlock(b);
  if (type == "extraction") {
    return "Extraction: " + moduleFirstNonBlank({b.StepDescription, "Extract value"}) + varSuffix();
  }
  if (type == "validation") {
    return "Validation: " + moduleFirstNonBlank({b.StepDescription, "Validation block"});
  }
  if (type == "instructions") {
    return "Instructions: " + moduleFirstNonBlank({b.StepDescription, "Instruction block"});
  }
  if (type == "module_import") {
    return "Module import: " +
           moduleFirstNonBlank({b.StepDescription, b.ModuleID, "module not provided"});
  }
  if (type == "code_execution") {
    return "Code execution: " + moduleFirstNonBlank({b.StepDescription, "script not provided"}) +
           varSuffix();
  }
  // Types without a branch above still show whatever detail they carry, in this order of
  // preference. A new type needs its own branch only for different wording.
  return moduleTitle(type) + ": " +
         moduleFirstNonBlank({b.StepDescription, b.Condition, b.ModuleID, "details unavailable"});
}

term::Style moduleBlockPrefixStyle(const moduleDisplayBlock&) {
  return term::Style().Bold().Foreground(term::Color(purple));
}

term::Style moduleBlockBadgeStyle(const moduleDisplayBlock& block) {
  const std::string& t = block.Type;
  // Purple stays for "if", "while", "instructions", "module_import" and any type not listed below.
  const char* colour = purple;
  if (t == "manual") {
    colour = amber;
  } else if (t.empty() || t == "unknown") {
    colour = dimGray;
  } else if (t == "extraction" || t == "code_execution") {
    colour = teal;
  } else if (t == "validation") {
    colour = green;
  }
  return term::Style().Bold().Background(term::Color(subtleBg)).Foreground(term::Color(colour));
}

std::pair<std::string, std::string> splitModuleWord(std::string_view word, int width) {
  return splitHubWord(word, width);
}

std::vector<std::string> wrapModuleText(std::string_view text, int width) {
  return wrapHubText(text, width);
}

std::vector<std::string> renderModuleWrappedText(std::string_view prefix, std::string_view text,
                                                 int width, const term::Style& style) {
  // The prefix is measured in terminal cells, not bytes, so continuation lines align under the
  // text even after a multi-byte prefix. Only the lead is rendered in style; the wrapped text is
  // appended as it is.
  int prefix_width = moduleTextWidth(prefix);
  std::vector<std::string> wrapped = wrapModuleText(text, std::max(width - prefix_width, 1));
  std::vector<std::string> out;
  for (size_t i = 0; i < wrapped.size(); ++i) {
    std::string lead = i == 0 ? std::string(prefix) : std::string(prefix_width, ' ');
    out.push_back(style.Render(lead) + wrapped[i]);
  }
  return out;
}

std::vector<std::string> renderModuleSummaryLines(std::string_view prefix, int width,
                                                  const moduleDisplayBlock& block) {
  const auto& s = styles();
  std::string summary = moduleBlockSummary(block);
  // Only the first ": " splits, so later colons stay in the detail. A summary without one is
  // wrapped whole, with no badge.
  size_t colon = summary.find(": ");
  if (colon == std::string::npos) {
    return renderModuleWrappedText(prefix, summary, width, s.normalStyle);
  }
  // The badge is one line whatever the label holds; the rest keeps its breaks
  // for the wrap.
  std::string badge = " " + singleLine(summary.substr(0, colon)) + " ";
  std::string rest = summary.substr(colon + 2);
  std::string lead =
      moduleBlockPrefixStyle(block).Render(prefix) + moduleBlockBadgeStyle(block).Render(badge);
  if (moduleIsBlank(rest)) return {lead};
  // With prefix "  1. " (5 cells) and badge " Manual " (8 cells), used is 13. At width 80 the text
  // wraps at 66, one cell being the gap after the badge, and continuation lines start with 14
  // blanks. The widths are taken from the unstyled strings.
  int used = moduleTextWidth(prefix) + moduleTextWidth(badge);
  std::vector<std::string> wrapped = wrapModuleText(rest, std::max(width - used - 1, 1));
  std::vector<std::string> out;
  out.push_back(lead + " " + s.normalStyle.Render(wrapped[0]));
  for (size_t i = 1; i < wrapped.size(); ++i) {
    out.push_back(std::string(static_cast<size_t>(used) + 1, ' ') +
                  s.normalStyle.Render(wrapped[i]));
  }
  return out;
}

std::string renderModuleBranchLine(std::string_view indent, std::string_view label) {
  static const term::Style branch =
      term::Style().Bold().Foreground(term::Color(dimGray)).Background(term::Color(subtleBg));
  return std::string(indent) + branch.Render(" " + std::string(label) + " ");
}

namespace {

// The lines of one block and its branches, appended to out: a deep tree is
// built in one list, not copied up level by level.
void appendModuleBlockLines(std::vector<std::string>& out, std::string_view prefix, int width,
                            const moduleDisplayBlock& block) {
  std::vector<std::string> summary = renderModuleSummaryLines(prefix, width, block);
  std::move(summary.begin(), summary.end(), std::back_inserter(out));
  auto branch = [&](std::string_view label, const std::vector<moduleDisplayBlock>& children,
                    bool show_empty) {
    // Two cells past the parent's prefix, plus "- " for children: under "  1. " (5 cells) the
    // label starts at cell 7 and child text at 9, so each level moves 4 cells right. The width is
    // passed on unchanged, so deeper text gets narrower, down to the minimum of 1 in
    // renderModuleSummaryLines.
    std::string indent(static_cast<size_t>(moduleTextWidth(prefix)) + 2, ' ');
    std::string child_prefix = indent + "- ";
    if (children.empty() && !show_empty) return;
    out.push_back(renderModuleBranchLine(indent, label));
    if (children.empty()) {
      out.push_back(styles().dimStyle.Render(child_prefix + "No blocks"));
      return;
    }
    for (const moduleDisplayBlock& child : children)
      appendModuleBlockLines(out, child_prefix, width, child);
  };
  // An empty THEN or BODY is shown with "No blocks", while an empty ELSE is left out, as a
  // condition need not have one.
  if (block.Type == "if") {
    branch("THEN", block.Then, true);
    branch("ELSE", block.Else, false);
  } else if (block.Type == "while") {
    branch("BODY", block.Body, true);
  }
}

}  // namespace

std::vector<std::string> renderModuleBlockLines(std::string_view prefix, int width,
                                                const moduleDisplayBlock& block) {
  std::vector<std::string> out;
  appendModuleBlockLines(out, prefix, width, block);
  return out;
}

std::vector<std::string> renderModuleBlockList(const std::vector<base::json::Value>& blocks,
                                               int width) {
  if (blocks.empty()) return {"  " + styles().dimStyle.Render("No blocks defined")};
  std::vector<std::string> out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    // Blocks are normalized one at a time, so the readable copy of one is gone before the next is
    // built. From the tenth block on, the prefix is a cell wider and its text shifts with it.
    appendModuleBlockLines(out, fmt::format("  {}. ", i + 1), width,
                           normalizeModuleBlock(blocks[i]));
  }
  return out;
}

}  // namespace tamso::tui
