// The YAML test text of a recording, as the shell's `save` writes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interactive/step_record.h"

namespace tamso::interactive {

std::string BuildYAML(std::string_view test_id, std::string_view platform,
                      const std::vector<StepRecord>& steps);

// Appends one record's lines.
void writeStep(std::string& out, const StepRecord& step);

// One description as a YAML value: plain when every reader reads it back as
// the same text, a literal block for text over several lines that a block
// holds exactly, double-quoted otherwise.
std::string escapeYAMLString(std::string_view s);

}  // namespace tamso::interactive
