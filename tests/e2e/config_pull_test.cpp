// `config pull` through the real binary in real git worktrees against the
// stand-in's project configuration store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json/codec.h"
#include "config/authored_config.h"
#include "config/compilation_context.h"
#include "config/normalize.h"
#include "support/fake_project_configurations.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// All three IDs contain hex letters, so the upper-cased copy made in
// ProjectAssertionsAndMissingProjects really differs from the stored form.
constexpr char kLocalID[] = "0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01";
constexpr char kOtherID[] = "7d2a9e41-5b3c-4f6d-8e1a-2c4b6d8f0a13";
constexpr char kThirdID[] = "c3e1f5a7-9b2d-4c6e-8f0a-1b3d5f7a9c2e";
// Planted in the origin URL by the fixture. pull() then checks that it shows up neither in the
// CLI's output nor in a request the service logged.
constexpr char kPullToken[] = "ghp_PULLSECRET";
// The braces mark a path parameter: a logged request gives the matched value back through
// Param("id"), and Script() takes the same pattern to replace the answer.
constexpr char kPullRead[] = "/api/v1/projects/{id}/configuration/read";
constexpr char kCatalog[] = "/api/v1/projects/catalog";

// The service's hash: the configuration compiled at the project's root.
std::string serviceHash(const std::string& configuration, const std::string& root) {
  // Both failures come back as plain words, so a bad configuration surfaces as a hash mismatch and
  // not as a crash inside the store. The root goes into the compilation context, so callers must
  // pass the project's own root, such as "apps", and not the repository's.
  auto authored = base::json::Decode<config::AuthoredConfig>(configuration);
  if (!authored.ok()) return "undecodable";
  auto aggregate =
      config::NormalizeAuthoredConfig(*authored, config::CompilationContext{root, root});
  return aggregate.ok() ? aggregate->ProjectConfigurationHash : "invalid";
}

// Tests compare backups and untouched files with this text byte for byte, so the indent and the
// final newline matter.
std::string localYAML(std::string_view id) {
  return std::string("project:\n    id: ") + std::string(id) + "\n";
}

// The service form of a configuration with an idle timeout.
std::string remoteJSON(std::string_view id, int idle_timeout = 0) {
  // A timeout of 0 leaves out the whole session object. With 600 the text ends in
  // "session":{"idle_timeout_seconds":600}. nlohmann::json sorts object keys, so equal arguments
  // give equal strings and the push test can compare them directly.
  json doc = {{"project", {{"id", id}}}};
  if (idle_timeout > 0) doc["session"] = {{"idle_timeout_seconds", idle_timeout}};
  return doc.dump();
}

// The names in a directory that start with "config.yaml.bak.".
std::vector<std::string> backupsIn(const std::string& dir) {
  // The directory must exist, because directory_iterator throws on a missing one. The order of the
  // result is unspecified, so callers check the size before they use an element.
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    // rfind with start position 0 can match only at the very beginning, which makes it a prefix
    // test. The name is matched, but the full path is returned so that it can be passed to
    // readFile or looked for in the output.
    if (name.rfind("config.yaml.bak.", 0) == 0) found.push_back(e.path().string());
  }
  return found;
}

std::string readFile(const std::string& path) {
  // Binary mode keeps line endings as they are on disk. A file that cannot be opened reads as an
  // empty string, which then fails the comparison in the caller.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a fresh worktree, service and project store for the repository acme/shop. Tests
// fill the store first and then run the CLI through pull(), or through RunTamso when they need
// another worktree or other options.
class ConfigPullTest : public ::testing::Test {
 protected:
  // The key "k" is the one pull() puts in TAMSO_API_KEY, and "acme" and "shop" match the origin
  // URL set below. If these drift apart, the CLI and the store no longer talk about the same
  // repository. serviceHash lets the store derive hashes with the same normalizing code that the
  // tests link in.
  ConfigPullTest() : store_(svc_, "k", "acme", "shop", serviceHash) {
    tree_.Git({"remote", "add", "origin",
               std::string("https://bot:") + kPullToken + "@github.com/acme/shop.git"});
  }
  // Runs "config pull" with extra arguments from a directory relative to the worktree, where an
  // empty name means its root. It returns the result without checking the exit code, since many
  // callers expect a failure.
  RunResult pull(std::string_view dir, std::vector<std::string> extra = {}, bool signed_in = true) {
    RunOptions opts;
    opts.args = {"config", "pull"};
    opts.args.insert(opts.args.end(), extra.begin(), extra.end());
    opts.cwd = dir.empty() ? tree_.root() : tree_.Path(dir);
    // Lets a test name a directory it never wrote, such as "apps/mobile/src". The process needs an
    // existing working directory to start in.
    std::filesystem::create_directories(opts.cwd);
    if (signed_in) opts.env = {{"TAMSO_API_KEY", "k"}};
    opts.service = &svc_;
    RunResult r = RunTamso(opts);
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(kPullToken)));
    // The request log grows across runs until ClearLog(), so a later pull also checks the requests
    // of earlier ones.
    for (const auto& req : svc_.Requests())
      EXPECT_THAT(req.target + req.body, Not(HasSubstr(kPullToken)));
    return r;
  }

  // Members are built in this order and destroyed in reverse. store_ is constructed from svc_, so
  // svc_ must stay declared before it.
  TempWorktree tree_;
  FakeService svc_;
  FakeProjectConfigurations store_;
};

