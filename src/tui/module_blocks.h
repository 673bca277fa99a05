// A module's raw block list turned into display lines: one numbered entry per
// top-level block with a coloured type badge and a wrapped summary, and the
// THEN, ELSE and BODY branches of "if" and "while" blocks, indented and
// bulleted to any depth. Pure functions; any value that cannot be read
// becomes a visible placeholder entry.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/forward.h"
#include "platform/term/style.h"

namespace tamso::tui {

// One block made readable, built afresh for every rendering.
struct moduleDisplayBlock {
  std::string Type;
  std::string StepType;
  std::string StepDescription;
  std::string VariableName;
  std::string ModuleID;
  std::string Condition;
  std::vector<moduleDisplayBlock> Then;
  std::vector<moduleDisplayBlock> Else;
  std::vector<moduleDisplayBlock> Body;
};

// The display lines of a whole module ("  1. ", "  2. ", ... prefixes).
std::vector<std::string> renderModuleBlockList(const std::vector<base::json::Value>& blocks,
                                               int width);
// The lines of one block and, for "if" and "while", of its branches.
std::vector<std::string> renderModuleBlockLines(std::string_view prefix, int width,
                                                const moduleDisplayBlock& block);
std::vector<std::string> renderModuleSummaryLines(std::string_view prefix, int width,
                                                  const moduleDisplayBlock& block);
// text wrapped to width less the prefix; the prefix (in style) on the first
// line, as many blanks on the others.
std::vector<std::string> renderModuleWrappedText(std::string_view prefix, std::string_view text,
                                                 int width, const platform::term::Style& style);
std::string renderModuleBranchLine(std::string_view indent, std::string_view label);
platform::term::Style moduleBlockPrefixStyle(const moduleDisplayBlock& block);
platform::term::Style moduleBlockBadgeStyle(const moduleDisplayBlock& block);
// Greedy word wrap to width cells; paragraphs split at line feeds, blank
// paragraphs kept as empty lines.
std::vector<std::string> wrapModuleText(std::string_view text, int width);
// The longest head of whole characters within width cells (at least one
// character) and the rest of the word.
std::pair<std::string, std::string> splitModuleWord(std::string_view word, int width);
moduleDisplayBlock normalizeModuleBlock(const base::json::Value& raw);
std::vector<moduleDisplayBlock> normalizeModuleChildren(
    const base::json::Value& object, std::initializer_list<std::string_view> keys);
// The first present, non-null key's value as trimmed text.
std::string moduleMapString(const base::json::Value& object,
                            std::initializer_list<std::string_view> keys);
std::string moduleBlockSummary(const moduleDisplayBlock& block);
std::string summarizeManualModuleBlock(const moduleDisplayBlock& block);
// "set_location" gives "Set Location".
std::string moduleTitle(std::string_view identifier);

}  // namespace tamso::tui
