// The sync resolver: keeps the project's local test files in step with the
// service's tests (status, push, pull, import, diff).
//
//   sync::Resolver r = sync::NewResolver(sync::resolverServicesOf(families),
//                                        TAMSO_TRY(config::LoadLocalTests(dir)));
//   std::vector<sync::TestSyncStatus> rows = r.GetAllStatuses(ctx);
//   auto results = r.SyncToRemote(ctx, "", dir, /*force=*/false);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json/value.h"
#include "base/time.h"
#include "config/local_tests.h"

namespace tamso::api {
class AccountService;
struct UpdateTestRequest;
struct Families;
class AppsService;
class LibraryService;
class TagsService;
class TestVariablesService;
class TestsService;
class VariablesService;
}  // namespace tamso::api

namespace tamso::sync {

enum class SyncStatus : int {
  StatusSynced = 0,
  StatusModified = 1,
  StatusOutdated = 2,
  StatusConflict = 3,
  StatusLocalOnly = 4,
  StatusRemoteOnly = 5,
  StatusOrphaned = 6,
  // The check failed: the row carries why in ErrorMessage.
  StatusUnknown = 7,
};
using enum SyncStatus;

// "synced", "modified", ... ; "unknown" for any other value.
std::string String(SyncStatus s);

// Why a linked test is orphaned.
using RemoteLinkIssue = std::string;
inline constexpr std::string_view LinkIssueInvalidID = "invalid-id";
inline constexpr std::string_view LinkIssueUnauthorized = "unauthorized";
inline constexpr std::string_view LinkIssueForbidden = "forbidden";
inline constexpr std::string_view LinkIssueMissing = "missing";

// One row of the status check, per local test.
struct TestSyncStatus {
  std::string Name;
  SyncStatus Status = StatusLocalOnly;
  int64_t LocalVersion = 0;
  int64_t RemoteVersion = 0;
  std::string LastSync;
  std::string RemoteID;
  RemoteLinkIssue LinkIssue;
  std::string LinkIssueMessage;
  std::string ErrorMessage;
  // The check failed before the service answered (it could not be reached).
  bool Unreachable = false;
};

// The outcome of pushing, pulling or importing one test.
struct SyncResult {
  std::string Name;
  int64_t NewVersion = 0;
  bool Conflict = false;
  // Why the file the record goes to was kept, naming it; empty for a
  // conflict with the service's version or with the test's own local edits.
  std::string ConflictDetail;
  std::optional<base::Error> Error;
  // A push found the service already holding what it sent (an earlier push
  // stopped before it recorded the answer) and recorded that version.
  bool AlreadyOnService = false;
  // A push sent nothing: the service holds what the file holds (UpToDate),
  // or holds a newer version of a file without changes (Behind);
  // NewVersion is the service's version.
  bool UpToDate = false;
  bool Behind = false;
  std::optional<base::Error> TagSyncError;
  std::optional<base::Error> ConfigSyncError;
};

// Script and module names by id.
struct NameMappings {
  std::map<std::string, std::string> scripts;
  std::map<std::string, std::string> modules;
};

// At most this many status lookups run at once.
inline constexpr int kMaxStatusLookups = 10;

// What a push does with one local test.
enum class PushStep {
  // Local-only, modified, or changed on both sides (the update is guarded by
  // the version the file saw, so the service refuses it unless it already
  // holds that content); forced, also behind.
  kSend,
  kUpToDate,  // the service holds what the file holds
  kBehind,    // no change here, a newer version on the service
  kRefused,   // the file's content is not sent; the item's Error says why
  kFailed,    // the test's status could not be checked; Error says why
};

struct PushPlanItem {
  std::string Name;
  PushStep Step = PushStep::kSend;
  TestSyncStatus Row;
  std::optional<base::Error> Error;
};

// A file of the tests folder that did not load.
struct UnreadableTestFile {
  std::string Name;  // its alias
  base::Error Error;
};

// What a push would send, the same for the push and its dry run.
struct PushPlan {
  std::vector<PushPlanItem> Items;  // in the order of the aliases
  std::vector<UnreadableTestFile> Unreadable;
  bool Sends() const;
  // A test is refused or unchecked, or a file did not load.
  bool HoldsError() const;
};

// The service families the resolver works through.
struct ResolverServices {
  const api::AccountService& account;  // the organisation a new test is created in
  const api::AppsService& apps;        // the app of a build name
  const api::LibraryService& library;  // script and module names
  const api::TagsService& tags;
  const api::TestVariablesService& testVariables;  // a test's variables and launch variables
  const api::TestsService& tests;
  const api::VariablesService& variables;  // the organisation's launch variables
};

// The resolver's families out of the service's.
ResolverServices resolverServicesOf(const api::Families& families);

class Resolver {
 public:
  ResolverServices services;
  // The project's local tests by alias; pull and import change it in place.
  std::map<std::string, config::LocalTest> localTests;