TEST_F(ConfigPullTest, SameMeaningLeavesTheFileAlone) {
  // The comment line and the two-space indent would not survive a rewrite from the service's JSON,
  // so the byte comparison below shows that the file was left alone and not merely written again
  // with equal meaning.
  const std::string local = "# kept as written\nproject:\n  id: " + std::string(kLocalID) + "\n";
  tree_.WriteConfig(local);
  store_.Add({.project_id = kLocalID, .configuration = remoteJSON(kLocalID)});

  RunResult text = pull("");
  ASSERT_EQ(text.exit_code, 0) << text.Describe() << svc_.Describe();
  // Status lines belong on stderr. Stdout stays empty in text mode and carries one JSON line with
  // --json, so scripts can parse it.
  EXPECT_EQ(text.out, "");
  EXPECT_THAT(text.err, HasSubstr("✓ Local configuration already has the same project meaning\n"));

  RunResult js = pull("", {"--json"});
  ASSERT_EQ(js.exit_code, 0) << js.Describe();
  EXPECT_EQ(js.out, "{\"outcome\":\"unchanged\"}\n");
  EXPECT_EQ(tree_.Read(".tamso/config.yaml"), local);
  EXPECT_TRUE(backupsIn(tree_.Path(".tamso")).empty());
  auto read = svc_.WaitForRequest("POST", kPullRead);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Param("id"), kLocalID);
  // The locator is derived from the origin URL: github.com becomes "github", the path splits into
  // "acme" and "shop", and the user and token in front of the host are dropped. A project at the
  // top of the worktree has the root ".".
  EXPECT_EQ(read->Json()["locator"], json({{"namespace", "acme"},
                                           {"provider", "github"},
                                           {"repository_name", "shop"},
                                           {"repository_relative_project_root", "."}}));
}

TEST_F(ConfigPullTest, DifferentMeaningIsReplacedAfterABackup) {
  // The local file has no session section while the service has a timeout of 600, so the project
  // ID agrees but the meaning does not.
  tree_.Write("apps/mobile/.tamso/config.yaml", localYAML(kLocalID));
  store_.Add(
      {.project_id = kLocalID, .root = "apps/mobile", .configuration = remoteJSON(kLocalID, 600)});

  RunResult text = pull("apps/mobile");
  ASSERT_EQ(text.exit_code, 0) << text.Describe() << svc_.Describe();
  EXPECT_THAT(text.err, HasSubstr("✓ Replaced the local project configuration\n"));
  auto backups = backupsIn(tree_.Path("apps/mobile/.tamso"));
  // This has to be an ASSERT, because the lines below read backups[0].
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_THAT(text.err, HasSubstr("Backup:"));
  EXPECT_THAT(text.err, HasSubstr(backups[0]));
  EXPECT_EQ(readFile(backups[0]), localYAML(kLocalID));
  std::string replaced = tree_.Read("apps/mobile/.tamso/config.yaml");
  EXPECT_THAT(replaced, HasSubstr("idle_timeout_seconds: 600"));
  EXPECT_THAT(replaced, HasSubstr(kLocalID));

  // The file now has the service's meaning.
  RunResult again = pull("apps/mobile", {"--json"});
  ASSERT_EQ(again.exit_code, 0) << again.Describe();
  EXPECT_EQ(again.out, "{\"outcome\":\"unchanged\"}\n");

  // Changes the service's timeout from 600 to 900, so the file written by the first pull is now
  // the outdated side.
  store_.Publish(kLocalID, remoteJSON(kLocalID, 900));
  RunResult js = pull("apps/mobile", {"--json"});
  ASSERT_EQ(js.exit_code, 0) << js.Describe();
  json doc = json::parse(js.out);
  // The backup path cannot be known in advance, so it is taken from the output itself. The
  // comparison therefore pins the set of keys, their order and the final newline, and the read
  // below proves that the path is real.
  EXPECT_EQ(js.out,
            json({{"backup_path", doc["backup_path"]}, {"outcome", "replaced"}}).dump() + "\n");
  // The second backup holds the text from the first pull, with 600, and not the file the test
  // began with.
  EXPECT_EQ(readFile(doc["backup_path"].get<std::string>()), replaced);
  EXPECT_THAT(tree_.Read("apps/mobile/.tamso/config.yaml"), HasSubstr("idle_timeout_seconds: 900"));
}

