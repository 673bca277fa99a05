/*
 * Compares the project in the current directory with the login and reports a difference either as
 * an error or as a printed warning. Both routes share one detection function, which gives nothing
 * when it cannot compare.
 */
#include "cmd/org_binding/org_binding.h"

#include <filesystem>
#include <sstream>
#include <string>

#include "ui/ui.h"

namespace tamso::cmd {

std::optional<orgguard::MismatchError> detectOrgMismatchForCurrentProject(
    const base::Context& ctx, std::string_view command_name, bool dev_mode) {
  if (command_name.empty()) return std::nullopt;
  std::error_code ec;
  std::filesystem::path wd = std::filesystem::current_path(ec);
  // An unreadable working directory counts as no mismatch, so enforceOrgBindingMatch then returns
  // Ok.
  if (ec) return std::nullopt;
  return orgguard::Check(ctx, wd.string(), dev_mode).Mismatch;
}

base::Status enforceOrgBindingMatch(const base::Context& ctx, std::string_view command_name,
                                    bool dev_mode) {
  // Returns before the detection, so orgguard::Check is not called at all for `sync`.
  if (command_name == "sync") return base::Ok();
  if (auto mismatch = detectOrgMismatchForCurrentProject(ctx, command_name, dev_mode)) {
    return base::Error(mismatch->Error());
  }
  return base::Ok();
}

void printOrgMismatchWarning(const std::optional<orgguard::MismatchError>& mismatch) {
  if (!mismatch) return;
  ui::Println();
  ui::PrintWarning("Project/account mismatch detected");
  std::istringstream lines(mismatch->UserMessage());
  // A line break at the end of the message adds no empty last line.
  for (std::string line; std::getline(lines, line);)
    ui::PrintDim("  {}", line);
}

void warnIfOrgMismatchAfterLogin(const base::Context& ctx, std::string_view command_name,
                                 bool dev_mode) {
  printOrgMismatchWarning(detectOrgMismatchForCurrentProject(ctx, command_name, dev_mode));
}

}  // namespace tamso::cmd