  // One row per local test, in the order the checks finished. Never fails:
  // a failed check gives a local-only row with its error message.
  std::vector<TestSyncStatus> GetAllStatuses(const base::Context& ctx) const;
  base::Result<TestSyncStatus> getTestStatus(const base::Context& ctx,
                                             const std::string& alias) const;

  // Sends one alias (or every local test when empty), whatever its status.
  // Fails only for an unknown alias.
  base::Result<std::vector<SyncResult>> SyncToRemote(const base::Context& ctx,
                                                     const std::string& alias,
                                                     const std::string& tests_dir, bool force);

  // The push of one alias (or every local test when empty): the tests that
  // are local-only, modified or in conflict are sent, and with force those
  // behind too; the others are up to date, behind, refused (never pulled, or
  // a linked file without blocks) or unchecked. With
  // tests_dir, the folder's files that did not load are listed. Fails only
  // for an unknown alias.
  base::Result<PushPlan> PlanPush(const base::Context& ctx, const std::string& alias,
                                  const std::string& tests_dir, bool force) const;
  // Sends what the plan sends; a result per item, in its order.
  std::vector<SyncResult> PushPlanned(const base::Context& ctx, const PushPlan& plan,
                                      const std::string& tests_dir, bool force);
  // PlanPush, then PushPlanned.
  base::Result<std::vector<SyncResult>> Push(const base::Context& ctx, const std::string& alias,
                                             const std::string& tests_dir, bool force);
  std::string resolveBuildNameToAppID(const base::Context& ctx, const std::string& build_name,
                                      const std::string& platform) const;
  // After a version conflict: the service's version when its test holds what
  // the update sent (its name, description, app and pinned version as they
  // are, and the blocks as a pull would write them); none when it differs or
  // cannot be read.
  std::optional<int64_t> versionHoldingUpdate(const base::Context& ctx,
                                              const api::UpdateTestRequest& req,
                                              const config::TestDefinition& def,
                                              const NameMappings& names) const;
  std::optional<base::Error> syncTestConfig(const base::Context& ctx, const std::string& remote_id,
                                            const config::LocalTest& test) const;
  std::optional<base::Error> syncTagsForTest(const base::Context& ctx, const std::string& remote_id,
                                             const std::vector<std::string>& tags) const;

  // Pulls one linked alias (or every linked test when empty). The script
  // and module names are fetched once for the call, or once into `names`
  // when the caller keeps them across calls.
  base::Result<std::vector<SyncResult>> PullFromRemote(
      const base::Context& ctx, const std::string& alias, const std::string& tests_dir, bool force,
      std::optional<NameMappings>* names = nullptr);
  // Brings one service test into the project under an existing or new alias.
  base::Result<std::vector<SyncResult>> ImportRemoteTest(const base::Context& ctx,
                                                         const std::string& remote_id,
                                                         const std::string& preferred_name,
                                                         const std::string& tests_dir, bool force);
  SyncResult pullRemoteTest(const base::Context& ctx, const std::string& alias,
                            const std::string& remote_id, const std::string& tests_dir, bool force,
                            std::optional<NameMappings>& names);

  // The line diff of the local blocks against the service's tasks; empty
  // when equal.
  base::Result<std::string> GetDiff(const base::Context& ctx, const std::string& alias) const;