TEST_F(ConfigPullTest, ASecondWriterWinsTheCompareAndSwap) {
  tree_.WriteConfig(localYAML(kLocalID));
  store_.Add({.project_id = kLocalID, .configuration = remoteJSON(kLocalID, 600)});
  const std::string theirs = localYAML(kLocalID) + "session:\n    idle_timeout_seconds: 300\n";
  // The hook runs while the store serves the read, which puts the other write between the CLI's
  // first look at the file and its attempt to replace it.
  store_.OnRead([&](const std::string&) { tree_.WriteConfig(theirs); });

  RunResult r = pull("");
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Error: .tamso/config.yaml changed while Tamso was using it; wait "
                               "for the other writer to finish, then run \"tamso config "
                               "validate\" and retry the command\n"));
  // The other writer's 300 stays, and the pulled 600 is not written over it.
  EXPECT_EQ(tree_.Read(".tamso/config.yaml"), theirs);
  auto backups = backupsIn(tree_.Path(".tamso"));
  ASSERT_EQ(backups.size(), 1u);
  // The backup holds the other writer's text and not the one the CLI started from, so it is copied
  // from disk after the service has answered and before the swap is refused.
  EXPECT_EQ(readFile(backups[0]), theirs);
}

TEST_F(ConfigPullTest, AFileThatCannotBeReadBackIsNotReplaced) {
  tree_.WriteConfig(localYAML(kLocalID));
  store_.Add({.project_id = kLocalID, .configuration = remoteJSON(kLocalID, 600)});
  TempDir outside;
  // The link's target has the same bytes as the original file, so comparing contents could not
  // reveal the change. The refusal has to come from the kind of file found at the path.
  const std::string target = outside.Write("config.yaml", localYAML(kLocalID));
  // Meanwhile the file becomes a link to a file outside the project.
  store_.OnRead([&](const std::string&) {
    std::filesystem::remove(tree_.Path(".tamso/config.yaml"));
    std::filesystem::create_symlink(target, tree_.Path(".tamso/config.yaml"));
  });
  RunResult r = pull("", {"--json"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // A failed run prints no JSON even with --json, so a caller must look at the exit code before
  // parsing stdout.
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("Error: .tamso/config.yaml is not a regular file; move the "
                               "conflicting path aside, then run \"tamso config pull\" to "
                               "restore it or \"tamso init -y\" to create it\n"));
  // The link, its target and the directory are all checked: a replace could remove the link, write
  // through it to the outside file, or leave a backup behind.
  EXPECT_TRUE(std::filesystem::is_symlink(tree_.Path(".tamso/config.yaml")));
  EXPECT_EQ(readFile(target), localYAML(kLocalID));
  EXPECT_TRUE(backupsIn(tree_.Path(".tamso")).empty());
}

TEST_F(ConfigPullTest, NoLocalFileCreatesTheClosestCatalogueProject) {
  // The three roots are nested, so all of them contain apps/mobile/src and the deepest must win.
  // Distinct IDs and timeouts show which project was written.
  store_.Add({.project_id = kLocalID, .root = ".", .configuration = remoteJSON(kLocalID)});
  store_.Add({.project_id = kOtherID, .root = "apps", .configuration = remoteJSON(kOtherID, 300)});
  store_.Add(
      {.project_id = kThirdID, .root = "apps/mobile", .configuration = remoteJSON(kThirdID, 600)});
  // "apps/mobile2" begins with the text "apps/mobile" but is not inside it. A plain string prefix
  // test would choose the wrong project, while a test by path component gives "apps".
  tree_.Write("apps/mobile2/README", "x");

  RunResult nested = pull("apps/mobile/src");
  ASSERT_EQ(nested.exit_code, 0) << nested.Describe() << svc_.Describe();
  EXPECT_THAT(nested.err, HasSubstr("✓ Created the local project configuration from Tamso\n"));
  std::string created = tree_.Read("apps/mobile/.tamso/config.yaml");
  EXPECT_THAT(created, HasSubstr(kThirdID));
  EXPECT_THAT(created, HasSubstr("idle_timeout_seconds: 600"));
  // Must be checked before the next pull, which creates this very file.
  EXPECT_FALSE(tree_.Exists("apps/.tamso/config.yaml"));
  EXPECT_FALSE(tree_.Exists(".tamso/config.yaml"));

  RunResult sibling = pull("apps/mobile2", {"--json"});
  ASSERT_EQ(sibling.exit_code, 0) << sibling.Describe();
  EXPECT_EQ(sibling.out, "{\"outcome\":\"created\"}\n");
  EXPECT_THAT(tree_.Read("apps/.tamso/config.yaml"), HasSubstr(kOtherID));
  auto catalog = svc_.WaitForRequest("POST", kCatalog);
  ASSERT_TRUE(catalog);
  // The catalogue request names the repository but no directory, so picking the closest root is
  // left to the CLI.
  EXPECT_EQ(catalog->Json(),
            json({{"namespace", "acme"}, {"provider", "github"}, {"repository_name", "shop"}}));
}

// A local file found further up does not settle the matter: if the catalogue lists a root closer
// to the working directory, that project is created and the outer file keeps its bytes.
TEST_F(ConfigPullTest, ACloserProjectBelowTheLocalFileIsCreatedInstead) {
  const std::string outer = localYAML(kOtherID);
  tree_.Write("apps/.tamso/config.yaml", outer);
  store_.Add({.project_id = kOtherID, .root = "apps", .configuration = remoteJSON(kOtherID, 300)});
  store_.Add(
      {.project_id = kThirdID, .root = "apps/mobile", .configuration = remoteJSON(kThirdID, 600)});

  RunResult r = pull("apps/mobile/src");
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_THAT(r.err, HasSubstr("✓ Created the local project configuration from Tamso\n"));
  EXPECT_THAT(tree_.Read("apps/mobile/.tamso/config.yaml"), HasSubstr(kThirdID));
  EXPECT_EQ(tree_.Read("apps/.tamso/config.yaml"), outer);

  // With only the outer project containing the directory, the outer file is pulled.
  RunResult outer_pull = pull("apps/other");
  ASSERT_EQ(outer_pull.exit_code, 0) << outer_pull.Describe();
  EXPECT_THAT(outer_pull.err, HasSubstr("✓ Replaced the local project configuration\n"));
  EXPECT_THAT(tree_.Read("apps/.tamso/config.yaml"), HasSubstr("idle_timeout_seconds: 300"));
}

TEST_F(ConfigPullTest, ARemovedProjectSwitchesToItsSameRootSuccessor) {
  tree_.Write("apps/mobile/.tamso/config.yaml", localYAML(kLocalID));
  // Two projects share one root here, and the removed flag is what tells the old one from its
  // successor.
  store_.Add({.project_id = kLocalID,
              .root = "apps/mobile",
              .configuration = remoteJSON(kLocalID),
              .removed = true});
  store_.Add(
      {.project_id = kOtherID, .root = "apps/mobile", .configuration = remoteJSON(kOtherID, 600)});

  const std::string removed_text =
      "Error: the Tamso project for repository root \"apps/mobile\" was deleted; this local "
      "configuration still works for local-only commands, but it cannot synchronize or restore "
      "automation under its deleted identity; create a replacement project at the intended root "
      "in GitHub settings, then run \"tamso -C <replacement-root> config pull\"\n";
  // Naming the ID with --project rules out a switch to another identity, so the pull fails
  // although a successor exists.
  RunResult asserted = pull("apps/mobile", {"--project", kLocalID});
  EXPECT_EQ(asserted.exit_code, 1) << asserted.Describe();
  EXPECT_THAT(asserted.err, HasSubstr(removed_text));
  // The catalogue is where a successor would be found, and the asserted pull must not ask for it.
  // This count has to be taken before the plain pull below.
  EXPECT_EQ(svc_.Count("POST", kCatalog), 0u);

  RunResult r = pull("apps/mobile", {"--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["outcome"], "replaced");
  std::string switched = tree_.Read("apps/mobile/.tamso/config.yaml");
  EXPECT_THAT(switched, HasSubstr(kOtherID));
  EXPECT_THAT(switched, Not(HasSubstr(kLocalID)));
  // The switch changes the project ID in the file, so the old identity survives in the backup.
  EXPECT_EQ(readFile(doc["backup_path"].get<std::string>()), localYAML(kLocalID));

  // A catalogue without a successor: the deleted-project text.
  tree_.Write("apps/mobile/.tamso/config.yaml", localYAML(kLocalID));
  // With the successor gone as well, the plain pull ends in the same text as the asserted one.
  store_.Remove(kOtherID);
  RunResult none = pull("apps/mobile");
  EXPECT_EQ(none.exit_code, 1) << none.Describe();
  EXPECT_THAT(none.err, HasSubstr(removed_text));
}

TEST_F(ConfigPullTest, ServiceAnswersThatBreakTheRules) {
  tree_.WriteConfig(localYAML(kLocalID));
  // The project exists but has no configuration, which for a local project is a normal state with
  // its own advice to push.
  store_.Add({.project_id = kLocalID, .root = "."});
  RunResult absent = pull("");
  EXPECT_EQ(absent.exit_code, 1) << absent.Describe();
  EXPECT_THAT(absent.err, HasSubstr("Error: Tamso has no published configuration for this "
                                    "project; run \"tamso config push\" to publish the local "
                                    "configuration\n"));

  TempWorktree other(localYAML(kOtherID));
  other.Git({"remote", "add", "origin", "git@github.com:acme/shop.git"});
  // Replaces the computed hash with a wrong one while the configuration stays valid, so the hash
  // check is the one that fails. This project shares the default root "." with the first; the
  // local file's ID decides which is read.
  store_.Add({.project_id = kOtherID,
              .configuration = remoteJSON(kOtherID),
              .hash = std::string("not-the-hash")});
  // Uses -C where the other tests set a working directory, because the advice in the error must
  // then repeat -C with the same root to be usable as printed.
  RunOptions opts{.args = {"-C", other.root(), "config", "pull"},
                  .env = {{"TAMSO_API_KEY", "k"}},
                  .service = &svc_};
  RunResult inconsistent = RunTamso(opts);
  EXPECT_EQ(inconsistent.exit_code, 1) << inconsistent.Describe();
  EXPECT_THAT(inconsistent.err,
              HasSubstr("Error: Tamso returned a project configuration with an inconsistent hash; "
                        "retry \"tamso -C " +
                        other.root() + " config pull\", then run \"tamso -C " + other.root() +
                        " doctor\" if it still fails\n"));
  EXPECT_EQ(other.Read(".tamso/config.yaml"), localYAML(kOtherID));
}

TEST_F(ConfigPullTest, ReadAnswersThatBreakTheRulesWriteNothing) {
  store_.Add({.project_id = kLocalID, .root = "apps", .configuration = remoteJSON(kLocalID)});
  // Builds a valid answer and merges one change into it, so each case breaks a single rule. Nested
  // objects merge too: a change holding only pr_review keeps the project ID. The hash is not
  // recomputed, so a changed ID also leaves it outdated, and the identity error expected below
  // shows that the ID is checked before the hash.
  auto resource = [](json change) {
    json r = {{"authority", "manual"},
              {"configuration", json::parse(remoteJSON(kLocalID))},
              {"namespace", "acme"},
              {"project_configuration_hash", serviceHash(remoteJSON(kLocalID), "apps")},
              {"provider", "github"},
              {"repository_name", "shop"},
              {"repository_relative_config_path", "apps/.tamso/config.yaml"},
              {"repository_relative_project_root", "apps"},
              {"source", {{"kind", "manual"}}}};
    r.merge_patch(change);
    return Reply::Json({{"resource", r}, {"state", "present"}});
  };
  const std::string retry =
      "; retry \"tamso config pull\", then run \"tamso doctor\" if it still fails\n";
  struct row {
    Reply reply;
    std::string text;
  };
  // No local file exists in these cases, so the project comes from the catalogue and even a plain
  // "absent" counts as an invalid answer. The "apps/web" row moves the root away from the one
  // listed, and the "apps/config.yaml" row keeps the root but names a path outside .tamso.
  const std::vector<row> rows = {
      {Reply::Json({{"state", "absent"}}),
       "Tamso returned an invalid configured project for the current directory"},
      {Reply::Json({{"state", "present"}}),
       "Tamso returned an invalid configured project for the current directory"},
      {resource({{"repository_name", "other"}}), "Tamso returned an invalid project locator"},
      {resource({{"repository_relative_project_root", "apps/web"}}),
       "Tamso returned an invalid project locator"},
      {resource({{"repository_relative_config_path", "apps/config.yaml"}}),
       "Tamso returned an invalid project locator"},
      {resource({{"configuration", {{"project", {{"id", kOtherID}}}}}}),
       "Tamso returned an invalid project identity"},
      {resource({{"configuration",
                  {{"pr_review", {{"build", {{"kind", "tamso"}, {"profile", "nope"}}}}}}}}),
       "Tamso returned a project configuration that the CLI could not decode"},
      {resource({{"project_configuration_hash", "stale"}}),
       "Tamso returned a project configuration with an inconsistent hash"},
  };
  for (const row& c : rows) {
    // Sets the next read answer for this one run, while the catalogue still comes from the store
    // and leads apps/src to the root "apps".
    svc_.Script("POST", kPullRead, {c.reply});
    RunResult r = pull("apps/src");
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.text + retry)) << c.text;
    // pull() creates apps/src itself, so the check looks for .tamso and not for "apps". Even an
    // empty .tamso directory would fail it.
    EXPECT_FALSE(tree_.Exists("apps/.tamso")) << c.text;
  }

  // The same rules on the read of a local project's copy.
  tree_.Write("apps/.tamso/config.yaml", localYAML(kLocalID));
  // The same answer got the "configured project" text above. With a local file in place the CLI
  // knows its project already and reports an invalid state instead.
  svc_.Script("POST", kPullRead, {Reply::Json({{"state", "present"}})});
  RunResult state = pull("apps");
  EXPECT_EQ(state.exit_code, 1) << state.Describe();
  EXPECT_THAT(state.err,
              HasSubstr("Error: Tamso returned an invalid project configuration state" + retry));
  svc_.Script(
      "POST", kPullRead,
      {resource({{"configuration",
                  {{"pr_review", {{"build", {{"kind", "tamso"}, {"profile", "nope"}}}}}}}})});
  RunResult undecodable = pull("apps");
  EXPECT_EQ(undecodable.exit_code, 1) << undecodable.Describe();
  EXPECT_THAT(undecodable.err,
              HasSubstr("Error: Tamso returned a project configuration that the CLI could not "
                        "decode" +
                        retry));
  EXPECT_EQ(tree_.Read("apps/.tamso/config.yaml"), localYAML(kLocalID));
  // The answer is checked before the local file is touched, so a rejected one leaves no backup
  // either.
  EXPECT_TRUE(backupsIn(tree_.Path("apps/.tamso")).empty());
}

TEST_F(ConfigPullTest, ProjectAssertionsAndMissingProjects) {
  tree_.WriteConfig(localYAML(kLocalID));
  store_.Add({.project_id = kLocalID, .configuration = remoteJSON(kLocalID)});

  std::string upper(kLocalID);
  // The cast to unsigned char is required, since std::toupper is undefined for negative values
  // other than EOF. The upper-cased ID must still match the local one, so the comparison ignores
  // case.
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  RunResult same = pull("", {"--project", upper});
  ASSERT_EQ(same.exit_code, 0) << same.Describe();

  // Empties the log so that the zero below counts the next run alone. The ID is compared with the
  // local file first, so a mismatch costs no request.
  svc_.ClearLog();
  RunResult other = pull("", {"--project", kOtherID});
  EXPECT_EQ(other.exit_code, 1) << other.Describe();
  EXPECT_THAT(other.err, HasSubstr("Error: --project does not match the local project ID; run "
                                   "\"tamso config show --json\" to inspect the local ID, then "
                                   "retry \"tamso config pull --project <local-project-id>\"\n"));
  EXPECT_EQ(svc_.Requests().size(), 0u) << svc_.Describe();

  TempWorktree empty;
  empty.Git({"remote", "add", "origin", "https://github.com/acme/shop"});
  empty.Write("apps/web/README", "x");
  // apps/mobile is a sibling of apps/web, so the catalogue has an entry but none that contains the
  // working directory.
  store_.Add(
      {.project_id = kOtherID, .root = "apps/mobile", .configuration = remoteJSON(kOtherID)});
  RunOptions opts{.args = {"config", "pull"},
                  .env = {{"TAMSO_API_KEY", "k"}},
                  .service = &svc_,
                  .cwd = empty.Path("apps/web")};
  // The catalogue lists "." too: drop it for this worktree.
  store_.Remove(kLocalID);
  RunResult nothing = RunTamso(opts);
  EXPECT_EQ(nothing.exit_code, 1) << nothing.Describe();
  EXPECT_THAT(nothing.err, HasSubstr("Error: Tamso has no configured project containing the "
                                     "current directory; create one in GitHub settings or run "
                                     "\"tamso init -y\": no configured project contains the "
                                     "current directory\n"));
  // This ID is in the catalogue, but its root does not contain apps/web. The text then blames the
  // flag and leaves out the hint to run init, which would not help with a wrong ID.
  opts.args = {"config", "pull", "--project", kOtherID};
  RunResult requested = RunTamso(opts);
  EXPECT_EQ(requested.exit_code, 1) << requested.Describe();
  EXPECT_THAT(requested.err, HasSubstr("Error: --project does not match a configured project "
                                       "containing the current directory\n"));
  EXPECT_THAT(requested.err, Not(HasSubstr("init -y")));
  EXPECT_FALSE(empty.Exists("apps/web/.tamso"));
}

TEST_F(ConfigPullTest, AFileCreatedMeanwhileIsNeverOverwritten) {
  store_.Add({.project_id = kLocalID, .configuration = remoteJSON(kLocalID, 600)});
  const std::string theirs = localYAML(kLocalID);
  // The CLI has already found no local file when this one appears. Creating must therefore fail on
  // an existing path; the outcome is a write error and not the "changed while" text, which belongs
  // to replacing a file.
  store_.OnRead([&](const std::string&) { tree_.WriteConfig(theirs); });
  RunResult r = pull("");
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Error: .tamso/config.yaml could not be updated; make the file and "
                               "its .tamso directory writable, then run \"tamso config validate\" "
                               "and retry the command\n"));
  EXPECT_EQ(tree_.Read(".tamso/config.yaml"), theirs);
}

