// `test list`, `push`, `pull`, `diff` and `remote`: the local test files
// against the organisation's tests, through the sync resolver.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>

#include "api/families.h"
#include "api/listing_walks.h"
#include "api/retry_notice.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "base/context.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/io/helpers.h"
#include "cmd/io/json_output.h"
#include "cmd/io/options_handler.h"
#include "cmd/io/recovery.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/run_start/run_shared.h"
#include "cmd/test/test_cmds.h"
#include "cmd/test_files/sync_project_files.h"
#include "cmd/test_files/test_files_lock.h"
#include "config/base_urls.h"
#include "config/local_tests.h"
#include "platform/fs/fs.h"
#include "sync/sync.h"
#include "ui/ui.h"
#include "util/file_paths.h"
#include "util/filename.h"

namespace tamso::cmd {

namespace {

// Used by discoverOrganizationTests, the walk behind `pull --all`.
constexpr int kDiscoveryPageSize = 200;
// Serves two walks: the one that fetches tests with their tags and, despite the name, the one
// remoteMatches runs for a platform filter.
constexpr int kTagPageSize = 200;
// What the service takes a limit of 0 or less for.
constexpr int kRemoteDefaultLimit = 100;

// What every command over the local tests starts with.
struct testsStart {
  config::ProjectContext project;
  // Set when the local tests did not load. commonStart still succeeds then, so each command
  // decides for itself: the list prints a warning and goes on, a push stops with this error.
  std::optional<base::Error> load_error;
  // Declared before the resolver, whose services are taken from it, so it is destroyed after the
  // resolver. Commands also call it directly, as discovery and the push validation do.
  std::shared_ptr<const api::Families> families;
  // Empty only until the local tests have been read. Each successful return of commonStart has
  // filled it, which is why the commands dereference it without a check.
  std::optional<sync::Resolver> resolver;
  // Held by a command that writes the test files, from before they are read.
  std::optional<platform::fs::FileLock> lock;
};

// Write makes commonStart take the lock on the test files. The dry runs of push and pull ask for
// read, since they leave the files as they are.
enum class testFiles { read, write };

// Runs in a fixed order: families, working directory, project files, lock, local tests, resolver.
// A failure in any of the first four ends the command; a failure to load the tests is only
// recorded in load_error.
base::Result<testsStart> commonStart(const cli::Command& cmd, bool print_project_error,
                                     testFiles files = testFiles::read) {
  testsStart s;
  s.families = TAMSO_TRY(commandFamilies(cmd));
  const std::string wd = TAMSO_TRY(workingDirectory());
  auto project = resolveSyncProjectFiles(wd);
  if (!project.ok()) {
    // The error is returned in either case; print_project_error only decides whether it is also
    // printed here. Push asks for that, while list, pull and diff do not.
    base::Error err = actionableLocalConfigError(cmd, project.error());
    if (print_project_error) ui::PrintError("{}", err.text());
    return err;
  }
  s.project = std::move(*project);
  // The lock comes before LoadLocalTests, so what is read cannot be changed by another holder of
  // the lock before this command writes. It sits in s and moves out with it, and so stays with the
  // command until its testsStart goes away.
  if (files == testFiles::write) s.lock = TAMSO_TRY(lockProjectTestFiles(cmd, s.project.TestsDir));
  auto loaded = config::LoadLocalTests(s.project.TestsDir);
  // No value means that loading failed, an empty map means that the project has no tests. The
  // resolver receives the optional itself, so the two cases stay distinct.
  std::optional<std::map<std::string, config::LocalTest>> tests;
  if (loaded.ok()) {
    tests = std::move(*loaded);
  } else {
    s.load_error = loaded.error();
  }
  s.resolver.emplace(sync::NewResolver(sync::resolverServicesOf(*s.families), std::move(tests)));
  return s;
}

// The error for a name that is no loaded local test: the file of that name
// that did not load, and why, when there is one.
base::Error localTestNotFound(const std::string& tests_dir, const std::string& name) {
  // Asked first because a file that exists but did not load is also absent from the loaded tests,
  // and "test not found" would hide the real reason.
  if (auto refused = refusedLocalTestFile(tests_dir, name)) return *refused;
  return base::Error("test not found: " + name);
}

// Zero and below stand for no version: 3 gives "v3", 0 gives "-".
std::string versionCell(int64_t v) {
  return v > 0 ? fmt::format("v{}", v) : "-";
}

// The documents of `status`, `list --tag` and `remote`, keys in
// alphabetical order.
struct testSyncStatusOutput {
  // runTestsList fills this struct by position, so the order of the members matters there as well.
  // Swapping error and last_sync would still compile, since both are strings.
  std::string error;
  std::string last_sync;
  int64_t local_version = 0;
  std::string name;
  int64_t remote_version = 0;
  std::string status;
};
TAMSO_JSON_RECORD(testSyncStatusOutput) {
  // Left out of the document when empty, so the key appears just for a test whose check gave an
  // error message.
  field("error", &Self::error, kOmitEmpty);
  field("last_sync", &Self::last_sync);
  field("local_version", &Self::local_version);
  field("name", &Self::name);
  field("remote_version", &Self::remote_version);
  field("status", &Self::status);
}

// Filled by position in runTestsRemoteWithTags. The first three members are all strings, so a
// change in their order would compile and mix up the values.
struct taggedTestOutput {
  std::string id;
  std::string name;
  std::string platform;
  std::vector<std::string> tags;
};
TAMSO_JSON_RECORD(taggedTestOutput) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("platform", &Self::platform);
  field("tags", &Self::tags);
}

// The count is the number of matches and equals the length of tests. tag_filter repeats the tag as
// the user typed it, which may differ in case from the tag names inside tests.
struct taggedTestsOutput {
  uint64_t count = 0;
  std::string tag_filter;
  std::vector<taggedTestOutput> tests;
};
TAMSO_JSON_RECORD(taggedTestsOutput) {
  field("count", &Self::count);
  field("tag_filter", &Self::tag_filter);
  field("tests", &Self::tests);
}

// Filled by position from a tag's color, id and name, in that order.
struct remoteTagOutput {
  std::string color;
  std::string id;
  std::string name;
};
TAMSO_JSON_RECORD(remoteTagOutput) {
  field("color", &Self::color, kOmitEmpty);
  field("id", &Self::id);
  field("name", &Self::name);
}

struct remoteTestOutput {
  std::string app_id;
  std::string app_name;
  std::string id;
  std::string name;
  std::string platform;
  std::vector<remoteTagOutput> tags;
};
TAMSO_JSON_RECORD(remoteTestOutput) {
  field("app_id", &Self::app_id, kOmitEmpty);
  field("app_name", &Self::app_name, kOmitEmpty);
  field("id", &Self::id);
  field("name", &Self::name);
  field("platform", &Self::platform);
  // A test without tags has no "tags" key here, whereas taggedTestOutput writes the key without
  // that condition.
  field("tags", &Self::tags, kOmitEmpty);
}

// The count is the length of tests, the total is the organisation's. With 230 tests and a limit of
// 50 the document has count 50 and total 230, and a platform filter leaves the total at 230.
struct remoteTestsOutput {
  uint64_t count = 0;
  std::vector<remoteTestOutput> tests;
  int64_t total = 0;
};
TAMSO_JSON_RECORD(remoteTestsOutput) {
  field("count", &Self::count);
  field("tests", &Self::tests);
  field("total", &Self::total);
}

template <class T>
void printTestSyncJSON(const T& doc) {
  auto text = base::json::Encode(doc, base::json::kIndented);
  if (text.ok()) (void)writeJSONText(*text);
}

// The line of a test whose file a push refuses: it was never pulled.
void printNotPulled(const cli::Command& cmd, const std::string& name, const base::Error& why) {
  // Built from the root flags of the running command instead of being fixed text, then quoted so
  // that it can stand inside a sentence.
  const base::ShownCommand pull = cliRecoveryCommand(rootFlags(cmd), {"test", "pull", name});
  ui::PrintWarning("{}: {}; run {} first", name, why.text(), base::ShellCommandInText(pull, '\''));
}

// The dry-run listing of push and pull; a push's also lists the files it
// would refuse (refused: test name and why).
void printDryRun(const cli::Command& cmd, std::string_view heading, std::string_view none,
                 const std::vector<sync::TestSyncStatus>& rows, const std::string& name,
                 std::initializer_list<sync::SyncStatus> statuses,
                 const std::vector<std::pair<std::string, base::Error>>& refused = {}) {
  ui::Println();
  ui::PrintInfo(heading);
  ui::Println();
  bool any = false;
  for (const sync::TestSyncStatus& row : rows) {
    // An empty name lets every row through; otherwise the row must carry exactly this name.
    if (!name.empty() && row.Name != name) continue;
    // Rows in other states are passed over silently. A pull asks for outdated and remote-only, so
    // a synced row is not listed.
    if (std::find(statuses.begin(), statuses.end(), row.Status) == statuses.end()) continue;
    any = true;
    ui::PrintInfo("  {} ({})", row.Name, sync::String(row.Status));
    if (row.LocalVersion > 0) ui::PrintDim("    Local version: v{}", row.LocalVersion);
    if (row.RemoteVersion > 0) ui::PrintDim("    Remote version: v{}", row.RemoteVersion);
  }
  for (const auto& [test, why] : refused)
    printNotPulled(cmd, test, why);
  // Refused files count as output too, so this line appears only when neither a row nor a refusal
  // was printed.
  if (!any && refused.empty()) ui::PrintInfo(none);
  ui::Println();
  ui::PrintSuccess("Dry-run complete - no changes made");
}

// The words of a push or a pull for a result whose file was kept (after
// "<name>: <why>; ") and for a conflict (after "<name>: ").
struct resultWords {
  std::string_view kept;
  std::string_view conflict;
};

// Decided by the type of the error's content, not by its text. printResults and resultsOutcome
// both ask here, so the printed line and the final count agree on which tests were not pulled.
bool notPulled(const sync::SyncResult& r) {
  return r.Error && base::As<sync::NotPulledContent>(*r.Error);
}

// An empty line, then a line per result: failures, kept files and conflicts
// in the command's words, a test not pulled yet with the command that pulls
// it; each synced test goes to synced.
void printResults(const cli::Command& cmd, const std::vector<sync::SyncResult>& results,
                  const resultWords& words,
                  const std::function<void(const sync::SyncResult&)>& synced) {
  ui::Println();
  for (const sync::SyncResult& r : results) {
    // The order of the branches matters. A test not pulled yet also has Error set, so it must be
    // caught before the general error branch, or its line would lack the pull command.
    // ConflictDetail comes before Conflict so that the specific reason wins over the general
    // words.
    if (notPulled(r)) {
      printNotPulled(cmd, r.Name, *r.Error);
    } else if (r.Error) {
      ui::PrintError("{}: {}", r.Name, r.Error->text());
    } else if (!r.ConflictDetail.empty()) {
      ui::PrintWarning("{}: {}; {}", r.Name, r.ConflictDetail, words.kept);
    } else if (r.Conflict) {
      ui::PrintWarning("{}: {}", r.Name, words.conflict);
    } else {
      // Reached only with no error, no conflict and no conflict detail, so the callback can treat
      // the result as a success.
      synced(r);
    }
  }
}

// The command's outcome after its results: it fails when a test failed or
// was in conflict, and when a file was refused (its test not pulled yet),
// naming those.
base::Status syncOutcome(size_t failed, std::string_view verb,
                         const std::vector<std::string>& refused) {
  // Both parts can appear together. Two failures and one refused file "login" under the verb
  // "pull" give "2 test(s) failed to pull; 1 test file(s) refused, not pulled yet: login".
  std::vector<std::string> parts;
  if (failed > 0) parts.push_back(fmt::format("{} test(s) failed to {}", failed, verb));
  if (!refused.empty()) {
    parts.push_back(fmt::format("{} test file(s) refused, not pulled yet: {}", refused.size(),
                                base::text::Join(refused, ", ")));
  }
  if (parts.empty()) return base::Ok();
  return base::Error(base::text::Join(parts, "; "));
}

// Each result is counted once at most: a refused file goes to its own list and not to the
// failures, and a result with both an error and a conflict adds one.
base::Status resultsOutcome(const std::vector<sync::SyncResult>& results, std::string_view verb) {
  size_t failed = 0;
  std::vector<std::string> not_pulled;
  for (const sync::SyncResult& r : results) {
    if (notPulled(r)) {
      not_pulled.push_back(r.Name);
    } else if (r.Error || r.Conflict) {
      ++failed;
    }
  }
  return syncOutcome(failed, verb, not_pulled);
}

// Like notPulled, this looks at the type of the content, so rewording the message does not change
// how pushOutcome sorts the error.
bool blocksMissing(const base::Error& err) {
  return base::As<sync::BlocksMissingContent>(err) != nullptr;
}

// The dry run of a push: what the push would send, and what it would refuse
// or could not check. Its success line only when the push would fail on
// nothing it knows of.
void printPushDryRun(const cli::Command& cmd, const sync::PushPlan& plan) {
  ui::Println();
  ui::PrintInfo("Dry-run mode - showing what would be pushed:");
  ui::Println();
  for (const sync::PushPlanItem& item : plan.Items) {
    // The first pass lists only what would be sent. Errors wait for the second pass, so they stand
    // together below that list whatever the order of the plan.
    if (item.Step != sync::PushStep::kSend) continue;
    ui::PrintInfo("  {} ({})", item.Name, sync::String(item.Row.Status));
    if (item.Row.LocalVersion > 0) ui::PrintDim("    Local version: v{}", item.Row.LocalVersion);
    if (item.Row.RemoteVersion > 0) ui::PrintDim("    Remote version: v{}", item.Row.RemoteVersion);
  }
  for (const sync::PushPlanItem& item : plan.Items) {
    if (!item.Error) continue;
    if (base::As<sync::NotPulledContent>(*item.Error)) {
      printNotPulled(cmd, item.Name, *item.Error);
    } else {
      ui::PrintError("{}: {}", item.Name, item.Error->text());
    }
  }
  // The files that did not load were named as they were skipped.
  if (!plan.Sends() && !plan.HoldsError()) ui::PrintInfo("No tests to push");
  ui::Println();
  if (!plan.HoldsError()) ui::PrintSuccess("Dry-run complete - no changes made");
}

// The outcome of a push (its results) or of its dry run (none): it fails
// when a test failed or was in conflict, and when a file was refused or did
// not load, naming those.
base::Status pushOutcome(const sync::PushPlan& plan, const std::vector<sync::SyncResult>* results) {
  size_t failed = 0;
  std::vector<std::string> not_pulled;
  std::vector<std::string> no_blocks;
  // Puts each test into one group at most. The two refusals are checked before the general failure
  // because they are errors as well, and they are reported by name where failures are only
  // counted. A null err with no conflict adds nothing.
  auto count = [&](const std::string& name, const base::Error* err, bool conflict) {
    if (err && base::As<sync::NotPulledContent>(*err)) {
      not_pulled.push_back(name);
    } else if (err && blocksMissing(*err)) {
      no_blocks.push_back(name);
    } else if (err || conflict) {
      ++failed;
    }
  };
  // A null results pointer marks the dry run. The plan's items then take the place of the results;
  // they bring only errors, so the conflict argument is false.
  if (results) {
    for (const sync::SyncResult& r : *results)
      count(r.Name, r.Error ? &*r.Error : nullptr, r.Conflict);
  } else {
    for (const sync::PushPlanItem& item : plan.Items)
      count(item.Name, item.Error ? &*item.Error : nullptr, false);
  }
  std::vector<std::string> parts;
  if (failed > 0) {
    // The dry run sent nothing, so its failures are worded as checks that did not succeed.
    parts.push_back(results ? fmt::format("{} test(s) failed to push", failed)
                            : fmt::format("{} test(s) could not be checked", failed));
  }
  if (!not_pulled.empty()) {
    parts.push_back(fmt::format("{} test file(s) refused, not pulled yet: {}", not_pulled.size(),
                                base::text::Join(not_pulled, ", ")));
  }
  if (!no_blocks.empty()) {
    parts.push_back(fmt::format("{} test file(s) refused, test.blocks is missing: {}",
                                no_blocks.size(), base::text::Join(no_blocks, ", ")));
  }
  // Taken from the plan in a real push too, so a file that could not be read makes the command
  // fail even when every test that was sent succeeded.
  if (!plan.Unreadable.empty()) {
    std::vector<std::string> names;
    for (const sync::UnreadableTestFile& file : plan.Unreadable)
      names.push_back(file.Name);
    parts.push_back(fmt::format("{} test file(s) could not be read: {}", names.size(),
                                base::text::Join(names, ", ")));
  }
  // Success means that all four groups are empty. One failed test and one unreadable file "cart"
  // after a push give "1 test(s) failed to push; 1 test file(s) could not be read: cart".
  if (parts.empty()) return base::Ok();
  return base::Error(base::text::Join(parts, "; "));
}

// The organisation's tests that no local file links yet join the in-memory
// tests, linked under a free alias: the pull that follows writes each one's
// file once its content has arrived, so a pull that stops part way leaves no
// file without content behind.
//
// What could not be discovered is returned: the pull that follows still
// runs, and the command then fails with it (--all asked for every test).
std::optional<base::Error> discoverOrganizationTests(const base::Context& ctx, testsStart& s,
                                                     bool dry_run) {
  ui::StartSpinner("Discovering all organization tests...");
  auto listed = api::WalkOrgTests(s.families->tests, ctx, kDiscoveryPageSize);
  ui::StopSpinner();
  // Nothing has been added to the resolver at this point, so the pull that follows works on the
  // tests that were already local.
  if (!listed.ok()) {
    ui::PrintWarning("Failed to fetch remote tests: {}", listed.error().text());
    return base::Error::Wrap("failed to fetch remote tests", listed.error());
  }
  std::optional<base::Error> incomplete;
  // A listing with a gap is still used: the tests that were found are added below, and the error
  // is kept until the end of the function.
  if (listed->gap) {
    ui::PrintWarning("Not every organization test could be discovered: {}", *listed->gap);
    incomplete = base::Error("not every organization test could be discovered: " + *listed->gap);
  }
  // Keyed by remote id and not by name, because a local alias can differ from the name the test
  // has on the service.
  std::set<std::string> linked;
  for (const auto& [alias, t] : s.resolver->localTests) {
    if (!t.Meta.RemoteID.empty()) linked.insert(t.Meta.RemoteID);
  }
  const std::string& dir = s.project.TestsDir;
  // A dry run must leave the disk alone, so it does not create the directory. In a real pull a
  // failure here ends discovery before any stub is added.
  if (!dry_run) {
    if (auto made = sync::ensureDir(dir); !made.ok()) {
      ui::PrintWarning("Failed to create tests directory: {}", made.error().text());
      return made.error();
    }
  }
  int discovered = 0;
  for (const api::SimpleTest& t : listed->items) {
    if (linked.count(t.id)) continue;
    const std::string base = util::TestFileStem(t.name, t.id);
    // The aliases chosen earlier in this loop are already in localTests, so two remote tests with
    // the same name stem are checked against each other as well as against the older tests.
    const std::string alias = sync::ensureUniqueTestAlias(base, s.resolver->localTests, t.id, dir);
    config::LocalTest stub;
    // The stub holds nothing but the link to its remote test.
    stub.Meta.RemoteID = t.id;
    if (dry_run) ui::PrintInfo("Would create {}", util::paths::Join({dir, alias + ".yaml"}));
    // Done in a dry run as well, in memory only: the status check that follows reads this map and
    // would otherwise not know of the discovered tests.
    s.resolver->localTests[alias] = std::move(stub);
    // Keeps a test that the listing returns twice from getting a second alias.
    linked.insert(t.id);
    ++discovered;
  }
  if (discovered > 0) {
    if (dry_run) {
      ui::PrintInfo("Would discover {} new test(s) from organization", discovered);
    } else {
      ui::PrintInfo("Discovered {} new test(s) from organization", discovered);
    }
  }
  return incomplete;
}

// How the status checks of `test list` went.
struct checkOutcome {
  size_t checked = 0;  // the service answered for the test
  // Rows with an error message, the unreachable ones included. Two unreachable rows and one with
  // another error give failed 3 and unreachable_count 2.
  size_t failed = 0;
  // The first row whose check found the service unreachable.
  const sync::TestSyncStatus* unreachable = nullptr;
  size_t unreachable_count = 0;

