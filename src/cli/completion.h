// Shell completion: the hidden completion-request command that Execute adds
// when it is called, and the shell scripts that call it.
//
// Protocol: `<program> __complete <args...> <word>` (or `__completeNoDesc`)
// prints one candidate a line, "name<TAB>description", then a line
// ":<directive>" with the sum of the CompDirective bits below. The word being
// completed is always last, empty when the cursor follows a blank.
#pragma once

#include <iosfwd>
#include <string>

#include "cli/command.h"

namespace tamso::cli {

inline constexpr char kCompleteCommand[] = "__complete";
inline constexpr char kCompleteNoDescCommand[] = "__completeNoDesc";

enum CompDirective : int {
  kCompDefault = 0,        // the shell may complete file names when nothing is offered
  kCompError = 1,          // completion failed; offer nothing
  kCompNoSpace = 2,        // no blank after the completed word
  kCompNoFileComp = 4,     // no file names
  kCompFilterFileExt = 8,  // the candidates are file extensions to filter by
  kCompFilterDirs = 16,    // directories only (below the single candidate, if any)
  kCompKeepOrder = 32,     // keep the candidates' order
};

// "ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp"; 0 is
// "ShellCompDirectiveDefault".
std::string DirectiveNames(int directive);

// Completion scripts for the tree under root, named after the root. Bash
// shows no descriptions; the others show them when asked.
void GenBashCompletion(const Command& root, std::ostream& out);
void GenZshCompletion(const Command& root, std::ostream& out, bool include_descriptions = true);
void GenFishCompletion(const Command& root, std::ostream& out, bool include_descriptions = true);
void GenPowerShellCompletion(const Command& root, std::ostream& out,
                             bool include_descriptions = true);

}  // namespace tamso::cli