TEST_F(ConfigPullTest, PushedConfigurationIsPulledInAnotherWorktree) {
  const std::string published = localYAML(kLocalID) + "session:\n    idle_timeout_seconds: 450\n";
  tree_.Write("apps/mobile/.tamso/config.yaml", published);
  // Registered without a configuration, so whatever the second worktree pulls can have come only
  // from the push below.
  store_.Add({.project_id = kLocalID, .root = "apps/mobile"});
  RunOptions push{.args = {"config", "push"},
                  .env = {{"TAMSO_API_KEY", "k"}},
                  .service = &svc_,
                  .cwd = tree_.Path("apps/mobile")};
  RunResult pushed = RunTamso(push);
  ASSERT_EQ(pushed.exit_code, 0) << pushed.Describe() << svc_.Describe();
  EXPECT_THAT(pushed.err, HasSubstr("✓ Published the complete project configuration\n"));
  ASSERT_FALSE(store_.Get(kLocalID)->configuration.empty());

  TempWorktree clone;
  // The SSH form of the remote, where the first worktree uses HTTPS with credentials. Both must
  // lead to the same acme/shop project.
  clone.Git({"remote", "add", "origin", "git@github.com:acme/shop.git"});
  clone.Write("apps/mobile/src/main.js", "x");
  RunOptions pull_opts{.args = {"config", "pull"},
                       .env = {{"TAMSO_API_KEY", "k"}},
                       .service = &svc_,
                       .cwd = clone.Path("apps/mobile/src")};
  RunResult created = RunTamso(pull_opts);
  ASSERT_EQ(created.exit_code, 0) << created.Describe() << svc_.Describe();
  EXPECT_THAT(clone.Read("apps/mobile/.tamso/config.yaml"), HasSubstr("idle_timeout_seconds: 450"));
  // The file that pull wrote must compile to the service's hash again; otherwise each pull would
  // replace it and add another backup.
  RunResult again = RunTamso(pull_opts);
  ASSERT_EQ(again.exit_code, 0) << again.Describe();
  EXPECT_THAT(again.err, HasSubstr("✓ Local configuration already has the same project meaning\n"));

  // Pushing the same meaning again changes nothing on the service.
  RunResult unchanged = RunTamso(push);
  ASSERT_EQ(unchanged.exit_code, 0) << unchanged.Describe();
  EXPECT_THAT(unchanged.err, HasSubstr("✓ Tamso already has this project configuration\n"));

  // Another publisher wins between the push's read and its replace.
  tree_.Write("apps/mobile/.tamso/config.yaml",
              localYAML(kLocalID) + "session:\n    idle_timeout_seconds: 500\n");
  // The store takes 999 right after answering the push's read, so the push tries to replace a
  // version that is no longer current.
  store_.OnRead([&](const std::string& id) { store_.Publish(id, remoteJSON(kLocalID, 999)); });
  RunResult lost = RunTamso(push);
  EXPECT_EQ(lost.exit_code, 1) << lost.Describe();
  EXPECT_THAT(lost.err, HasSubstr("Error: project configuration changed on Tamso; run \"tamso "
                                  "config pull\", review the result, and retry \"tamso config "
                                  "push\"\n"));
  // The string must match exactly: 999 stays and the pushed 500 leaves no trace.
  EXPECT_EQ(store_.Get(kLocalID)->configuration, remoteJSON(kLocalID, 999));
}