  // Separates a complete failure from a partial one. Three failures and no answer give true, three
  // failures and one answer give false. With no failures it is false, even if no test has a remote
  // side.
  bool noneChecked() const { return failed > 0 && checked == 0; }
  base::Status status() const {
    if (!noneChecked()) return base::Ok();
    return base::Error(fmt::format("the status of {} test(s) could not be checked", failed));
  }
};

checkOutcome checkOutcomeOf(const std::vector<sync::TestSyncStatus>& rows) {
  checkOutcome out;
  for (const sync::TestSyncStatus& row : rows) {
    // A remote id on the row is taken as the sign of an answer. There is no early exit after it,
    // so a row with both an id and an error message adds to both counters.
    if (!row.RemoteID.empty()) ++out.checked;
    if (row.ErrorMessage.empty()) continue;
    ++out.failed;
    if (!row.Unreachable) continue;
    ++out.unreachable_count;
    // Points into rows, so the vector must outlive the outcome and must not be changed while the
    // outcome is in use.
    if (!out.unreachable) out.unreachable = &row;
  }
  return out;
}

// Why checks failed: an unreachable service once, every other failure once
// with the tests it stopped.
void printFailedChecks(const std::vector<sync::TestSyncStatus>& rows, const checkOutcome& outcome) {
  if (outcome.unreachable) {
    ui::PrintWarning("The service could not be reached; the status of {} test(s) is unknown: {}",
                     outcome.unreachable_count, outcome.unreachable->ErrorMessage);
  }
  // A vector searched in order keeps the messages in the order in which they first appear. Rows a
  // "denied", b "bad id" and c "denied" print "a, c: denied" and then "b: bad id".
  std::vector<std::pair<std::string, std::vector<std::string>>> failures;
  for (const sync::TestSyncStatus& row : rows) {
    // Unreachable rows are left out because the warning above has already covered them with their
    // count.
    if (row.ErrorMessage.empty() || row.Unreachable) continue;
    auto same = std::find_if(failures.begin(), failures.end(),
                             [&](const auto& f) { return f.first == row.ErrorMessage; });
    if (same == failures.end()) {
      failures.push_back({row.ErrorMessage, {row.Name}});
    } else {
      same->second.push_back(row.Name);
    }
  }
  for (const auto& [message, names] : failures) {
    ui::PrintWarning("{}: {}", base::text::Join(names, ", "), message);
  }
}

// Loads the project, gets a status for every test, then writes either a JSON document or a table.
// Both forms end with the same outcome, so scripts and people see success or failure by one rule.
base::Status runTestsList(cli::Command& cmd, const std::vector<std::string>&,
                          const testsListOptions& opts) {
  const bool json = jsonOutput(cmd, opts.json);
  testsStart s = TAMSO_TRY(commonStart(cmd, false));
  // A load failure does not end the listing; the statuses are still fetched with what the resolver
  // has.
  if (s.load_error && !json) {
    ui::PrintWarning("Could not load local tests: {}", s.load_error->text());
  }
  if (!json) ui::StartSpinner("Fetching test status...");
  // Yields plain rows and no overall error: a failed check travels in its row's ErrorMessage,
  // which checkOutcomeOf reads next.
  std::vector<sync::TestSyncStatus> rows = s.resolver->GetAllStatuses(cmd.Context());
  if (!json) ui::StopSpinner();

  // Keeps a pointer into rows, which therefore stays unchanged for the rest of the function.
  const checkOutcome outcome = checkOutcomeOf(rows);
  if (json) {
    // This branch comes before the test for empty rows, so a project without tests gives an empty
    // document and not the hints below.
    std::vector<testSyncStatusOutput> doc;
    for (const sync::TestSyncStatus& row : rows) {
      doc.push_back({row.ErrorMessage, row.LastSync, row.LocalVersion, row.Name, row.RemoteVersion,
                     std::string(sync::String(row.Status))});
    }
    printTestSyncJSON(doc);
    return outcome.status();
  }
  if (rows.empty()) {
    ui::PrintInfo("No tests found");
    ui::PrintInfo(
        "Add test aliases to .tamso/config.yaml or run 'tamso test create <name>' to create tests");
    // A new project of an organisation that has tests: they are a pull away.
    // Only a hint: a service that does not answer soon gets no wait, and its
    // retries no line.
    auto [ctx, cancel] =
        base::WithTimeout(api::WithRetryObserver(cmd.Context(), {}), std::chrono::seconds(2));
    // Asks for a single test because only the count of the answer is used.
    auto listed = s.families->tests.ListOrgTests(ctx, 1, 0);
    cancel();
    // A failed or timed-out request just drops the hint; the command still succeeds. A count of 1
    // reads "organization's 1 test".
    if (listed.ok() && listed->count > 0) {
      ui::PrintNextSteps({{fmt::format("Pull your organization's {} {}:", listed->count,
                                       listed->count == 1 ? "test" : "tests"),
                           "tamso test pull --all"}});
    }
    return base::Ok();
  }
  ui::Println();
  ui::Table table = ui::NewTable({"NAME", "STATUS", "LOCAL", "REMOTE", "LAST SYNC"});
  table.SetMinWidth(0, 15);
  table.SetMinWidth(1, 10);
  for (const sync::TestSyncStatus& row : rows) {
    table.AddRow({row.Name, sync::String(row.Status), versionCell(row.LocalVersion),
                  versionCell(row.RemoteVersion), row.LastSync});
  }
  table.Render();
  // Comes after the table, which shows the status alone; the reasons are listed below it.
  printFailedChecks(rows, outcome);
  // Both next steps need the service.
  if (!outcome.unreachable && !outcome.noneChecked()) {
    ui::PrintNextSteps(
        {{"Run a test:", "tamso test run <name>"}, {"Create a test:", "tamso test create <name>"}});
  }
  // An error only when checks failed and none was answered. A table in which some tests were
  // checked counts as success, and its failures stay warnings.
  return outcome.status();
}

// Optional discovery adds stubs to the resolver, then either the dry run lists what would change
// or the pull writes the files. The lock is held from commonStart to the end of a real pull.
base::Status runTestsPull(cli::Command& cmd, const std::vector<std::string>& args,
                          const testsPullOptions& opts) {
  testsStart s =
      TAMSO_TRY(commonStart(cmd, false, opts.dry_run ? testFiles::read : testFiles::write));
  const base::Context& ctx = cmd.Context();
  const std::string name = args.empty() ? "" : args[0];
  std::optional<base::Error> undiscovered;
  // Must run before the status check and the pull, since both work from the tests in the resolver.
  // A name given together with --all turns discovery off, and the name alone decides.
  if (opts.all && name.empty()) undiscovered = discoverOrganizationTests(ctx, s, opts.dry_run);

  if (opts.dry_run) {
    ui::StartSpinner("Checking what would be pulled...");
    auto rows = s.resolver->GetAllStatuses(ctx);
    ui::StopSpinner();
    printDryRun(cmd, "Dry-run mode - showing what would be pulled:", "No tests to pull", rows, name,
                {sync::StatusOutdated, sync::StatusRemoteOnly});
    // Returned after the listing, so the user still sees what was found before the command fails.
    if (undiscovered) return *undiscovered;
    return base::Ok();
  }

  // A file of that name that does not load ends the command with why.
  if (!name.empty() && !s.resolver->localTests.count(name)) {
    if (auto refused = refusedLocalTestFile(s.project.TestsDir, name)) {
      ui::PrintError("Pull failed: {}", refused->text());
      return *refused;
    }
  }
  ui::StartSpinner("Pulling tests...");
  auto results = s.resolver->PullFromRemote(ctx, name, s.project.TestsDir, opts.force);
  ui::StopSpinner();
  if (!results.ok()) {
    ui::PrintError("Pull failed: {}", results.error().text());
    return results.error();
  }
  size_t pulled = 0;
  // The callback changes pulled through a reference. That works because printResults calls it
  // before it returns and does not keep it.
  printResults(cmd, *results,
               {"nothing written", "local changes would be overwritten (use --force)"},
               [&pulled](const sync::SyncResult& r) {
                 ui::PrintSuccess("{}: pulled v{}", r.Name, r.NewVersion);
                 ++pulled;
               });
  // The hint is for a plain `pull` that brought in nothing; after a named pull or --all it would
  // not help.
  if (!opts.all && name.empty() && pulled == 0) {
    ui::Println();
    ui::PrintDim("To pull all tests from your organization (including those not in local config):");
    ui::PrintDim("  tamso test pull --all");
  }
  base::Status outcome = resultsOutcome(*results, "pull");
  // Errors from the pull itself come first. Incomplete discovery becomes the command's error only
  // when every result was good, and its warning was already printed during discovery.
  if (outcome.ok() && undiscovered) return *undiscovered;
  return outcome;
}

// args.at(0) relies on newTestsDiffCmd, whose ExactArgs(1) lets the command run with exactly one
// argument.
base::Status runTestsDiff(cli::Command& cmd, const std::vector<std::string>& args) {
  testsStart s = TAMSO_TRY(commonStart(cmd, false));
  // A file of that name that does not load ends the command with why.
  if (!s.resolver->localTests.count(args.at(0))) {
    if (auto refused = refusedLocalTestFile(s.project.TestsDir, args.at(0))) {
      ui::PrintError("Failed to get diff: {}", refused->text());
      return *refused;
    }
  }
  ui::StartSpinner("Fetching diff...");
  auto diff = s.resolver->GetDiff(cmd.Context(), args.at(0));
  ui::StopSpinner();
  if (!diff.ok()) {
    ui::PrintError("Failed to get diff: {}", diff.error().text());
    return diff.error();
  }
  // An empty diff is a success, and so is a diff with content, so the exit status does not tell
  // whether the two sides differ.
  if (diff->empty()) {
    ui::PrintInfo("No differences found");
    return base::Ok();
  }
  ui::Println();
  ui::PrintDiff(*diff);
  return base::Ok();
}

// What `test remote` shows: the tests of its page, the organisation's total
// as the service gives it, and how many tests the page is a part of.
struct remoteTests {
  std::vector<api::SimpleTest> shown;
  int64_t total = 0;
  // Differs from total only under a platform filter. With 230 tests, 80 of them for the platform,
  // and a limit of 50: shown holds 50, total is 230 and matching is 80.
  int64_t matching = 0;
};

// One request from offset 0. The count in the answer is used as the organisation's total, not as
// the length of the page, so it serves as both total and matching.
base::Result<remoteTests> remotePage(const api::TestsService& client, const base::Context& ctx,
                                     int limit) {
  api::CLISimpleTestListResponse page = TAMSO_TRY(client.ListOrgTests(ctx, limit, 0));
  remoteTests out{.shown = std::move(page.tests), .total = page.count, .matching = page.count};
  return out;
}

base::Result<remoteTests> remoteMatches(const api::TestsService& client, const base::Context& ctx,
                                        const std::string& platform, int limit) {
  api::Walked<api::SimpleTest> walked = TAMSO_TRY(api::WalkOrgTests(client, ctx, kTagPageSize));
  // Here a gap is an error, unlike in discovery: matches could be among the tests that were not
  // seen, and the reported counts would be wrong.
  if (walked.gap) return base::Error(*walked.gap);
  remoteTests out;
  // Falls back to the number of walked tests when the listing gave no total. With the gap ruled
  // out above, that is the whole listing.
  out.total = walked.total.value_or(static_cast<int64_t>(walked.items.size()));
  for (api::SimpleTest& t : walked.items) {
    if (t.platform != platform) continue;
    ++out.matching;
    // The loop goes on past the limit so that matching covers every match; only the collecting
    // stops.
    if (static_cast<int64_t>(out.shown.size()) < limit) out.shown.push_back(std::move(t));
  }
  return out;
}

// Walks all tests with their tags and filters them here, by tag and, if one is given, by platform.
base::Status runTestsRemoteWithTags(cli::Command& cmd, const api::TestsService& client, bool json,
                                    const testsRemoteOptions& opts) {
  if (!json) ui::StartSpinner("Fetching tests with tags...");
  auto walked = api::Whole(api::WalkOrgTestsWithTags(client, cmd.Context(), kTagPageSize));
  ui::StopSpinner();
  if (!walked.ok()) {
    ui::PrintError("Failed to fetch tests: {}", walked.error().text());
    return walked.error();
  }
  const std::vector<api::TestWithTags>& all = *walked;

  // Pointers into the walked list avoid copying the tests. They stay valid because that list is
  // not changed before the function returns.
  std::vector<const api::TestWithTags*> matches;
  for (const api::TestWithTags& t : all) {
    bool tagged = std::any_of(t.tags.begin(), t.tags.end(), [&opts](const api::TestTag& tag) {
      // Compares the whole tag name without regard to case: a filter "smoke" finds "Smoke" but not
      // "smoke-ios".
      return base::text::EqualFold(tag.name, opts.tag);
    });
    if (!tagged) continue;
    // An empty platform means no filter. Otherwise a test must pass both this and the tag.
    if (!opts.platform.empty() && !base::text::EqualFold(t.platform, opts.platform)) continue;
    matches.push_back(&t);
  }
  auto tagNames = [](const api::TestWithTags& t) {
    std::vector<std::string> names;
    for (const api::TestTag& tag : t.tags)
      names.push_back(tag.name);
    return names;
  };
  // Handled before the empty case, so no match gives a document with count 0 and not the advice
  // meant for people.
  if (json) {
    taggedTestsOutput doc{.count = matches.size(), .tag_filter = opts.tag};
    for (const api::TestWithTags* t : matches) {
      doc.tests.push_back({t->id, t->name, t->platform, tagNames(*t)});
    }
    printTestSyncJSON(doc);
    return base::Ok();
  }
  if (matches.empty()) {
    ui::PrintInfo("No tests found with tag \"{}\"", opts.tag);
    ui::Println();
    ui::PrintNextSteps(
        {{"List all tags:", "tamso tag list"},
         {"Tag a test:",
          base::ShownCommand::Of("tamso", "tag", "set").Placeholder("<test>").Arg(opts.tag)}});
    return base::Ok();
  }
  ui::Println();
  ui::PrintInfo("Tests with tag \"{}\" ({}):", opts.tag, matches.size());
  ui::Println();
  ui::Table table = ui::NewTable({"NAME", "PLATFORM", "TAGS", "ID"});
  table.SetMinWidth(0, 25);
  table.SetMinWidth(1, 8);
  table.SetMinWidth(2, 15);
  table.SetMinWidth(3, 36);
  for (const api::TestWithTags* t : matches) {
    table.AddRow({t->name, t->platform, base::text::Join(tagNames(*t), ", "), t->id});
  }
  table.Render();
  ui::PrintNextSteps(
      {{"Run a test:", "tamso test run <name>"}, {"List all tags:", "tamso tag list"}});
  return base::Ok();
}

// Does not go through commonStart, so it needs no project, reads no local tests and takes no lock.
base::Status runTestsRemote(cli::Command& cmd, const std::vector<std::string>&,
                            const testsRemoteOptions& opts) {
  const bool json = jsonOutput(cmd, opts.json);
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::TestsService& client = families->tests;
  // The tag listing takes over completely, with the platform filter passed along in opts.
  if (!opts.tag.empty()) return runTestsRemoteWithTags(cmd, client, json, opts);

  if (!json) ui::StartSpinner("Fetching tests from organization...");
  // The flag's own default is 50, so 100 applies only when the user passes 0 or a negative number.
  const int limit = opts.limit <= 0 ? kRemoteDefaultLimit : static_cast<int>(opts.limit);
  // Without a filter one page is the answer; a filter runs over every test,
  // and the page is the first matches.
  base::Result<remoteTests> listed =
      opts.platform.empty() ? remotePage(client, cmd.Context(), limit)
                            : remoteMatches(client, cmd.Context(), opts.platform, limit);
  if (!json) ui::StopSpinner();
  if (!listed.ok()) {
    ui::PrintError("Failed to fetch tests: {}", listed.error().text());
    return listed.error();
  }
  // A reference into listed, which lives until the function returns.
  const std::vector<api::SimpleTest>& tests = listed->shown;
  if (json) {
    remoteTestsOutput doc{.count = tests.size(), .total = listed->total};
    for (const api::SimpleTest& t : tests) {
      remoteTestOutput& item = doc.tests.emplace_back();
      item.app_id = t.app_id;
      item.app_name = t.app_name;
      item.id = t.id;
      item.name = t.name;
      item.platform = t.platform;
      for (const api::TestTag& tag : t.tags)
        item.tags.push_back({tag.color, tag.id, tag.name});
    }
    printTestSyncJSON(doc);
    return base::Ok();
  }
  // Two empty cases are told apart. With 230 tests and none for the platform, the total is not 0,
  // so this block is skipped and the next one names the platform. Without a filter, or with a
  // total of 0, the organisation itself is said to have no tests.
  if (tests.empty() && (opts.platform.empty() || listed->total == 0)) {
    ui::PrintInfo("No tests found in your organization");
    ui::PrintInfo("Create tests at {}", config::GetAppURL(false));
    return base::Ok();
  }
  if (tests.empty()) {
    ui::PrintInfo("No tests found for platform: {}", opts.platform);
    return base::Ok();
  }
  ui::Println();
  ui::PrintInfo("Tests in your organization ({} total):", listed->total);
  ui::Println();
  ui::Table table = ui::NewTable({"NAME", "PLATFORM", "ID"});
  table.SetMinWidth(0, 25);
  table.SetMinWidth(1, 8);
  table.SetMinWidth(2, 36);
  for (const api::SimpleTest& t : tests)
    table.AddRow({t.name, t.platform, t.id});
  table.Render();
  // Compared with matching and not with total, so a filter that shows all its 12 matches out of
  // 230 tests does not suggest a higher limit. Showing 50 of 80 does.
  if (static_cast<int64_t>(tests.size()) < listed->matching) {
    ui::Println();
    ui::PrintDim("Showing {} of {} tests. Use --limit to see more.", tests.size(),
                 listed->matching);
  }
  ui::PrintNextSteps(
      {{"Run a test:", "tamso test run <name>"}, {"Create a test:", "tamso test create <name>"}});
  return base::Ok();
}

}  // namespace

