// The run-status vocabulary shared by every command that follows a run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamso::status {

// "completed", "failed", "cancelled", "timeout", "success", "failure" (any case).
bool IsTerminal(std::string_view status);
// "queued", "starting", "running", "verifying", "stopping", "setup" (any case).
bool IsActive(std::string_view status);
// An explicit success flag wins; otherwise "success" or "completed" without
// an error message.
bool IsSuccess(std::string_view status, std::optional<bool> success,
               std::string_view error_message);
// "completed" or "success" with no failed test.
bool IsWorkflowSuccess(std::string_view status, int failed_tests);

// "✓", "✗", "▶", "⏳", "⏱", "⊘", or "●" for a word outside the vocabulary.
std::string StatusIcon(std::string_view status);
// "success", "error", "warning", "info" or "dim".
std::string StatusCategory(std::string_view status);

}  // namespace tamso::status
