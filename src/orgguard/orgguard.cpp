/*
 * Reads the state of a project's configuration and picks the organisation for new tests. Check
 * turns a directory into a CheckResult and stops at the first step that fails, leaving the
 * remaining fields at their defaults. ResolveCreateOrgID asks the account service first and falls
 * back to the stored login through StoredOrgID. It returns an error only when both sources yield
 * nothing. No state is kept between calls, so each call reads its sources again.
 */
#include "orgguard/orgguard.h"

#include <fmt/format.h>

#include <filesystem>

#include "api/account_service.h"
#include "api/records.h"
#include "auth/manager.h"
#include "base/gotext.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "config/authored_config.h"
#include "config/project_context.h"

namespace tamso::orgguard {
namespace {

constexpr std::string_view kAdvice =
    "run 'tamso auth login' to refresh credentials or 'tamso init' to bind this project";

// The organisation of the stored login, "" when none can be read.
std::string StoredOrgID() {
  // No manager, unreadable credentials and no stored credentials all end as "", so callers need a
  // single empty test. A blank id is trimmed to "" and counts as none too.
  auto manager = auth::NewManager();
  if (!manager.ok()) return "";
  auto creds = manager->GetFileCredentials();
  if (!creds.ok() || !creds->has_value()) return "";
  return base::text::Trimmed((*creds)->OrgID);
}

}  // namespace

std::string MismatchError::Error() const {
  return fmt::format(
      "Project is bound to {}, current login is {}. Test/workflow-scoped operations are blocked "
      "until this is "
      "resolved.\nConfig: {}\nFix: run 'tamso auth login' with the correct account, or rebind this "
      "project with "
      "'tamso init'.",
      base::Quote(ProjectOrgID), base::Quote(AuthOrgID), ConfigPath);
}

CheckResult Check(const base::Context&, const std::string& dir, bool) {
  CheckResult result;
  std::string working = dir;
  if (base::text::TrimSpace(dir).empty()) {
    // The error_code overload reports a failure through ec instead of throwing, so Check can
    // return the empty result.
    std::error_code ec;
    working = std::filesystem::current_path(ec).string();
    if (ec) return result;
  }
  auto file = config::ResolveConfigFileContext(working, "");
  if (!file.ok()) return result;
  result.ConfigPath = file->ConfigPath;
  result.ConfigExists = true;
  // Parses the bytes the lookup already holds. A file that is found but does not parse gives
  // ConfigExists true and ConfigParsed false.
  result.ConfigParsed = config::ParseAuthoredConfig(file->OriginalBytes).ok();
  return result;
}

base::Result<std::string> ResolveCreateOrgID(const base::Context& ctx,
                                             const api::AccountService* client) {
  if (!client) {
    std::string stored = StoredOrgID();
    if (!stored.empty()) return stored;
    return base::Error(
        fmt::format("could not resolve organization ID for test creation; {}", kAdvice));
  }
  auto who = client->ValidateAPIKey(ctx);
  // A successful answer may still carry a blank organisation; it then falls through to the stored
  // login just as a failed call does.
  if (who.ok()) {
    std::string org = base::text::Trimmed(who->org_id);
    if (!org.empty()) return org;
  }
  std::string stored = StoredOrgID();
  if (!stored.empty()) return stored;
  // The service's error is reported only now, after the stored login gave nothing either. Reaching
  // the last return means the call succeeded without an organisation.
  if (!who.ok()) {
    return base::Error(fmt::format("could not resolve organization ID for test creation: {}; {}",
                                   who.error().text(), kAdvice));
  }
  return base::Error(
      fmt::format("could not resolve organization ID for test creation: organization ID missing "
                  "from authenticated session; {}",
                  kAdvice));
}

}  // namespace tamso::orgguard
