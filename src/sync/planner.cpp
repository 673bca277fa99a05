// syncTestsDomain: the remote list, then the classification, name-match,
// import, status and duplicate passes over one shared map of local tests.
#include "sync/planner.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "api/listing_walks.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "api/workflows.h"
#include "api/workflows_service.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "config/local_tests.h"
#include "sync/sync.h"
#include "util/file_paths.h"
#include "util/filename.h"

namespace tamso::sync {

// Name and status are written even when empty; the other fields are left out when they are empty.
TAMSO_JSON_RECORD_FIELDS(syncItem) {
  field("name", &Self::Name);
  field("id", &Self::ID, kOmitEmpty);
  field("status", &Self::Status);
  field("action", &Self::Action, kOmitEmpty);
  field("message", &Self::Message, kOmitEmpty);
  field("prompted", &Self::Prompted, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
}

namespace {

constexpr int kRemotePageSize = 200;
constexpr char kImportMessage[] = "discovered from organization and added to local tests";

// A remote test with the local alias chosen for it; used both for matches with an existing
// unlinked test and for tests still to be created.
struct pendingImport {
  std::string alias;
  api::SimpleTest rt;
};

std::string lower(std::string_view s) {
  return base::text::ToLower(s);
}

// Gives the dry-run form of an action: "detach" becomes "would-detach", while "keep" stays bare
// because it changes nothing either way.
std::string would(const std::string& action) {
  return action == "keep" ? action : "would-" + action;
}

// Deletes a file; one that is already gone counts as deleted.
base::Status removeFile(const std::string& path) {
  if (std::remove(path.c_str()) == 0 || errno == ENOENT) return base::Ok();
  return base::Error(fmt::format("remove {}: {}", path, std::strerror(errno)));
}

// The aliases of the linked local tests by remote ID, each list in byte
// order; unlinked tests take no part.
std::map<std::string, std::vector<std::string>> duplicateAliasesByID(
    const std::map<std::string, config::LocalTest>& tests) {
  std::map<std::string, std::vector<std::string>> by_id;
  for (const auto& [alias, t] : tests) {
    // An id of blanks alone counts as unlinked, and " x " falls together with "x". The map is
    // walked in alias order, which is what sorts each list.
    if (std::string id = base::text::Trimmed(t.Meta.RemoteID); !id.empty())
      by_id[id].push_back(alias);
  }
  return by_id;
}

// Carries one sync run from pass to pass. The passes share local_, which they change along with
// the files, and each appends its results to items_. Only references to the constructor's
// arguments are kept, so those must outlive the run, and one object serves a single Run because
// the items are moved out at its end.
class planner {
 public:
  planner(const base::Context& ctx, const ResolverServices& services,
          const api::WorkflowsService& workflows, const std::string& tests_dir,
          const syncOptions& opts, syncPrompter& prompter, const syncCallbacks& callbacks)
      : ctx_(ctx),
        services_(services),
        workflows_(workflows),
        dir_(tests_dir),
        opts_(opts),
        prompter_(prompter),
        callbacks_(callbacks) {}

  syncPlan Run() {
    // Without a usable remote list, or the workflow asked for, the run ends here, before a local
    // file is read or written.
    if (auto failed = prepareRemoteList()) return {std::move(items_), std::move(failed)};
    // The order matters. Classification fills the two pending lists; the match and import passes
    // then add links to local_; the status pass works on the result; the duplicate pass comes
    // last, so links cleared or files deleted before it no longer count.
    classify();
    nameMatchPass();
    importPass();
    statusPass();
    duplicatePass();
    // Every failed action, link, import or prune reaches the outcome; the
    // warning about an unreadable tests directory does not.
    for (const syncItem& item : items_) {
      if (!item.Error.empty() && item.Status != "warning") {
        return {std::move(items_), base::Error("one or more test sync actions failed")};
      }
    }
    return {std::move(items_), std::nullopt};
  }

 private:
  std::string pathOf(const std::string& alias) const {
    return util::paths::Join({dir_, alias + config::kLocalTestExtension});
  }

  void add(syncItem item) { items_.push_back(std::move(item)); }

  void show(syncLine kind, std::string_view text = "") const {
    if (callbacks_.show) callbacks_.show(kind, text);
  }

  base::Result<syncWorkflow> resolveWorkflow(const std::string& filter) const {
    if (!callbacks_.resolveWorkflow) return base::Error("no workflow resolver");
    return callbacks_.resolveWorkflow(ctx_, filter);
  }

  base::Status pushAlias(const std::string& alias) const {
    return pushSingleTest(ctx_, services_, dir_, alias, callbacks_);
  }

  // Fills remote_ and byID_, and returns an error only when the run cannot go on. An incomplete
  // listing is a warning, not such an error.
  std::optional<base::Error> prepareRemoteList() {
    auto listed = api::WalkOrgTests(services_.tests, ctx_, kRemotePageSize);
    if (!listed.ok()) {
      add({.Name = "tests", .Status = "error", .Action = "list", .Error = listed.error().text()});
      return listed.error();
    }
    // Filled before the workflow filter narrows remote_, so that isStale judges against the whole
    // organisation. Otherwise each linked test outside the chosen workflow would look deleted and
    // could be pruned.
    for (const api::SimpleTest& t : listed->items)
      byID_[t.id] = t;
    remote_ = std::move(listed->items);
    // A listing that disagreed with itself still gives its tests; what it
    // left out is never taken for gone.
    if (listed->gap) {
      // Remembered for statusPass, which then keeps a test missing from the listing instead of
      // treating it as stale.
      listingGap_ = listed->gap;
      add({.Name = "tests",
           .Status = "warning",
           .Action = "list",
           .Message = "continuing with the tests it returned; none is taken for gone",
           .Error = *listed->gap});
    }
    if (opts_.WorkflowFilter.empty()) return std::nullopt;

    const std::string& filter = opts_.WorkflowFilter;
    auto resolved = resolveWorkflow(filter);
    if (!resolved.ok()) {
      add({.Name = filter,
           .Status = "error",
           .Action = "resolve-workflow",
           .Error = resolved.error().text()});
      return resolved.error();
    }
    auto info = workflows_.GetWorkflowInfo(ctx_, resolved->id);
    if (!info.ok()) {
      add({.Name = filter,
           .Status = "error",
           .Action = "fetch-workflow",
           .Error = info.error().text()});
      return info.error();
    }
    const std::string name = resolved->name.empty() ? info->name : resolved->name;
    std::set<std::string> members;
    // Only ids are taken from the workflow; the tests themselves come from the listing, so a
    // member the listing lacks is not added.
    for (const api::WorkflowInfoTestItem& t : info->test_info)
      members.insert(t.id);
    std::vector<api::SimpleTest> kept;
    for (api::SimpleTest& t : remote_) {
      if (members.count(t.id)) kept.push_back(std::move(t));
    }
    remote_ = std::move(kept);
    if (!opts_.JSONOutput) {
      show(syncLine::info, fmt::format("Syncing tests from workflow: {} ({} tests)",
                                       base::Quote(name), remote_.size()));
      show(syncLine::blank);
    }
    return std::nullopt;
  }

  // Sorts each remote test into one of three cases: already linked, and left to the status pass;
  // matching the name of an unlinked local test; or new, and to be imported under a free alias.
  void classify() {
    auto loaded = config::LoadLocalTests(dir_);
    if (loaded.ok()) {
      local_ = std::move(*loaded);
    } else {
      add({.Name = "local-tests",
           .Status = "warning",
           .Action = "load",
           .Message = "continuing with remote/config state",
           .Error = loaded.error().text()});
    }
    // Aliases are handed out in this order, so it has to be stable from run to run. When two
    // remote names lead to the same alias, the lower id goes first if the names differ only in
    // case.
    std::stable_sort(remote_.begin(), remote_.end(),
                     [](const api::SimpleTest& a, const api::SimpleTest& b) {
                       std::string la = lower(a.name), lb = lower(b.name);
                       if (la != lb) return la < lb;
                       return a.id < b.id;
                     });
    for (const auto& [alias, t] : local_) {
      if (std::string id = base::text::Trimmed(t.Meta.RemoteID); !id.empty()) linked_.insert(id);
    }
    // Names an import must not take: the loaded tests, and every test file
    // on disk, including one the loader skipped.
    std::set<std::string> taken;
    for (const auto& [alias, t] : local_)
      taken.insert(alias);
    for (const std::string& alias : config::ListLocalTestAliases(dir_)) {
      taken.insert(alias);
      if (local_.count(alias)) continue;
      // A file the loader skipped: it may be linked to any remote test.
      auto read = config::LoadLocalTest(pathOf(alias));
      // A file that reads well after all only reserves its name; one that fails is remembered,
      // which holds back the imports.
      if (read.ok()) continue;
      unreadable_.push_back(alias);
      add({.Name = alias, .Status = "error", .Action = "read", .Error = read.error().text()});
    }

    for (const api::SimpleTest& rt : remote_) {
      if (linked_.count(rt.id)) continue;
      std::string alias = util::TestFileStem(rt.name, rt.id);
      auto local = local_.find(alias);
      // Only an unlinked local test can be a name match. If the alias belongs to a test linked
      // elsewhere, the remote test goes on to be imported under another alias.
      if (local != local_.end() && base::text::Trimmed(local->second.Meta.RemoteID).empty()) {
        nameMatches_.push_back({alias, rt});
        continue;
      }
      // The alias is reserved at once, so the next remote test with the same stem gets a different
      // one.
      alias = ensureUniqueAlias(alias, taken);
      taken.insert(alias);
      imports_.push_back({alias, rt});
    }
  }

  // Links each local test to the remote test of the same name, then transfers the content one way.
  // Without a prompt the remote side wins and is pulled over the local one.
  void nameMatchPass() {
    // Aliases a name match of this pass took (or, in a dry run, would take).
    std::set<std::string> claimed;
    for (const pendingImport& m : nameMatches_) {
      syncItem item{.Name = m.alias, .ID = m.rt.id, .Status = "name-match"};
      // Two remote names can lead to one alias. The first that links takes it and later ones are
      // reported as collisions; a skipped or failed match claims nothing, so the next candidate is
      // still offered.
      if (claimed.count(m.alias)) {
        item.Status = "collision";
        item.Action = "skip";
        item.Message = "alias already linked to another remote test this sync";
        add(std::move(item));
        continue;
      }
      config::LocalTest& local = local_.at(m.alias);
      const std::string local_side = describeLocalTest(&local);
      const std::string remote_side = describeRemoteSimpleTest(m.rt);
      if (opts_.DryRun) {
        // Claimed in a dry run too, so that it foretells the same collisions as a real run.
        claimed.insert(m.alias);
        item.Action = "would-link";
        item.Message = fmt::format("would pull remote → local | local: {} | remote: {}", local_side,
                                   remote_side);
        add(std::move(item));
        continue;
      }
      std::string decision = "pull";
      if (opts_.Prompt) {
        show(syncLine::blank);
        show(syncLine::info, fmt::format("Name match: '{}' ({})", m.alias, m.rt.id.substr(0, 8)));
        show(syncLine::dim, "  Local:  " + local_side);
        show(syncLine::dim, "  Remote: " + remote_side);
        auto answer = promptNameMatchAction(prompter_, m.alias);
        if (!answer.ok()) {
          item.Action = "failed";
          item.Error = answer.error().text();
          add(std::move(item));
          continue;
        }
        decision = *answer;
      }
      if (decision == "skip") {
        item.Action = "skip";
        item.Message = "name match skipped";
        add(std::move(item));
        continue;
      }
      item.Action = "link";
      // The link is saved before the transfer, because push and pull are given the directory and
      // the alias, not this object.
      local.Meta.RemoteID = m.rt.id;
      if (auto saved = config::SaveLocalTest(pathOf(m.alias), local); !saved.ok()) {
        // Undoes the link in memory, so that the later passes see the test as unlinked, as they
        // did before.
        local.Meta.RemoteID.clear();
        item.Status = "error";
        item.Error = saved.error().text();
        add(std::move(item));
        continue;
      }
      linked_.insert(m.rt.id);
      // Keeps the status pass from handling the test a second time; its copy in local_ was loaded
      // before the transfer.
      handled_.insert(m.alias);
      claimed.insert(m.alias);
      const bool push = decision == "push";
      base::Status done =
          push ? pushAlias(m.alias) : pullSingleTest(ctx_, services_, dir_, m.alias, &names_);
      // The link stays even if the transfer fails. The item then carries an error, which makes the
      // whole run report failure.
      if (!done.ok()) {
        item.Error =
            fmt::format("linked but {} failed: {}", push ? "push" : "pull", done.error().text());
      } else {
        item.Message =
            push ? "linked and pushed local → remote" : "linked and pulled remote → local";
      }
      add(std::move(item));
    }
  }

  // Creates a file for each new remote test, holding only its link. The status pass runs next over
  // the same map and does the pulling where the status calls for it. The early exits report every
  // pending import without creating anything.
  void importPass() {
    auto each = [&](const std::string& action, const std::string& message,
                    const std::string& error = "") {
      for (const pendingImport& p : imports_) {
        add({.Name = p.alias,
             .ID = p.rt.id,
             .Status = "remote-only",
             .Action = action,
             .Message = message,
             .Error = error});
      }
    };
    if (opts_.SkipImport) {
      if (!opts_.JSONOutput && !imports_.empty()) {
        show(syncLine::dim,
             fmt::format("  Skipped {} remote-only test(s) (--skip-import)", imports_.size()));
      }
      each("skip-import", "skipped (--skip-import)");
      return;
    }
    // One unreadable file holds back all imports, since it cannot be told which remote test it
    // belongs to. This comes before the dry-run branch, so a dry run reports the same skip.
    if (!unreadable_.empty() && !imports_.empty()) {
      // Imported, a test whose file could not be read would be there twice.
      each("skip-import",
           fmt::format("not imported: the test file(s) {} could not be read, and may be this "
                       "test's",
                       base::text::Join(unreadable_, ", ")));
      return;
    }
    if (opts_.DryRun) {
      each("would-import", kImportMessage);
      return;
    }
    // Asked once for the whole batch, and not in a dry run, which has returned by now.
    if (opts_.Prompt && !imports_.empty()) {
      auto answer = prompter_.Confirm(
          fmt::format("Import {} remote-only test(s) into .tamso/tests/?", imports_.size()), true);
      // An unanswered question is recorded as an error and fails the run; a refusal below is an
      // ordinary skip without one.
      if (!answer.ok()) {
        each("failed", "",
             fmt::format("prompt could not be answered ({}); rerun with --skip-import to skip "
                         "remote-only tests without prompting",
                         answer.error().text()));
        return;
      }
      if (!*answer) {
        each("skip-import", "import declined");
        return;
      }
    }
    for (const pendingImport& p : imports_) {
      syncItem item{.Name = p.alias, .ID = p.rt.id, .Status = "remote-only", .Action = "import"};
      const std::string path = pathOf(p.alias);
      base::Status made = ensureDir(dir_);
      // Looks at the disk again just before writing, so that a file found at the path is reported
      // instead of replaced.
      if (made.ok() && syncFileExists(path)) {
        made = base::Error(fmt::format("{} already exists", path));
      }
      config::LocalTest stub;
      stub.Meta.RemoteID = p.rt.id;
      if (made.ok()) made = config::SaveLocalTest(path, stub);
      if (!made.ok()) {
        item.Status = "error";
        item.Error = made.error().text();
        add(std::move(item));
        continue;
      }
      // Only a stub that was saved enters the map, so the later passes never work on an import
      // that has no file.
      local_[p.alias] = std::move(stub);
      linked_.insert(p.rt.id);
      item.Message = kImportMessage;
      add(std::move(item));
    }
  }

  // The action chosen for a stale link, or the item's failure.
  bool choosePrompted(syncItem& item, base::Result<std::string> answer, std::string& action) {
    // Set before the answer is examined, so an item whose question failed still shows that it was
    // asked.
    item.Prompted = true;
    if (!answer.ok()) {
      item.Action = "failed";
      item.Error = answer.error().text();
      return false;
    }
    action = *answer;
    return true;
  }

  // Settles each local test not already handled by a name match and adds one item for each. The
  // loop runs over the resolver's rows, not over local_, because pruning erases entries from that
  // map.
  void statusPass() {
    // Made only now, so that the links and stubs added by the earlier passes are part of what it
    // judges.
    Resolver resolver = NewResolver(services_, local_);
    std::vector<TestSyncStatus> rows = resolver.GetAllStatuses(ctx_);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TestSyncStatus& a, const TestSyncStatus& b) {
                       std::string la = lower(a.Name), lb = lower(b.Name);
                       // Names equal but for case fall back to byte order, so "Login" comes before
                       // "login".
                       if (la != lb) return la < lb;
                       return a.Name < b.Name;
                     });
    for (const TestSyncStatus& row : rows) {
      if (handled_.count(row.Name)) continue;
      syncItem item{.Name = row.Name, .ID = row.RemoteID, .Status = String(row.Status)};
      // The first case that fits decides. An orphaned link is handled even if the row has an error
      // message, while any other error stops the test before it can be judged stale, pushed or
      // pulled.
      if (row.Status == StatusOrphaned) {
        orphaned(item, row);
      } else if (!row.ErrorMessage.empty()) {
        item.Action = "failed";
        item.Error = row.ErrorMessage;
      } else if (isStale(row.Name)) {
        if (listingGap_) {
          unconfirmed(item);
        } else {
          stale(item);
        }
      } else {
        byStatus(item, row.Status);
      }
      add(std::move(item));
    }
  }

  bool isStale(const std::string& alias) const {
    auto it = local_.find(alias);
    if (it == local_.end()) return false;
    const std::string id = base::text::Trimmed(it->second.Meta.RemoteID);
    // Stale means linked to an id the organisation's listing does not hold. An unlinked test is
    // never stale.
    return !id.empty() && !byID_.count(id);
  }

  // The action for a stale link: the pruning one with Prune, the answer with
  // Prompt, else "keep"; none when the question failed (the item says so).
  std::optional<std::string> staleAction(syncItem& item, const std::string& pruned,
                                         const std::function<base::Result<std::string>()>& ask) {
    // Prune outranks Prompt: with both set, nothing is asked. The question is passed as a function
    // so that it is put only when needed.
    if (opts_.Prune) return pruned;
    if (!opts_.Prompt) return "keep";
    std::string action;
    if (!choosePrompted(item, ask(), action)) return std::nullopt;
    return action;
  }

  // Records the action, in a dry run as the one that would be taken; true
  // when nothing more is to be done.
  bool planOnly(syncItem& item, const std::string& action) const {
    item.Action = opts_.DryRun ? would(action) : action;
    return opts_.DryRun;
  }

  // Clears the found test's link; false when that failed (the item says so).
  bool detachLink(syncItem& item, const localTestForAlias& found,
                  std::string_view message_when_changed = "") {
    // The message is set only if the link really changed; otherwise the item keeps the one it had.
    auto changed = detachTestLink(found.test, found.path);
    if (!changed.ok()) return fail(item, changed.error());
    if (*changed && !message_when_changed.empty()) item.Message = message_when_changed;
    return true;
  }

  // Deletes the found file, when there is one, and forgets its test.
  bool deleteLocalFile(syncItem& item, const localTestForAlias& found) {
    if (!found.exists) return true;
    // The test is forgotten only after its file is gone, so a failed removal leaves both in place.
    // Once forgotten, found.test must not be used again.
    if (auto removed = removeFile(found.path); !removed.ok()) return fail(item, removed.error());
    forget(found);
    return true;
  }

  void orphaned(syncItem& item, const TestSyncStatus& row) {
    item.Status = "stale";
    item.Message = row.LinkIssueMessage.empty() ? "remote link is stale or inaccessible"
                                                : row.LinkIssueMessage;
    localTestForAlias found = resolveLocalTestForAlias(local_, dir_, row.Name);
    // Pruning an orphaned link only detaches it, since the remote test may be inaccessible and not
    // deleted. Removing the file takes an explicit "prune-all" answer.
    auto action = staleAction(item, "detach", [&] {
      return promptOrphanedTestAction(prompter_, row.Name, row.LinkIssue, found.exists);
    });
    if (!action || planOnly(item, *action)) return;
    if (*action == "detach") {
      detachLink(item, found, "detached stale remote link and kept local file");
    } else if (*action == "prune-all") {
      // The link is cleared first, because deleting forgets the test that detaching needs. If
      // detaching fails the file is not touched.
      if (detachLink(item, found) && deleteLocalFile(item, found)) {
        item.Message = "removed stale mapping and local test file";
      }
    } else {
      item.Message = "stale link kept unchanged";
    }
  }

  // A linked test the incomplete listing left out, which the service still
  // answers for by its id: nothing is pruned or detached.
  void unconfirmed(syncItem& item) {
    item.Status = "unconfirmed";
    item.Action = "keep";
    item.Message = "kept: the service still answers for this test";
    item.Error = fmt::format("not confirmed as gone: {}", *listingGap_);
  }

  void stale(syncItem& item) {
    item.Status = "stale";
    localTestForAlias found = resolveLocalTestForAlias(local_, dir_, item.Name);
    bool changed_locally = false;
    if (found.test) {
      // Changes are read from the loaded test if there is one, otherwise from the file. A file
      // that cannot be parsed counts as changed, so that pruning does not delete content nobody
      // could check.
      changed_locally = found.test->HasLocalChanges();
    } else if (found.exists) {
      auto read = config::LoadLocalTest(found.path);
      changed_locally = !read.ok() || read->HasLocalChanges();
    }
    // The pruning action follows from the file: none gives "prune-alias", one with local changes
    // gives "detach" and stays on disk, and an unchanged one gives "prune-all" and is deleted.
    const std::string pruned = !found.exists     ? "prune-alias"
                               : changed_locally ? "detach"
                                                 : "prune-all";
    auto action = staleAction(
        item, pruned, [&] { return promptStaleTestAction(prompter_, item.Name, found.exists); });
    if (!action || planOnly(item, *action)) return;
    if (*action == "detach") {
      detachLink(item, found, "detached stale mapping and kept modified local test file");
    } else if (*action == "prune-all") {
      deleteLocalFile(item, found);
    } else if (*action == "prune-alias") {
      detachLink(item, found);
    }
  }

  // Handles links that are in order: pushes what changed here, pulls what changed there, and
  // leaves conflicts alone unless an answer says otherwise. In a dry run each transfer is only
  // named.
  void byStatus(syncItem& item, SyncStatus status) {
    switch (status) {
      case StatusModified:
        item.Action = opts_.DryRun ? "would-push" : "push";
        if (opts_.DryRun) return;
        if (auto pushed = pushAlias(item.Name); !pushed.ok()) {
          fail(item, pushed.error());
          return;
        }
        item.Message = "pushed local changes";
        return;
      case StatusOutdated:
      case StatusRemoteOnly:
        item.Action = opts_.DryRun ? "would-pull" : "pull";
        if (opts_.DryRun) return;
        // The same names_ goes to every pull of the run, so the script and module names can be
        // shared between them.
        if (auto pulled = pullSingleTest(ctx_, services_, dir_, item.Name, &names_); !pulled.ok()) {
          fail(item, pulled.error());
          return;
        }
        item.Message = "pulled remote changes";
        return;
      case StatusConflict: {
        // Without a prompt a conflict is skipped, which a dry run shows as "would-skip". With a
        // prompt the question is asked even in a dry run, and the answer is only recorded.
        std::string answer = "skip";
        if (opts_.Prompt &&
            !choosePrompted(item, promptConflictAction(prompter_, item.Name), answer)) {
          return;
        }
        if (opts_.DryRun) {
          item.Action = "would-" + answer;
          return;
        }
        item.Action = answer;
        base::Status done = base::Ok();
        if (answer == "pull") {
          done = pullSingleTest(ctx_, services_, dir_, item.Name, &names_);
        } else if (answer == "push") {
          done = pushAlias(item.Name);
        } else {
          item.Message = "conflict left unchanged";
        }
        if (!done.ok()) fail(item, done.error());
        return;
      }
      case StatusLocalOnly:
        item.Action = "keep-local";
        item.Message = "local-only test kept unchanged (no remote link)";
        return;
      default:
        item.Action = "none";
        return;
    }
  }

  // Leaves one alias linked for each remote id. The first in byte order keeps the link: for "a",
  // "b" and "c" on one id, "b" and "c" are each reported as duplicating "a".
  void duplicatePass() {
    for (const auto& [id, aliases] : duplicateAliasesByID(local_)) {
      for (size_t i = 1; i < aliases.size(); ++i) {
        const std::string& alias = aliases[i];
        syncItem item{.Name = alias,
                      .ID = id,
                      .Status = "duplicate",
                      .Message = fmt::format("duplicates {}", aliases[0])};
        std::string action = "keep";
        if (opts_.Prune) {
          action = "prune-alias";
        } else if (opts_.Prompt &&
                   !choosePrompted(item,
                                   promptDuplicateAliasAction(prompter_, "test", alias, aliases[0]),
                                   action)) {
          add(std::move(item));
          continue;
        }
        // Only the pruning action takes the dry-run form; "keep" reads the same in both modes.
        item.Action = opts_.DryRun && action == "prune-alias" ? "would-prune-alias" : action;
        if (!opts_.DryRun && action == "prune-alias") {
          config::LocalTest& t = local_.at(alias);
          // The version and sync time describe the link, so they are cleared with it. The test and
          // its file stay, now as a local-only test.
          t.Meta.RemoteID.clear();
          t.Meta.RemoteVersion = 0;
          t.Meta.LastSyncedAt.clear();
          if (auto saved = config::SaveLocalTest(pathOf(alias), t); !saved.ok()) {
            fail(item, saved.error());
          }
        }
        add(std::move(item));
      }
    }
  }

  // Marks the item's action failed; false, for the callers' early returns.
  static bool fail(syncItem& item, const base::Error& err) {
    item.Action = "failed";
    item.Error = err.text();
    return false;
  }

  void forget(const localTestForAlias& found) {
    for (auto it = local_.begin(); it != local_.end(); ++it) {
      // Compares addresses, so the pointer must lead into local_ itself; a null pointer matches
      // nothing and erases nothing.
      if (&it->second == found.test) {
        local_.erase(it);
        return;
      }
    }
  }

  const base::Context& ctx_;
  const ResolverServices& services_;
  const api::WorkflowsService& workflows_;
  const std::string& dir_;
  const syncOptions& opts_;
  syncPrompter& prompter_;
  const syncCallbacks& callbacks_;

  std::vector<syncItem> items_;
  std::vector<api::SimpleTest> remote_;             // kept and sorted
  std::map<std::string, api::SimpleTest> byID_;     // the whole organisation
  std::optional<std::string> listingGap_;           // why that listing may be incomplete
  std::optional<NameMappings> names_;               // script and module names, once a run
  std::map<std::string, config::LocalTest> local_;  // by alias
  std::set<std::string> linked_;
  std::set<std::string> handled_;
  std::vector<pendingImport> nameMatches_;
  std::vector<pendingImport> imports_;
  // Test files on disk that did not load.
  std::vector<std::string> unreadable_;
};

}  // namespace

syncPlan syncTestsDomain(const base::Context& ctx, const ResolverServices& services,
                         const api::WorkflowsService& workflows, const std::string& tests_dir,
                         const syncOptions& opts, syncPrompter& prompter,
                         const syncCallbacks& callbacks) {
  // A fresh planner for each call, so that no links, items or names carry over from an earlier
  // sync.
  planner p(ctx, services, workflows, tests_dir, opts, prompter, callbacks);
  return p.Run();
}

}  // namespace tamso::sync
