/*
 * Classifies run status words without regard to case: each query lowers its argument and compares
 * it with lower-case constants, so nothing is remembered between calls. Two word sets tell a
 * finished run from one still going, and a single table gives both the icon and the category. A
 * word found nowhere is neither terminal nor active and gets the fallback icon and category.
 */
#include "status/status.h"

#include <array>

#include "base/text.h"

namespace tamso::status {
namespace {

struct Entry {
  std::string_view status, icon, category;
};

constexpr std::array<Entry, 12> kEntries = {{
    {"setup", "▶", "info"},
    {"queued", "⏳", "dim"},
    {"starting", "▶", "info"},
    {"running", "▶", "info"},
    {"verifying", "▶", "info"},
    {"stopping", "▶", "info"},
    {"success", "✓", "success"},
    {"completed", "✓", "success"},
    {"failed", "✗", "error"},
    {"failure", "✗", "error"},
    {"timeout", "⏱", "warning"},
    {"cancelled", "⊘", "warning"},
}};

// The two sets share no word and together hold the twelve words of kEntries. A new status belongs
// in the table and in exactly one set, in lower case, because only the argument is lowered.
constexpr std::array<std::string_view, 6> kTerminal = {"completed", "failed",  "cancelled",
                                                       "timeout",   "success", "failure"};
constexpr std::array<std::string_view, 6> kActive = {"queued",    "starting", "running",
                                                     "verifying", "stopping", "setup"};

template <size_t N>
bool Contains(const std::array<std::string_view, N>& set, std::string_view status) {
  const std::string lowered = base::text::ToLower(status);
  for (std::string_view s : set) {
    if (s == lowered) return true;
  }
  return false;
}

// Returns a pointer into the constant table, valid for the whole program, or null for an unknown
// word, which callers turn into their fallback.
const Entry* Find(std::string_view status) {
  const std::string lowered = base::text::ToLower(status);
  for (const Entry& e : kEntries) {
    if (e.status == lowered) return &e;
  }
  return nullptr;
}

}  // namespace

bool IsTerminal(std::string_view status) {
  return Contains(kTerminal, status);
}

bool IsActive(std::string_view status) {
  return Contains(kActive, status);
}

bool IsSuccess(std::string_view status, std::optional<bool> success,
               std::string_view error_message) {
  // The flag decides even against the word: "failed" with a true flag is a success.
  if (success) return *success;
  const std::string lowered = base::text::ToLower(status);
  return (lowered == "success" || lowered == "completed") && error_message.empty();
}

bool IsWorkflowSuccess(std::string_view status, int failed_tests) {
  const std::string lowered = base::text::ToLower(status);
  return (lowered == "completed" || lowered == "success") && failed_tests == 0;
}

std::string StatusIcon(std::string_view status) {
  const Entry* e = Find(status);
  return std::string(e ? e->icon : "●");
}

std::string StatusCategory(std::string_view status) {
  const Entry* e = Find(status);
  return std::string(e ? e->category : "dim");
}

}  // namespace tamso::status