TEST_F(ConfigPullTest, TelemetryRecordsTheOutcome) {
  constexpr char kTelemetry[] = "/api/v1/telemetry/cli-analytics";
  svc_.On("POST", kTelemetry, Reply::Json({{"ok", true}}));
  tree_.WriteConfig(localYAML(kLocalID));
  store_.Add({.project_id = kLocalID, .configuration = remoteJSON(kLocalID, 600)});
  // Waits for the nth telemetry post and returns the last event of its batch. The count includes
  // earlier runs, so the second command needs 2. A missing batch or an empty event list gives an
  // empty object, which makes the field checks fail without reading past the end.
  auto completion = [&](size_t nth) {
    EXPECT_TRUE(svc_.WaitForCount("POST", kTelemetry, nth)) << svc_.Describe();
    auto batches = svc_.Requests("POST", kTelemetry);
    if (batches.size() < nth) return json::object();
    json events = batches[nth - 1].Json()["events"];
    return events.empty() ? json::object() : events.back();
  };
  // pull() has no way to unset a variable, so the options are built here. With
  // TAMSO_TELEMETRY_DISABLED set there would be no posts to wait for.
  RunOptions opts{.args = {"config", "pull"},
                  .env = {{"TAMSO_API_KEY", "k"}},
                  .service = &svc_,
                  .cwd = tree_.root(),
                  .unset = {"TAMSO_TELEMETRY_DISABLED"}};
  RunResult replaced = RunTamso(opts);
  ASSERT_EQ(replaced.exit_code, 0) << replaced.Describe();
  json done = completion(1);
  EXPECT_EQ(done["event"], "cli_command_completed") << done.dump();
  EXPECT_EQ(done["properties"]["domain"], "project_configuration_pull");
  EXPECT_EQ(done["properties"]["domain_status"], "replaced");
  EXPECT_EQ(done["properties"]["entity_id"], kLocalID);

  store_.Remove(kLocalID);
  // The project ID is known from the flag and the local file, so the failure event can still carry
  // it. Its error message is a fixed general text, not the detailed one shown to the user.
  opts.args = {"config", "pull", "--project", kLocalID};
  RunResult failed = RunTamso(opts);
  EXPECT_EQ(failed.exit_code, 1) << failed.Describe();
  json fail = completion(2);
  EXPECT_EQ(fail["event"], "cli_command_failed") << fail.dump();
  EXPECT_EQ(fail["properties"]["domain_status"], "failed");
  EXPECT_EQ(fail["properties"]["entity_id"], kLocalID);
  EXPECT_EQ(fail["properties"]["error_message"], "project configuration pull failed");
}

TEST_F(ConfigPullTest, SignInIsRequired) {
  tree_.WriteConfig(localYAML(kLocalID));
  RunResult r = pull("", {}, false);
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("✗ Not authenticated\n"));
  EXPECT_THAT(r.err, HasSubstr("Error: not authenticated\n"));
  // The missing key is noticed before the network is used, so not even the read request is sent.
  EXPECT_EQ(svc_.Requests().size(), 0u);
}

}  // namespace
}  // namespace tamso::harness
