// Push: updates the linked service test (guarded by the version the file
// last saw) or creates one, then brings tags, variables, launch variables
// and the device target in line and records the new version locally.
#include "api/apps.h"
#include "api/apps_service.h"
#include "api/errors.h"
#include "api/listing_walks.h"
#include "api/tags_service.h"
#include "api/test_variables_service.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "api/variables.h"
#include "api/variables_service.h"
#include "base/json/codec.h"
#include "base/text.h"
#include "base/time.h"
#include "config/test_content.h"
#include "orgguard/orgguard.h"
#include "sync/sync.h"

namespace tamso::sync {

std::string NotPulledContent::Text() const {
  return "not pulled yet: its file holds none of the test's steps, so nothing was sent";
}

// All three signs are needed. A linked file at version 0 that does hold a definition has content
// to send, and a file without a remote id is a new test rather than one waiting for a pull.
bool isNeverPulled(const config::LocalTest& test) {
  return !base::text::TrimSpace(test.Meta.RemoteID).empty() && test.Meta.RemoteVersion == 0 &&
         !test.HasDefinition();
}

std::string BlocksMissingContent::Text() const {
  return std::string(config::kBlocksMissing) + ", so nothing was sent";
}

namespace {

// Goes through text to turn the typed blocks into the generic JSON value that the requests carry.
// A failure to encode or to parse is returned to the caller.
base::Result<base::json::Value> blocksAsTasks(const std::vector<config::TestBlock>& blocks) {
  std::string text = TAMSO_TRY(base::json::Encode(blocks));
  return base::json::Parse(text);
}

// A refusal of the update itself with the version-conflict answer; the
// error must be the service's answer, not a wrap of it.
bool isVersionConflict(const base::Error& err) {
  const api::APIError* e = err.payload<api::APIError>();
  return e && e->IsTestVersionConflict();
}

std::string nowRFC3339() {
  return base::FormatRFC3339(base::Time::NowLocal());
}

// The blocks as a pull writes them: no ids, names for known ids, no default
// step types.
std::vector<config::TestBlock> pulledForm(std::vector<config::TestBlock> blocks,
                                          const NameMappings& names) {
  blocks = stripBlockIDs(blocks);
  resolveBlockNames(blocks, names.scripts, names.modules);
  return blocks;
}

}  // namespace

// Asked after the service has refused an update for its version, to tell a real conflict from a
// push whose answer was never recorded. Say the file is at version 4 and an earlier push made
// version 5 but stopped before saving: the next push expects 4 and is refused, yet version 5 holds
// the same content, so 5 is returned. No value means that the content differs or could not be
// read, and the caller reports a conflict. Tags and variables are not compared, since the push
// sends them afterwards anyway.
std::optional<int64_t> Resolver::versionHoldingUpdate(const base::Context& ctx,
                                                      const api::UpdateTestRequest& req,
                                                      const config::TestDefinition& def,
                                                      const NameMappings& names) const {
  auto remote = services.tests.GetTest(ctx, req.TestID);
  if (!remote.ok() || remote->version <= 0) return std::nullopt;
  // Each text as the file holds it: a pull of this version would write the
  // same file.
  if (req.name != remote->name || req.description != remote->description ||
      req.app_id != remote->app_id || req.pinned_version != remote->pinned_version) {
    return std::nullopt;
  }
  auto held = convertTasksToBlocks(remote->tasks);
  if (!held.ok() || remote->tasks.is_null()) return std::nullopt;
  // Both sides take the same form first. The service's blocks can carry ids where the file has
  // names, and comparing them raw would report differences that a pull would not write.
  if (pulledForm(std::move(*held), names) != pulledForm(def.Blocks, names)) return std::nullopt;
  return remote->version;
}

// The gate before anything is sent: a linked file that holds no steps must not overwrite the
// service's copy with an empty test. PlanPush calls it without names to learn whether the content
// may be sent, so a script or module name that cannot be resolved shows up only at the push
// itself.
base::Result<base::json::Value> testContentTasks(const config::LocalTest& test,
                                                 const NameMappings* names) {
  if (isNeverPulled(test)) return base::Error::Of(NotPulledContent{test.Meta.RemoteID});
  if (test.BlocksMissing && !base::text::TrimSpace(test.Meta.RemoteID).empty()) {
    return base::Error::Of(BlocksMissingContent{});
  }
  // Resolving for the push rewrites the blocks, so it works on a deep copy. The test that is saved
  // back to the file afterwards keeps its names.
  std::vector<config::TestBlock> blocks = deepCopyBlocks(test.Test.Blocks);
  if (names) TAMSO_TRY(resolveBlockNamesForPush(blocks, names->scripts, names->modules));
  return blocksAsTasks(blocks);
}

// Compares names without regard to case and returns the first match in listing order. An empty
// result covers an empty name, a failed listing and no match alike, so callers cannot tell these
// apart.
std::string Resolver::resolveBuildNameToAppID(const base::Context& ctx,
                                              const std::string& build_name,
                                              const std::string& platform) const {
  if (build_name.empty()) return "";
  auto apps = api::Whole(api::WalkApps(services.apps, ctx, platform, 100));
  if (!apps.ok()) return "";
  for (const api::App& app : *apps) {
    if (base::text::EqualFold(app.name, build_name)) return app.id;
  }
  return "";
}

std::optional<base::Error> Resolver::syncTagsForTest(const base::Context& ctx,
                                                     const std::string& remote_id,
                                                     const std::vector<std::string>& tags) const {
  // No tags in the file means that nothing is sent, so the tags on the service stay as they are;
  // an empty list does not clear them.
  if (tags.empty()) return std::nullopt;
  api::CLISyncTagsRequest req;
  req.tag_names = tags;
  auto synced = services.tags.SyncTestTags(ctx, remote_id, req);
  if (!synced.ok()) return synced.error();
  return std::nullopt;
}

// Brings over variables, launch variables and the device target in turn. Failures are gathered
// instead of ending the work at the first one, and come back as one error with a line for each.
std::optional<base::Error> Resolver::syncTestConfig(const base::Context& ctx,
                                                    const std::string& remote_id,
                                                    const config::LocalTest& test) const {
  std::vector<std::string> failures;
  const config::TestDefinition& def = test.Test;

  // A section missing from the file leaves the service's variables alone, while one given as empty
  // clears them: the delete runs and the loop below adds nothing.
  if (def.EmptyVariablesGiven || !def.Variables.empty()) {
    // Deleting first is what removes variables that are no longer in the file. The adds are tried
    // even if the delete failed.
    if (auto s = services.testVariables.DeleteAllCustomVariables(ctx, remote_id); !s.ok()) {
      failures.push_back(base::Error::Wrap("delete custom vars", s.error()).text());
    }
    for (const auto& [name, value] : def.Variables) {
      if (auto added = services.testVariables.AddCustomVariable(ctx, remote_id, name, value);
          !added.ok()) {
        failures.push_back(base::Error::Wrap("add var " + name, added.error()).text());
      }
    }
  }

  if (def.EmptyEnvVarsGiven || !def.EnvVars.empty()) {
    auto org_vars = services.variables.ListOrgLaunchVariables(ctx);
    if (!org_vars.ok()) {
      failures.push_back(base::Error::Wrap("list org launch vars", org_vars.error()).text());
    } else {
      // The file names launch variables by key, but attachments are made by id, so the
      // organisation's list is turned into a lookup. If a key occurs twice in it, the later id
      // wins.
      std::map<std::string, std::string> id_by_key;
      for (const api::OrgLaunchVariable& v : org_vars->result)
        id_by_key[v.key] = v.id;
      std::vector<std::string> ids;
      for (const std::string& key : def.EnvVars) {
        if (auto it = id_by_key.find(key); it != id_by_key.end()) {
          ids.push_back(it->second);
        } else {
          failures.push_back("unknown launch var key " + key);
        }
      }
      // The replacement sets the whole list, so a list that lacks an unknown key would drop that
      // attachment. It is sent only if nothing has failed so far, and that includes the custom
      // variables above, which share the same failure list. An empty list is still sent when the
      // file gives the section as empty.
      if (failures.empty()) {
        auto replaced =
            services.testVariables.ReplaceTestLaunchEnvVarAttachments(ctx, remote_id, &ids);
        if (!replaced.ok()) {
          failures.push_back(
              base::Error::Wrap("replace launch var attachments", replaced.error()).text());
        }
      }
    }
  }

  // A model or an orientation is enough to send the target; an OS version alone sends nothing.
  if (def.Device && (!def.Device->Model.empty() || !def.Device->Orientation.empty())) {
    auto s = services.tests.UpdateDeviceTarget(ctx, remote_id, def.Device->Model,
                                               def.Device->OSVersion, def.Device->Orientation);
    if (!s.ok()) failures.push_back(base::Error::Wrap("update device target", s.error()).text());
  }

  if (failures.empty()) return std::nullopt;
  return base::Error(base::text::Join(failures, "\n"));
}

// Works through the tests one at a time: check the file, find the app and organisation, build the
// tasks, send them, bring the settings in line, then save. Only an unknown alias fails the whole
// call; other trouble is put in that test's row and the loop goes on.
base::Result<std::vector<SyncResult>> Resolver::SyncToRemote(const base::Context& ctx,
                                                             const std::string& alias,
                                                             const std::string& tests_dir,
                                                             bool force) {
  std::vector<std::string> aliases;
  if (!alias.empty()) {
    if (!localTests.count(alias)) return base::Error("test not found: " + alias);
    aliases.push_back(alias);
  } else {
    for (const auto& [a, t] : localTests)
      aliases.push_back(a);
  }

  const NameMappings names = fetchNameMappings(ctx);
  // Holds the app id for each build name and platform met in this run. An empty answer is kept
  // too, so a build that was not found is not looked up again for the next test.
  std::map<std::string, std::string> app_cache;
  // Resolved when the first unlinked test needs it, so a run of linked tests never asks. The
  // answer is kept even if it is an error, and later unlinked tests then report that same error.
  std::optional<base::Result<std::string>> org_id;

  std::vector<SyncResult> results;
  for (const std::string& name : aliases) {
    SyncResult result;
    result.Name = name;
    config::LocalTest& test = localTests.at(name);
    const config::TestDefinition& def = test.Test;

    // The file the new version is recorded in must be this test's: the check
    // runs before anything is sent and again before the write.
    const LocalTestFile file = localTestWriteFile(tests_dir, name, test.Meta.RemoteID);
    // Copied before the send because a create puts the new id into test.Meta. The second conflict
    // check must still compare with the id that the file on disk holds, which is blank for a new
    // test.
    const std::string linked_id = test.Meta.RemoteID;
    if (std::string why = localTestWriteConflict(file.path, linked_id, false, &def); !why.empty()) {
      result.Conflict = true;
      result.ConflictDetail = std::move(why);
      results.push_back(std::move(result));
      continue;
    }

    std::string app_id;
    if (!def.Build.Name.empty()) {
      // The zero byte keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would
      // share one key.
      std::string key = def.Build.Name + std::string(1, '\0') + def.Metadata.Platform;
      auto it = app_cache.find(key);
      if (it == app_cache.end()) {
        it = app_cache
                 .emplace(key, resolveBuildNameToAppID(ctx, def.Build.Name, def.Metadata.Platform))
                 .first;
      }
      app_id = it->second;
    }

    const bool linked = !test.Meta.RemoteID.empty();
    if (!linked) {
      if (!org_id) org_id = orgguard::ResolveCreateOrgID(ctx, &services.account);
      if (!org_id->ok()) {
        result.Error = org_id->error();
        results.push_back(std::move(result));
        continue;
      }
    }

    // Content that may not be sent, or names that cannot be resolved, end this test before any
    // update or create request.
    auto tasks = testContentTasks(test, &names);
    if (!tasks.ok()) {
      result.Error = tasks.error();
      results.push_back(std::move(result));
      continue;
    }

    std::string remote_id = test.Meta.RemoteID;
    if (linked) {
      api::UpdateTestRequest req;
      req.TestID = remote_id;
      req.name = def.Metadata.Name;
      req.description = def.Metadata.Description;
      req.tasks = std::move(*tasks);
      req.app_id = app_id;
      req.pinned_version = def.Build.PinnedVersion;
      // Normally the version the file last saw goes along: a file at 4 is refused once the service
      // is at 5. With force, 0 is sent in its place, so the file's version no longer guards the
      // update.
      req.expected_version = force ? 0 : test.Meta.RemoteVersion;
      auto updated = services.tests.UpdateTest(ctx, req);
      if (updated.ok()) {
        result.NewVersion = updated->version;
      } else if (!isVersionConflict(updated.error())) {
        result.Error = updated.error();
        results.push_back(std::move(result));
        continue;
      } else if (auto held = versionHoldingUpdate(ctx, req, def, names)) {
        // An earlier push that stopped before it recorded its answer.
        result.NewVersion = *held;
        result.AlreadyOnService = true;
      } else {
        result.Conflict = true;
        results.push_back(std::move(result));
        continue;
      }
    } else {
      api::CreateTestRequest req;
      req.name = def.Metadata.Name;
      req.platform = def.Metadata.Platform;
      req.tasks = std::move(*tasks);
      req.app_id = app_id;
      req.org_id = org_id->value();
      auto created = services.tests.CreateTest(ctx, req);
      if (!created.ok()) {
        result.Error = created.error();
        results.push_back(std::move(result));
        continue;
      }
      result.NewVersion = created->version;
      remote_id = created->id;
      // The link is kept in memory at once. Even if the save below fails, another push through
      // this Resolver updates the new test instead of creating a second one.
      test.Meta.RemoteID = remote_id;
    }

    // Recorded before the tags and settings are sent, and whatever their outcome, because the
    // service has already accepted the steps. With the old version left in the file, the next push
    // would be refused as a conflict. Tag and setting errors have fields of their own and do not
    // stop the save.
    test.Meta.RemoteVersion = result.NewVersion;
    test.Meta.LocalVersion = result.NewVersion;
    test.Meta.LastSyncedAt = nowRFC3339();
    result.TagSyncError = syncTagsForTest(ctx, remote_id, def.Metadata.Tags);
    result.ConfigSyncError = syncTestConfig(ctx, remote_id, test);

    if (std::string why = localTestWriteConflict(file.path, linked_id, false, &def); !why.empty()) {
      // The row then carries both the new version and an error: the service has the change, but
      // the file does not record it.
      result.Error = base::Error("synced but failed to save local file: " + why);
    } else if (auto saved = config::SaveLocalTest(file.path, test); !saved.ok()) {
      result.Error = base::Error::Wrap("synced but failed to save local file", saved.error());
    }
    results.push_back(std::move(result));
  }
  return results;
}

bool PushPlan::Sends() const {
  return std::any_of(Items.begin(), Items.end(),
                     [](const PushPlanItem& i) { return i.Step == PushStep::kSend; });
}

// Tests that are merely behind do not count as errors. Unreadable files do, although they have no
// item in the plan.
bool PushPlan::HoldsError() const {
  return !Unreadable.empty() || std::any_of(Items.begin(), Items.end(), [](const PushPlanItem& i) {
    return i.Step == PushStep::kRefused || i.Step == PushStep::kFailed;
  });
}

namespace {

PushStep stepOf(const TestSyncStatus& row, bool force) {
  switch (row.Status) {
    case StatusLocalOnly:
    case StatusModified:
    // A conflict is still sent without force. The version check at the service then decides, and
    // versionHoldingUpdate may find that the content is already there.
    case StatusConflict:
      return PushStep::kSend;
    case StatusSynced:
      return PushStep::kUpToDate;
    case StatusOutdated:
      // The file has no edits but the service has moved on, so sending would put older content
      // over newer. Only force does that.
      return force ? PushStep::kSend : PushStep::kBehind;
    case StatusOrphaned:
    case StatusRemoteOnly:
    case StatusUnknown:
      break;
  }
  return PushStep::kFailed;
}

// Gives the reason for rows that stepOf marks as failed: the link's own message for an orphaned
// test, otherwise the error of the status check if it left one.
base::Error failedCheck(const TestSyncStatus& row) {
  if (row.Status == StatusOrphaned) {
    return base::Error(row.LinkIssueMessage.empty() ? "remote test not found"
                                                    : row.LinkIssueMessage);
  }
  if (!row.ErrorMessage.empty()) {
    return base::Error("its status could not be checked: " + row.ErrorMessage);
  }
  return base::Error("its status could not be checked");
}

}  // namespace

// Decides what a push would do without changing the service, the files or localTests. Only an
// unknown alias is an error of the call; a test that cannot be checked or sent becomes an item
// with its own error.
base::Result<PushPlan> Resolver::PlanPush(const base::Context& ctx, const std::string& alias,
                                          const std::string& tests_dir, bool force) const {
  PushPlan plan;
  // Keyed by name so that the plan comes out in alias order; GetAllStatuses returns its rows in
  // the order the checks finish.
  std::map<std::string, TestSyncStatus> rows;
  if (!alias.empty()) {
    if (!localTests.count(alias)) return base::Error("test not found: " + alias);
    auto row = getTestStatus(ctx, alias);
    if (row.ok()) {
      rows[alias] = std::move(*row);
    } else {
      // A failed check becomes an unknown row, as GetAllStatuses does it, so one named test and a
      // full run are planned alike.
      TestSyncStatus& failed = rows[alias];
      failed.Name = alias;
      failed.Status = StatusUnknown;
      failed.ErrorMessage = row.error().text();
    }
  } else {
    for (TestSyncStatus& row : GetAllStatuses(ctx))
      rows[row.Name] = std::move(row);
  }
  for (const auto& [name, row] : rows) {
    PushPlanItem item{.Name = name, .Row = row};
    // What the file holds decides first: content that is never sent is
    // refused whatever the service holds.
    if (auto tasks = testContentTasks(localTests.at(name)); !tasks.ok()) {
      item.Step = PushStep::kRefused;
      item.Error = tasks.error();
    } else {
      item.Step = stepOf(row, force);
      if (item.Step == PushStep::kFailed) item.Error = failedCheck(row);
    }
    plan.Items.push_back(std::move(item));
  }
  // Only a full run looks for files that did not make it into localTests. Each is loaded again to
  // get the reason, which lets the caller report a broken file instead of passing over it.
  if (!tests_dir.empty() && alias.empty()) {
    for (const std::string& name : config::ListLocalTestAliases(tests_dir)) {
      if (localTests.count(name)) continue;
      auto loaded = config::LoadLocalTest(base::text::JoinPath(tests_dir, name + ".yaml"));
      if (!loaded.ok()) plan.Unreadable.push_back({name, loaded.error()});
    }
  }
  return plan;
}

// Gives one row for each plan item, in plan order. The steps come from the plan and are not
// decided again, but a send still goes through the checks in SyncToRemote, which catch changes
// made since the plan.
std::vector<SyncResult> Resolver::PushPlanned(const base::Context& ctx, const PushPlan& plan,
                                              const std::string& tests_dir, bool force) {
  std::vector<SyncResult> results;
  for (const PushPlanItem& item : plan.Items) {
    SyncResult result;
    result.Name = item.Name;
    switch (item.Step) {
      case PushStep::kSend: {
        auto sent = SyncToRemote(ctx, item.Name, tests_dir, force);
        // A named alias gives exactly one row on success; the size is checked before front()
        // because that call is undefined on an empty vector.
        if (sent.ok() && sent->size() == 1) {
          result = std::move(sent->front());
        } else {
          result.Error = sent.ok() ? base::Error("nothing was pushed") : sent.error();
        }
        break;
      }
      case PushStep::kUpToDate:
        result.UpToDate = true;
        // The version comes from the status check made for the plan; the service is not asked
        // again.
        result.NewVersion = item.Row.RemoteVersion;
        break;
      case PushStep::kBehind:
        result.Behind = true;
        result.NewVersion = item.Row.RemoteVersion;
        break;
      case PushStep::kRefused:
      case PushStep::kFailed:
        result.Error = item.Error;
        break;
    }
    results.push_back(std::move(result));
  }
  return results;
}

// Plans and sends in one go. Files listed as unreadable in the plan get no row here; a caller that
// wants to report them uses PlanPush and PushPlanned itself.
base::Result<std::vector<SyncResult>> Resolver::Push(const base::Context& ctx,
                                                     const std::string& alias,
                                                     const std::string& tests_dir, bool force) {
  PushPlan plan = TAMSO_TRY(PlanPush(ctx, alias, tests_dir, force));
  return PushPlanned(ctx, plan, tests_dir, force);
}

}  // namespace tamso::sync