// Plans first, then validates the files to be sent, then pushes. Unlike the other run functions
// here it stands outside the unnamed namespace, so it can be called from other source files.
base::Status runTestsPush(cli::Command& cmd, const std::vector<std::string>& args,
                          const testsPushOptions& opts) {
  testsStart s =
      TAMSO_TRY(commonStart(cmd, true, opts.dry_run ? testFiles::read : testFiles::write));
  // Fatal here, unlike in the list: a push has nothing to send without the loaded local tests.
  if (s.load_error) {
    ui::PrintWarning("Could not load local tests: {}", s.load_error->text());
    return *s.load_error;
  }
  const std::string name = args.empty() ? "" : args[0];
  const base::Context& ctx = cmd.Context();
  const std::string& dir = s.project.TestsDir;
  // No name means every local test, which counts as known.
  const bool known = name.empty() || s.resolver->localTests.count(name) > 0;
  // A real push ends here when the name is not loaded. A dry run goes on with an empty plan
  // instead, as PlanPush is called only for a known name.
  if (!known && !opts.dry_run) return localTestNotFound(dir, name);

  // One plan for the push and its dry run: the push sends what the dry run
  // lists.
  ui::StartSpinner(opts.dry_run ? "Checking what would be pushed..." : "Checking test status...");
  auto planned = known ? s.resolver->PlanPush(ctx, name, dir, opts.force)
                       : base::Result<sync::PushPlan>(sync::PushPlan{});
  ui::StopSpinner();
  if (!planned.ok()) {
    ui::PrintError("Push failed: {}", planned.error().text());
    return planned.error();
  }
  const sync::PushPlan& plan = *planned;
  // Returns before the validation and the push, so a dry run neither validates the files nor sends
  // them.
  if (opts.dry_run) {
    printPushDryRun(cmd, plan);
    return pushOutcome(plan, nullptr);
  }

  // Only the files of items to be sent are collected. An item "login-flow" gives "login-flow.yaml"
  // in the tests directory.
  std::vector<std::string> files;
  for (const sync::PushPlanItem& item : plan.Items) {
    if (item.Step == sync::PushStep::kSend) {
      files.push_back(util::paths::Join({dir, item.Name + ".yaml"}));
    }
  }
  // Runs over all the files before the first one is pushed. If it fails, the command ends here and
  // no test has been sent, so a bad file cannot leave the push half done.
  TAMSO_TRY(validateYAMLFilesWithBackend(cmd, s.families->tests, files));

  if (plan.Sends()) ui::StartSpinner("Pushing tests...");
  // Called even when the plan sends nothing, since the results it returns are what gets printed
  // and counted below.
  std::vector<sync::SyncResult> results = s.resolver->PushPlanned(ctx, plan, dir, opts.force);
  ui::StopSpinner();
  printResults(
      cmd, results, {"nothing pushed or written", "conflict detected (use --force to overwrite)"},
      [&cmd](const sync::SyncResult& r) {
        // This case and the next return early, so the lines about tags and config follow only a
        // test that was pushed.
        if (r.UpToDate) {
          ui::PrintSuccess("{}: up to date (v{})", r.Name, r.NewVersion);
          return;
        }
        // Not a conflict, as the file has no changes that could be lost. It gets a warning, but
        // the result has neither an error nor a conflict, so the push still counts as successful.
        if (r.Behind) {
          const base::ShownCommand pull =
              cliRecoveryCommand(rootFlags(cmd), {"test", "pull", r.Name});
          ui::PrintWarning(
              "{}: the service holds a newer version (v{}) and the file has no changes, so "
              "nothing was pushed; run {} to bring it in",
              r.Name, r.NewVersion, base::ShellCommandInText(pull, '\''));
          return;
        }
        if (r.AlreadyOnService) {
          ui::PrintSuccess("{}: pushed to v{} (the service already held this content)", r.Name,
                           r.NewVersion);
        } else {
          ui::PrintSuccess("{}: pushed to v{}", r.Name, r.NewVersion);
        }
        // A tag failure and the config failure below are warnings only. pushOutcome looks at Error
        // and Conflict, so the command can succeed although one of these did not sync.
        if (r.TagSyncError) {
          ui::PrintWarning("{}: tags failed to sync: {}", r.Name, r.TagSyncError->text());
        }
        if (r.ConfigSyncError) {
          ui::PrintWarning("{}: config failed to sync: {}", r.Name, r.ConfigSyncError->text());
        }
      });
  // Takes the plan as well as the results because unreadable files are named only in the plan.
  return pushOutcome(plan, &results);
}

