// The shared look of the hub's step-by-step wizards (create test, create app,
// upload build): the breadcrumb of their steps, a choice row and a help line.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tamso::tui {

// The steps joined by arrows: the current one selected, earlier ones green,
// later ones dim. Once done, the last step shows as the current one.
std::string wizardCrumbs(std::initializer_list<std::string_view> labels, int step, bool done);

// One choice of a list, marked when the cursor is on it.
std::string wizardChoiceRow(bool at, const std::string& label);

// The key help under a step, after a blank line.
std::string wizardHelpLine(std::string_view text);

}  // namespace tamso::tui
