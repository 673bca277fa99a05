// The planner's single-test steps, its prompts and its one-line summaries.
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>

#include "api/tests.h"
#include "api/tests_service.h"
#include "base/text.h"
#include "config/local_tests.h"
#include "sync/planner.h"
#include "sync/sync.h"
#include "sync/validate_yaml.h"
#include "ui/prompt.h"
#include "util/file_paths.h"
#include "util/filename.h"

namespace tamso::sync {

namespace {

// The flags that decide each prompt's question without asking.
constexpr char kDecideByDefaults[] = "--non-interactive";
// For the stale, orphaned and duplicate prompts, whose options can remove something, so the prune
// flag can answer them as well.
constexpr char kDecideStale[] = "--prune or --non-interactive";

// Matches by message text, so a cancellation that was wrapped or reworded on its way here no
// longer counts as one, and choose then reports a failure instead of giving the fallback.
bool isCancellation(const base::Error& err) {
  return err.text() == ui::ErrSelectionCancelled().text();
}

// The chosen value; the fallback when the user backed out; an error naming
// the flags that answer the question when nobody can.
base::Result<std::string> choose(syncPrompter& p, const std::string& title,
                                 const std::vector<ui::SelectOption>& options, int preselected,
                                 const std::string& fallback, std::string_view deciding_flags) {
  // Callers receive the option's value, such as "prune-alias", and not its label, so labels can be
  // reworded freely while the values must stay as the planner expects them.
  auto picked = p.Select(title, options, preselected);
  if (picked.ok()) return picked->Value;
  if (isCancellation(picked.error())) return fallback;
  // An unanswerable prompt must not pass for a choice, so it does not give the fallback. The
  // original error text goes in parentheses, ahead of the flags to rerun with.
  return base::Error(
      fmt::format("prompt could not be answered ({}); rerun with {} to decide "
                  "without prompting",
                  picked.error().text(), deciding_flags));
}

// The first two positions are fixed because callers preselect by index: 0 is keep, 1 is unlink.
// Deleting is appended last, so its absence shifts nothing. The unlink value is a parameter
// because the stale prompt answers "prune-alias" and the orphaned one "detach" for the same
// choice.
std::vector<ui::SelectOption> linkOptions(std::string unlink_value, bool file_exists) {
  std::vector<ui::SelectOption> options = {
      {"Keep as-is", "keep", "Leave the test file and remote link unchanged."},
      {"Unlink remote", std::move(unlink_value),
       "Clear the remote link in the test YAML (keep the file)."},
  };
  if (file_exists) {
    options.push_back({"Delete test file", "prune-all",
                       "Remove the remote link and delete the local .yaml file."});
  }
  return options;
}

// The stem is used exactly as given; a caller that needs a sanitized name must clean it first.
std::string testPath(const std::string& tests_dir, const std::string& stem) {
  return util::paths::Join({tests_dir, stem + config::kLocalTestExtension});
}

// The outcome of the one result of a single-test push or pull.
base::Status singleResult(const base::Result<std::vector<SyncResult>>& results) {
  if (!results.ok()) return results.error();
  // No result at all counts as success.
  if (results->empty()) return base::Ok();
  const SyncResult& r = results->front();
  // An error outranks a conflict when a result carries both.
  if (r.Error) return *r.Error;
  if (r.Conflict && !r.ConflictDetail.empty()) {
    return base::Error("conflict detected: " + r.ConflictDetail);
  }
  if (r.Conflict) return base::Error("conflict detected");
  return base::Ok();
}

}  // namespace

bool syncFileExists(const std::string& path) {
  // lstat does not follow links, which is why a dangling one counts as present. Any failure reads
  // as absent, including a parent directory that may not be searched.
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

base::Status pullSingleTest(const base::Context& ctx, const ResolverServices& services,
                            const std::string& tests_dir, const std::string& alias,
                            std::optional<NameMappings>* names) {
  // Unlike a push, a pull goes on when the local tests fail to load; the resolver then starts from
  // an empty map.
  auto loaded = config::LoadLocalTests(tests_dir);
  std::map<std::string, config::LocalTest> tests;
  if (loaded.ok()) tests = std::move(*loaded);
  Resolver r = NewResolver(services, std::move(tests));
  // Without force a conflict comes back inside the result, and singleResult turns it into an
  // error.
  return singleResult(r.PullFromRemote(ctx, alias, tests_dir, /*force=*/false, names));
}

base::Status pushSingleTest(const base::Context& ctx, const ResolverServices& services,
                            const std::string& tests_dir, const std::string& alias,
                            const syncCallbacks& callbacks) {
  const std::string path = testPath(tests_dir, alias);
  // Checked before the resolver is built, so an invalid file never reaches SyncToRemote. If the
  // check itself fails, its error is returned and no diagnostics are shown.
  api::ValidateYAMLResponse answer =
      TAMSO_TRY(validateYAMLFileWithBackend(ctx, services.tests, path));
  // Runs for valid answers too, and before the rejection below, so the user sees the details
  // behind a failed validation.
  if (callbacks.showDiagnostics) callbacks.showDiagnostics(path, answer);
  if (!answer.is_valid) return base::Error("YAML validation failed");
  std::map<std::string, config::LocalTest> tests = TAMSO_TRY(config::LoadLocalTests(tests_dir));
  Resolver r = NewResolver(services, std::move(tests));
  auto results = r.SyncToRemote(ctx, alias, tests_dir, /*force=*/false);
  // Returns on a failed call, which is what makes it valid to dereference results below.
  TAMSO_TRY(singleResult(results));
  // The test itself was pushed; a companion that did not follow is still a
  // failure of this test's sync.
  if (!results->empty()) {
    // Tags are looked at first: when both companions failed, only the tag error is reported.
    const SyncResult& pushed = results->front();
    if (pushed.TagSyncError) {
      return base::Error::Wrap("pushed, but tags failed to sync", *pushed.TagSyncError);
    }
    if (pushed.ConfigSyncError) {
      return base::Error::Wrap("pushed, but config failed to sync", *pushed.ConfigSyncError);
    }
  }
  return base::Ok();
}

// With "login" and "login-2" in use, "login" gives "login-3". The result is not reserved: a caller
// naming several tests must add each one to in_use before asking for the next.
std::string ensureUniqueAlias(const std::string& base, const std::set<std::string>& in_use) {
  if (!in_use.count(base)) return base;
  for (int n = 2;; ++n) {
    // The cap is applied after the suffix, and the lookup uses the capped name because that is the
    // one returned.
    std::string candidate = util::CapFileStem(fmt::format("{}-{}", base, n));
    if (!in_use.count(candidate)) return candidate;
  }
}

localTestForAlias resolveLocalTestForAlias(std::map<std::string, config::LocalTest>& tests,
                                           const std::string& tests_dir, const std::string& alias) {
  // The exact alias wins over its sanitized form. The returned pointer refers into the caller's
  // map, so it is valid only while that entry stays there.
  if (auto it = tests.find(alias); it != tests.end()) {
    return {&it->second, testPath(tests_dir, alias), true};
  }
  const std::string clean = util::SanitizeForFilename(alias);
  // An alias with nothing left after sanitizing would give a path made of the extension alone, so
  // the raw alias is used.
  if (clean.empty()) {
    std::string path = testPath(tests_dir, alias);
    return {nullptr, path, syncFileExists(path)};
  }
  std::string path = testPath(tests_dir, clean);
  if (auto it = tests.find(clean); it != tests.end()) return {&it->second, path, true};
  // Here test is null while exists may still be true: a file can be on disk without being in the
  // map.
  return {nullptr, path, syncFileExists(path)};
}

// A null test or one without any link data gives false and writes nothing, so an unlinked file is
// not rewritten.
base::Result<bool> detachTestLink(config::LocalTest* test, const std::string& path) {
  if (!test) return false;
  bool changed = false;
  if (!test->Meta.RemoteID.empty()) {
    test->Meta.RemoteID.clear();
    changed = true;
  }
  if (test->Meta.RemoteVersion != 0) {
    test->Meta.RemoteVersion = 0;
    changed = true;
  }
  if (!test->Meta.LastSyncedAt.empty()) {
    test->Meta.LastSyncedAt.clear();
    changed = true;
  }
  if (changed) TAMSO_TRY(config::SaveLocalTest(path, *test));
  return changed;
}

// Backing out gives "pull", the same as the preselected option; the other prompts fall back to
// "skip" or "keep".
base::Result<std::string> promptNameMatchAction(syncPrompter& p, const std::string& alias) {
  return choose(p, fmt::format("'{}' exists locally and remotely. Which version to keep?", alias),
                {{"Pull remote → local", "pull", "Take remote content, overwrite local."},
                 {"Push local → remote", "push", "Keep local content, overwrite remote."},
                 {"Skip (different tests)", "skip", "Don't link — leave both unchanged."}},
                0, "pull", kDecideByDefaults);
}

base::Result<std::string> promptConflictAction(syncPrompter& p, const std::string& name) {
  return choose(p, fmt::format("Conflict for test '{}'. Choose action:", name),
                {{"Skip", "skip", "Leave conflict unresolved for now."},
                 {"Pull remote", "pull", "Accept remote state and overwrite local if clean."},
                 {"Push local", "push", "Push local state to remote."}},
                0, "skip", kDecideByDefaults);
}

base::Result<std::string> promptStaleTestAction(syncPrompter& p, const std::string& name,
                                                bool file_exists) {
  return choose(p, fmt::format("Test '{}' was not found remotely. Choose action:", name),
                linkOptions("prune-alias", file_exists), 0, "keep", kDecideStale);
}

// Preselects unlinking (index 1), yet backing out still keeps everything, so accepting the default
// and cancelling differ here.
base::Result<std::string> promptOrphanedTestAction(syncPrompter& p, const std::string& name,
                                                   const std::string& link_issue,
                                                   bool file_exists) {
  return choose(
      p,
      fmt::format("Test '{}' remote link is {}. Choose action:", name, linkIssueWords(link_issue)),
      linkOptions("detach", file_exists), 1, "keep", kDecideStale);
}

base::Result<std::string> promptDuplicateAliasAction(syncPrompter& p, const std::string& kind,
                                                     const std::string& alias,
                                                     const std::string& kept) {
  return choose(
      p, fmt::format("Duplicate {} alias '{}' (also '{}'). Choose action:", kind, alias, kept),
      {{"Keep duplicate", "keep", "Retain both aliases."},
       {"Prune duplicate", "prune-alias", "Remove duplicate alias mapping."}},
      0, "keep", kDecideStale);
}

// The words complete the sentence "remote link is ..."; an unrecognised or empty issue reads as
// "stale".
std::string linkIssueWords(std::string_view issue) {
  if (issue == LinkIssueMissing) return "not found remotely";
  if (issue == LinkIssueForbidden) return "access denied";
  if (issue == LinkIssueInvalidID) return "invalid remote id";
  if (issue == LinkIssueUnauthorized) return "unauthorized";
  return "stale";
}

std::string describeLocalTest(const config::LocalTest* test) {
  if (!test) return "empty";
  const std::string& platform = test->Test.Metadata.Platform;
  // A test without platform or build shows as "?, 0 blocks" when it has no blocks.
  const std::string shown = platform.empty() ? "?" : platform;
  const size_t blocks = test->Test.Blocks.size();
  if (test->Test.Build.Name.empty()) return fmt::format("{}, {} blocks", shown, blocks);
  return fmt::format("{}, {} blocks, build: {}", shown, blocks, test->Test.Build.Name);
}

std::string describeRemoteSimpleTest(const api::SimpleTest& test) {
  // Lowercased for display, so "iOS" is shown as "ios".
  std::string platform = base::text::ToLower(test.platform);
  if (platform.empty()) platform = "?";
  if (test.app_name.empty()) return platform;
  return fmt::format("{}, build: {}", platform, test.app_name);
}

}  // namespace tamso::sync