// --- Records ---

std::unique_ptr<cli::Command> newTestsListCmd() {
  // The flags write through plain addresses into this object after the function has returned. It
  // is therefore shared, and withOptions receives the shared pointer along with the handler that
  // reads the parsed values.
  auto opts = std::make_shared<testsListOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "list",
      .short_help = "List tests with sync status",
      .long_help = "List the project's local tests with their sync status against the service.\n"
                   "\n"
                   "Status values:\n"
                   "  synced       Local and remote are the same\n"
                   "  modified     Local changes not yet pushed\n"
                   "  outdated     Remote has a newer version\n"
                   "  local-only   Not yet pushed to remote\n"
                   "  remote-only  Exists only on remote\n"
                   "  unknown      Could not be checked (the reason follows the table)",
      .example = "  tamso test list\n  tamso test list --json",
      .args = cli::ArbitraryArgs(),
      .run = withOptions(opts, runTestsList),
  });
  cmd->Flags().Bool("json", false, "Output results as JSON", &opts->json);
  return cmd;
}

std::unique_ptr<cli::Command> newTestsRemoteCmd() {
  // Shared between the flag targets and the run handler, as in newTestsListCmd.
  auto opts = std::make_shared<testsRemoteOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "remote",
      .short_help = "List all tests in your organization",
      .long_help = "List all tests in your organization. Works without a project.\n"
                   "\n"
                   "When filtering by tag, a TAGS column is added.",
      .example = "  tamso test remote\n"
                 "  tamso test remote --limit 100\n"
                 "  tamso test remote --platform ios\n"
                 "  tamso test remote --tag smoke",
      .args = cli::ArbitraryArgs(),
      .run = withOptions(opts, runTestsRemote),
  });
  cli::FlagSet& f = cmd->Flags();
  f.Int("limit", 50, "Maximum number of tests to return", &opts->limit);
  // The empty default of platform and of tag means no filter. runTestsRemote tests both with
  // empty() to choose between one page, a full walk and the tag listing.
  f.String("platform", "", "Filter by platform (android, ios)", &opts->platform);
  f.String("tag", "", "Filter by tag name", &opts->tag);
  f.Bool("json", false, "Output results as JSON", &opts->json);
  return cmd;
}