  // Never fails: a failed listing leaves its map empty.
  NameMappings fetchNameMappings(const base::Context& ctx) const;
};

Resolver NewResolver(const ResolverServices& services,
                     std::optional<std::map<std::string, config::LocalTest>> local_tests);

// The service error's detail, else its message (both trimmed), else fallback.
std::string bestLinkIssueMessage(const base::Error* err, std::string_view fallback);
// "just now", "5m ago", "3h ago", "2d ago"; a text that is not RFC 3339
// unchanged.
std::string formatTimeAgo(std::string_view timestamp);
std::string formatTimeAgoAt(std::string_view timestamp, const base::Time& now);

// --- Block names ---

bool isDefaultStepType(std::string_view type, std::string_view step_type);
// Pull direction, in place.
void resolveBlockNames(std::vector<config::TestBlock>& blocks,
                       const std::map<std::string, std::string>& scripts,
                       const std::map<std::string, std::string>& modules);
// Push direction, in place (callers pass a copy).
base::Status resolveBlockNamesForPush(std::vector<config::TestBlock>& blocks,
                                      const std::map<std::string, std::string>& scripts,
                                      const std::map<std::string, std::string>& modules);
void resolveBlockNamesForPushWalk(std::vector<config::TestBlock>& blocks,
                                  const std::map<std::string, std::string>& scripts_by_name,
                                  const std::map<std::string, std::string>& modules_by_name,
                                  std::vector<std::string>& messages);
std::vector<config::TestBlock> deepCopyBlocks(const std::vector<config::TestBlock>& blocks);
std::vector<config::TestBlock> stripBlockIDs(const std::vector<config::TestBlock>& blocks);
// The service's tasks as blocks (a JSON round trip under the service keys).
base::Result<std::vector<config::TestBlock>> convertTasksToBlocks(const base::json::Value& tasks);

// --- A local test as a test's content ---

// The payload of a refusal to send a local test as a test's content: it is
// linked to a service test whose steps it never received (a pull that stopped
// before the content arrived, a link never pulled). Sent, it would replace
// the service test's steps with none.
struct NotPulledContent {
  std::string remote_id;
  std::string Text() const;
};

// Linked to a service test, at remote version 0, with no definition.
bool isNeverPulled(const config::LocalTest& test);

// The payload of a refusal to send a linked local test whose file holds no
// list of blocks (cut short, or only its _meta): sent, it would replace the
// service test's steps with none. "blocks: []" says there are none.
struct BlocksMissingContent {
  std::string Text() const;
};

// The test's blocks as the tasks of the request that updates or creates a
// service test: the one way a local test's content goes to the service. With
// names, module and script names become ids (a failure names the block). A
// test that was never pulled is refused (NotPulledContent), and so is a
// linked one whose file lists no blocks (BlocksMissingContent); the service
// client refuses a block without a type.
base::Result<base::json::Value> testContentTasks(const config::LocalTest& test,
                                                 const NameMappings* names = nullptr);

// --- Pull and import helpers ---

std::string findAliasByRemoteID(const std::map<std::string, config::LocalTest>& tests,
                                const std::string& remote_id);
// With a tests directory, a file of that alias that is not among the loaded
// tests (one the loader skipped) also takes the alias.
std::string buildImportAlias(std::string_view base,
                             const std::map<std::string, config::LocalTest>& tests,
                             const std::string& remote_id, const std::string& tests_dir = "");
std::string ensureUniqueTestAlias(const std::string& base,
                                  const std::map<std::string, config::LocalTest>& tests,
                                  const std::string& remote_id, const std::string& tests_dir = "");
bool testAliasTakenByOther(const std::string& alias,
                           const std::map<std::string, config::LocalTest>& tests,
                           const std::string& remote_id, const std::string& tests_dir = "");
base::Status ensureDir(const std::string& path);

// --- The file a record is written to ---

struct LocalTestFile {
  std::string path;
  std::string alias;  // the file's name without ".yaml"
};
// The alias's own file when there is one on disk, else the tests directory
// joined with the file-safe alias (or the remote ID's util::TestFileStem when
// that is empty) and ".yaml".
LocalTestFile localTestWriteFile(const std::string& tests_dir, const std::string& alias,
                                 std::string_view remote_id);
// Why the file at path must not be replaced by a record linked to remote_id,
// naming the file; empty when it may (also when there is none). A file that
// does not load, one linked to another test or to none, and, unless force,
// one with local changes (other than a definition equal to *written) is kept.
std::string localTestWriteConflict(const std::string& path, std::string_view remote_id, bool force,
                                   const config::TestDefinition* written = nullptr);

// --- Renames ---

// The service's side of a test rename.
struct RemoteRename {
  std::string TestID;
  std::string NewName;
  // The version the rename was sent against, and the version the service
  // answered; 0 when no update was sent (the test had the name already).
  int64_t ReadVersion = 0;
  int64_t AnsweredVersion = 0;
};

// The local test after its service test was renamed; its edit state is kept.
// A clean file stays clean: its checksum follows the new name, and when it
// was linked to the test at the version the rename was sent against, it is
// synced at the answered version. An edited file keeps its stored checksum,
// so its edits still count as unpushed, and the answered version, so a push
// is not refused for the rename's own version. A file that was behind the
// service keeps its versions, so it still reads as outdated or in conflict.
config::LocalTest renamedLocalTest(const config::LocalTest& before, const RemoteRename& rename);

// Writes renamedLocalTest of before, read from from_path, to to_path (the
// same path or the new name's); the record written. An edited file keeps its
// comments and layout where its text can take the changes in place.
base::Result<config::LocalTest> SaveRenamedLocalTest(const std::string& from_path,
                                                     const std::string& to_path,
                                                     const config::LocalTest& before,
                                                     const RemoteRename& rename);

// --- Diff ---

std::string generateSimpleDiff(const std::string& local, const std::string& remote);
bool containsLine(const std::vector<std::string>& lines, size_t from, const std::string& target,
                  size_t look_ahead);

}  // namespace tamso::sync
