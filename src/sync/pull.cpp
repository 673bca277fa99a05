// Pull and import: local test files rebuilt from the service's copies.
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "api/apps.h"
#include "api/apps_service.h"
#include "api/tags_service.h"
#include "api/test_variables_service.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "api/variables.h"
#include "base/text.h"
#include "base/time.h"
#include "base/trimmed.h"
#include "sync/sync.h"
#include "util/file_paths.h"
#include "util/filename.h"

namespace tamso::sync {

namespace {

// Each byte passes through unsigned char because std::tolower is undefined for the negative values
// a plain char can hold. A platform sent as "iOS" comes out as "ios".
std::string toLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string testFilePath(const std::string& tests_dir, const std::string& stem) {
  return util::paths::Join({tests_dir, stem + ".yaml"});
}

// Uses lstat, so a symbolic link counts as present even when its target is gone. A failed lstat
// for whatever reason reads as absent.
bool pathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// The error code decides, not the returned bool: create_directories also returns false when the
// directory is already there, which is fine here.
base::Status ensureDir(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return base::Error("mkdir " + path + ": " + ec.message());
  if (!std::filesystem::is_directory(path, ec)) {
    return base::Error("mkdir " + path + ": not a directory");
  }
  return base::Ok();
}

// A blank id finds nothing; otherwise it could match a test that was never linked. Stored ids are
// trimmed before the comparison but remote_id is compared as given, so callers pass it trimmed. If
// two files carry the same id, the alias that sorts first wins.
std::string findAliasByRemoteID(const std::map<std::string, config::LocalTest>& tests,
                                const std::string& remote_id) {
  if (base::text::TrimSpace(remote_id).empty()) return "";
  for (const auto& [alias, test] : tests) {  // std::map: ascending byte order
    if (base::text::TrimSpace(test.Meta.RemoteID) == remote_id) return alias;
  }
  return "";
}

// An alias whose test already has this remote id is not taken, so the same service test can keep
// its name. An alias held by an unlinked test is taken for a non-blank remote_id. An empty
// tests_dir turns off the look at the disk, and only loaded tests count then.
bool testAliasTakenByOther(const std::string& alias,
                           const std::map<std::string, config::LocalTest>& tests,
                           const std::string& remote_id, const std::string& tests_dir) {
  auto it = tests.find(alias);
  if (it == tests.end()) {
    // A file the loader skipped still occupies its name.
    return !tests_dir.empty() && pathExists(testFilePath(tests_dir, alias));
  }
  return base::text::TrimSpace(it->second.Meta.RemoteID) != base::text::TrimSpace(remote_id);
}

// Keeps the base name if it is free, then counts up from 2: with "login" and "login-2" both held
// by other tests, the answer is "login-3".
std::string ensureUniqueTestAlias(const std::string& base,
                                  const std::map<std::string, config::LocalTest>& tests,
                                  const std::string& remote_id, const std::string& tests_dir) {
  if (!testAliasTakenByOther(base, tests, remote_id, tests_dir)) return base;
  for (int n = 2;; ++n) {
    std::string candidate = util::CapFileStem(fmt::format("{}-{}", base, n));
    if (!testAliasTakenByOther(candidate, tests, remote_id, tests_dir)) return candidate;
  }
}

std::string buildImportAlias(std::string_view base,
                             const std::map<std::string, config::LocalTest>& tests,
                             const std::string& remote_id, const std::string& tests_dir) {
  return ensureUniqueTestAlias(util::TestFileStem(base, remote_id), tests, remote_id, tests_dir);
}

// Rebuilds one test in memory and writes it at the end, so a return before the save leaves both
// the file and localTests as they were. Failures and conflicts come back inside the result, which
// lets a caller with several tests carry on with the next one.
SyncResult Resolver::pullRemoteTest(const base::Context& ctx, const std::string& alias,
                                    const std::string& remote_id, const std::string& tests_dir,
                                    bool force, std::optional<NameMappings>& names) {
  SyncResult result;
  result.Name = alias;
  // Without force, local edits end the pull here, before the service is asked anything. An alias
  // that is not loaded yet, as in an import, passes straight through.
  if (auto it = localTests.find(alias); it != localTests.end() && !force) {
    if (it->second.HasLocalChanges()) {
      result.Conflict = true;
      return result;
    }
  }

  auto remote = services.tests.GetTest(ctx, remote_id);
  if (!remote.ok()) {
    result.Error = remote.error();
    return result;
  }
  // An answer without steps, or one that is empty and has no version, holds
  // nothing of the test: written, it would read as a test of no steps.
  if (remote->tasks.is_null() ||
      (remote->version <= 0 && remote->tasks.is_array() && remote->tasks.empty())) {
    result.Error = base::Error("the service sent no steps for this test, so nothing was written");
    return result;
  }
  auto converted = convertTasksToBlocks(remote->tasks);
  if (!converted.ok()) {
    result.Error = base::Error::Wrap("parse remote test blocks", converted.error());
    return result;
  }
  // Ids are stripped and known script and module ids turned into names, the same two steps
  // pulledForm in push.cpp takes, so that a pushed file and a pulled one can be compared block by
  // block.
  std::vector<config::TestBlock> blocks = stripBlockIDs(*converted);
  // Filled by the first test that gets this far and reused for the rest of the run through the
  // caller's optional. A run in which each test stops earlier never fetches the mappings.
  if (!names) names = fetchNameMappings(ctx);
  resolveBlockNames(blocks, names->scripts, names->modules);

  config::LocalTest pulled;
  pulled.Meta.RemoteID = remote_id;
  pulled.Meta.RemoteVersion = remote->version;
  // Both versions start equal: the file now holds exactly what the service sent at this version.
  pulled.Meta.LocalVersion = remote->version;
  pulled.Meta.LastSyncedAt = base::FormatRFC3339(base::Time::NowLocal());
  // What another version keeps in the file's "_meta" stays.
  if (auto held = localTests.find(alias); held != localTests.end()) {
    pulled.Meta.Extra = held->second.Meta.Extra;
  }
  config::TestDefinition& def = pulled.Test;
  def.Metadata.Name = remote->name;
  def.Metadata.Platform = toLower(remote->platform);
  def.Metadata.Description = remote->description;

  // The app, tag and variable lookups from here on are extras to the steps: when one fails, its
  // field stays unset in the new file and the pull goes on.
  if (!remote->app_id.empty()) {
    if (auto app = services.apps.GetApp(ctx, remote->app_id); app.ok()) {
      def.Build.Name = app->name;
      def.Build.SystemPrompt = app->system_prompt;
    }
  }
  if (!remote->pinned_version.empty()) def.Build.PinnedVersion = remote->pinned_version;
  if (auto tags = services.tags.GetTestTags(ctx, remote_id); tags.ok() && !tags->empty()) {
    for (const auto& tag : *tags)
      def.Metadata.Tags.push_back(tag.name);
  }
  if (auto vars = services.testVariables.ListCustomVariables(ctx, remote_id);
      vars.ok() && !vars->result.empty()) {
    for (const auto& v : vars->result)
      def.Variables[v.variable_name] = v.variable_value;
  }
  if (auto attached = services.testVariables.ListTestLaunchEnvVarAttachments(ctx, remote_id);
      attached.ok() && !attached->result.empty()) {
    for (const auto& v : attached->result)
      def.EnvVars.push_back(v.key);
    // Sorted so that the file's text does not depend on the order in which the service lists the
    // attachments.
    std::sort(def.EnvVars.begin(), def.EnvVars.end());
  }

  // Only the first target is kept, and a model that is empty or "AUTO" writes no device. With no
  // targets at all, the orientation alone can make a device entry: "landscape" is written, while
  // "portrait" is left out.
  if (!remote->mobile_targets.empty()) {
    const api::MobileTargetEntry& first = remote->mobile_targets.front();
    if (!first.device_model.empty() && first.device_model != "AUTO") {
      def.Device =
          config::TestDeviceConfig{first.device_model, first.os_version, remote->orientation};
    }
  } else if (!remote->orientation.empty() && remote->orientation != "portrait") {
    def.Device = config::TestDeviceConfig{"", "", remote->orientation};
  }
  def.Blocks = std::move(blocks);

  // The alias's own file is updated in place; whatever else is at the path
  // the record goes to is not replaced.
  const LocalTestFile file = localTestWriteFile(tests_dir, alias, remote_id);
  if (std::string why = localTestWriteConflict(file.path, remote_id, force); !why.empty()) {
    result.Conflict = true;
    result.ConflictDetail = std::move(why);
    return result;
  }
  if (auto saved = config::SaveLocalTest(file.path, pulled); !saved.ok()) {
    result.Error = saved.error();
    return result;
  }
  result.NewVersion = remote->version;
  // Memory follows the disk: the map changes only after the save has succeeded.
  localTests[file.alias] = std::move(pulled);
  // The write may go to a file under another alias. The old key is dropped then, so one test is
  // not listed under two names.
  if (file.alias != alias) localTests.erase(alias);
  return result;
}

base::Result<std::vector<SyncResult>> Resolver::PullFromRemote(const base::Context& ctx,
                                                               const std::string& alias,
                                                               const std::string& tests_dir,
                                                               bool force,
                                                               std::optional<NameMappings>* names) {
  if (auto s = ensureDir(tests_dir); !s.ok()) {
    return base::Error::Wrap("failed to create tests directory", s.error());
  }
  // The pairs are copied out first because pullRemoteTest inserts into and erases from localTests,
  // which could invalidate an iterator or reference held across the call.
  std::vector<std::pair<std::string, std::string>> work;
  if (!alias.empty()) {
    auto it = localTests.find(alias);
    if (it == localTests.end() || it->second.Meta.RemoteID.empty()) {
      return base::Error("test not found or has no remote ID: " + alias);
    }
    work.emplace_back(alias, it->second.Meta.RemoteID);
  } else {
    // An empty alias means every linked test; tests without a remote id are passed over silently,
    // whereas naming such a test is an error.
    for (const auto& [a, t] : localTests) {
      if (!t.Meta.RemoteID.empty()) work.emplace_back(a, t.Meta.RemoteID);
    }
  }
  std::optional<NameMappings> own;
  // A caller that makes several pulls can pass its own optional to fetch the mappings once for all
  // of them; with null, they last for this call.
  std::optional<NameMappings>& mappings = names ? *names : own;
  std::vector<SyncResult> results;
  for (const auto& [a, id] : work)
    results.push_back(pullRemoteTest(ctx, a, id, tests_dir, force, mappings));
  return results;
}

base::Result<std::vector<SyncResult>> Resolver::ImportRemoteTest(const base::Context& ctx,
                                                                 const std::string& remote_id,
                                                                 const std::string& preferred_name,
                                                                 const std::string& tests_dir,
                                                                 bool force) {
  if (auto s = ensureDir(tests_dir); !s.ok()) {
    return base::Error::Wrap("failed to create tests directory", s.error());
  }
  const std::string id(base::text::TrimSpace(remote_id));
  if (id.empty()) return base::Error("remote test ID is required");
  // A test that is already linked is pulled into its own file, and preferred_name has no effect.
  // The alias is copied out of the map, so it stays valid while the pull changes the map.
  if (std::string alias = findAliasByRemoteID(localTests, id); !alias.empty()) {
    std::optional<NameMappings> names;
    return std::vector<SyncResult>{pullRemoteTest(ctx, alias, id, tests_dir, force, names)};
  }
  // This lookup supplies the name for the alias and makes an unusable id fail the whole call, not
  // just a result row. It runs even when a preferred name is given, and pullRemoteTest then
  // fetches the test again for its content.
  auto remote = TAMSO_TRY(services.tests.GetTest(ctx, id));
  std::string base_name(base::text::TrimSpace(preferred_name));
  if (base_name.empty()) base_name = base::text::Trimmed(remote.name);
  const std::string alias = buildImportAlias(base_name, localTests, id, tests_dir);
  std::optional<NameMappings> names;
  return std::vector<SyncResult>{pullRemoteTest(ctx, alias, id, tests_dir, force, names)};
}

}  // namespace tamso::sync