std::unique_ptr<cli::Command> newTestsPushCmd() {
  auto opts = std::make_shared<testsPushOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "push [name]",
      .short_help = "Push local changes to remote",
      .long_help = "Push local test changes to the service.\n"
                   "\n"
                   "With a name, pushes only that test; otherwise every local test.\n"
                   "Use --force to overwrite the remote version even when it changed.",
      .example = "  tamso test push\n  tamso test push login-flow\n  tamso test push --dry-run",
      .args = cli::ArbitraryArgs(),
      .run = withOptions(opts, runTestsPush),
  });
  cli::FlagSet& f = cmd->Flags();
  f.Bool("force", false, "Force overwrite remote", &opts->force);
  // Also decides the locking: with it set, runTestsPush opens the test files for reading only.
  f.Bool("dry-run", false, "Show what would be pushed without pushing", &opts->dry_run);
  return cmd;
}

std::unique_ptr<cli::Command> newTestsPullCmd() {
  auto opts = std::make_shared<testsPullOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "pull [name]",
      .short_help = "Pull remote changes to local",
      .long_help = "Pull test changes from the service into the local files.\n"
                   "\n"
                   "With a name, pulls only that test; without one, every test of the local\n"
                   "configuration. --all also pulls tests created in the web app.",
      .example = "  tamso test pull\n  tamso test pull login-flow\n  tamso test pull --all",
      .args = cli::ArbitraryArgs(),
      .run = withOptions(opts, runTestsPull),
  });
  cli::FlagSet& f = cmd->Flags();
  // Without it, a file with local changes that the pull would overwrite is reported as a conflict,
  // which makes the command fail.
  f.Bool("force", false, "Force overwrite local", &opts->force);
  f.Bool("dry-run", false, "Show what would be pulled without pulling", &opts->dry_run);
  // Has an effect only without a name, because runTestsPull skips discovery when one is given.
  f.Bool("all", false, "Pull all tests from the organization, including those not in local config",
         &opts->all);
  return cmd;
}

// Has no flags of its own, so runTestsDiff is set directly as the handler, without withOptions.
// The argument count is checked here because the handler reads its first argument straight away.
std::unique_ptr<cli::Command> newTestsDiffCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "diff <name>",
      .short_help = "Show diff between local and remote",
      .example = "  tamso test diff login-flow",
      .args = cli::ExactArgs(1),
      .run = runTestsDiff,
  });
}

}  // namespace tamso::cmd
