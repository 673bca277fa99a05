// Every file a command reads or writes, handed what a file can be: a FIFO,
// /dev/zero, a folder, a file the user may not read, one too large; and a
// tests folder that is another mount (a bind mount, a read-only one, a full
// file system), or a file the local side cannot change after the service
// acted. Each command says the path and the real cause, exits 1 when its
// local side failed, and leaves no part of a file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/scratch_mount.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr char kRoadsConfig[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kRoadsAppID[] = "a7000000-0000-4000-8000-0000000000b1";
constexpr size_t kMaxTestFileBytes = 1048576;
const json kRoadSteps = json::array({{{"type", "instructions"}, {"step_description", "Open"}}});

// The temporary files of interrupted writes below dir.
std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find(".tmp-") != std::string::npos) found.push_back(it->path().string());
  }
  return found;
}

class FileRoads : public TamsoTest {
 protected:
  FileRoads() : org_(ServeSampleOrganisation(svc_)), lib_(svc_) {
    lib_.AddApp(kRoadsAppID, "Shop", "iOS");
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .cwd = wt_.root(),
                 .timeout = std::chrono::milliseconds(60000)};
  }

  // A service test and its file as a pull wrote it.
  std::string PulledTest(const std::string& alias) {
    const std::string id =
        lib_.AddTest({{"name", alias}, {"platform", "iOS"}, {"tasks", kRoadSteps}});
    wt_.WriteTestFile(alias, "_meta:\n    remote_id: " + id +
                                 "\ntest:\n    metadata:\n"
                                 "        name: " +
                                 alias + "\n");
    RunResult pulled = run({"test", "pull", alias, "--force"});
    EXPECT_EQ(pulled.exit_code, 0) << pulled.Describe();
    return id;
  }

  RunOptions AsOtherUser(std::vector<std::string> args) {
    RunOptions options = runOptions(std::move(args), {.home = other_home_.path()});
    return options;
  }

  SampleOrganisation org_;
  FakeTestLibrary lib_;
  TempWorktree wt_{kRoadsConfig};
  TempDir other_home_;
  TempDir outside_;
};

// A file the user names is read only when it is a regular file of bounded
// size; otherwise the command says why, sends nothing and writes nothing.
TEST_F(FileRoads, AFileTheUserNamesIsReadOnlyWhenItIsAPlainFileOfBoundedSize) {
  const std::string dir = outside_.path();
  ASSERT_EQ(::mkfifo((dir + "/pipe.yaml").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", dir + "/zero.yaml");
  std::filesystem::create_directories(dir + "/folder.yaml");
  outside_.Write("huge.yaml", "# " + std::string(kMaxTestFileBytes, 'x') + "\n");
  outside_.Write("locked.yaml", "test:\n    metadata:\n        name: locked\n");
  ::chmod((dir + "/locked.yaml").c_str(), 0);
  struct Case {
    std::string file;
    std::string cause;
    bool other_user = false;
  };
  const std::vector<Case> cases = {
      {"pipe.yaml", dir + "/pipe.yaml is not a regular file"},
      {"zero.yaml", dir + "/zero.yaml is not a regular file"},
      {"folder.yaml", dir + "/folder.yaml is a directory"},
      {"huge.yaml",
       dir + "/huge.yaml is larger than " + std::to_string(kMaxTestFileBytes) + " bytes"},
      {"locked.yaml", "open " + dir + "/locked.yaml: permission denied", true},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"test", "validate"},
             {"test", "create", "--from-file"},
             {"test", "create", "named", "--from-file"},
         }) {
      SCOPED_TRACE(c.file + " " + command.back());
      if (c.other_user && !CanMount()) {
        std::cout << "left out: " << kNeedsRoot << "\n";
        continue;
      }
      svc_.ClearLog();
      std::vector<std::string> args = command;
      args.push_back(dir + "/" + c.file);
      RunResult r;
      if (c.other_user) {
        GiveToOtherUser({wt_.root(), other_home_.path()});
        ::chown(dir.c_str(), kOtherUser, kOtherUser);
        r = RunTamsoAsOtherUser(AsOtherUser(args));
      } else {
        r = run(args);
      }
      EXPECT_EQ(r.exit_code, 1) << r.Describe();
      EXPECT_THAT(r.err, HasSubstr(c.cause)) << r.Describe();
      EXPECT_THAT(r.err, Not(HasSubstr("✓"))) << r.Describe();
      EXPECT_EQ(svc_.Count("POST", "/api/v1/tests/yaml/validate-yaml"), 0u) << svc_.Describe();
      EXPECT_EQ(svc_.Count("POST", "/api/v1/tests/create"), 0u) << svc_.Describe();
      EXPECT_FALSE(wt_.Exists(".tamso/tests/named.yaml"));
    }
  }
}

// The other commands that read a file the user names (a notification
// payload, a script's code, a write-up) take the same road: a FIFO, a device,
// a folder, a file too large or one the user may not read is refused with its
// cause before anything is sent.
TEST_F(FileRoads, EveryOtherNamedFileTakesTheSameRoad) {
  constexpr size_t kMaxNamedFileBytes = 16 << 20;
  const std::string dir = outside_.path();
  ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", dir + "/zero");
  std::filesystem::create_directories(dir + "/folder");
  outside_.Write("huge", std::string(kMaxNamedFileBytes + 1, ' '));
  outside_.Write("locked", "{}");
  ::chmod((dir + "/locked").c_str(), 0);
  struct Case {
    std::string file;
    std::string cause;
    bool other_user = false;
  };
  const std::vector<Case> cases = {
      {"pipe", dir + "/pipe is not a regular file"},
      {"zero", dir + "/zero is not a regular file"},
      {"folder", dir + "/folder is a directory"},
      {"huge", dir + "/huge is larger than " + std::to_string(kMaxNamedFileBytes) + " bytes"},
      {"locked", "open " + dir + "/locked: permission denied", true},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"device", "push", "apns"},
      {"device", "code-execution", "--runtime", "python", "--file"},
      {"proof", "comment"},
  };
  for (const Case& c : cases) {
    if (c.other_user && !CanMount()) {
      std::cout << "left out: " << kNeedsRoot << "\n";
      continue;
    }
    if (c.other_user) {
      GiveToOtherUser({wt_.root(), other_home_.path()});
      ::chown(dir.c_str(), kOtherUser, kOtherUser);
    }
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(c.file + " " + command[1]);
      svc_.ClearLog();
      std::vector<std::string> args = command;
      args.push_back(dir + "/" + c.file);
      RunResult r = c.other_user ? RunTamsoAsOtherUser(AsOtherUser(args)) : run(args);
      EXPECT_EQ(r.exit_code, 1) << r.Describe();
      EXPECT_THAT(r.err, HasSubstr(c.cause)) << r.Describe();
      EXPECT_THAT(r.err, Not(HasSubstr("✓"))) << r.Describe();
      EXPECT_TRUE(svc_.Requests().empty()) << svc_.Describe();
    }
  }
}

// A tests folder that is another mount: a bind mount of a writable folder
// takes pulls and pushes (the temporary is written beside the file, where
// the project's ignore rules leave it out), a read-only one and a full one
// say so and keep the file as it was.
TEST_F(FileRoads, ATestsFolderMountedIntoTheProject) {
  if (!CanMount()) GTEST_SKIP() << kNeedsRoot;
  const std::string tests = wt_.Path(".tamso/tests");
  const std::string source = outside_.Path("tests");
  std::filesystem::create_directories(source);
  std::filesystem::create_directories(tests);

  {
    ScratchMount bind = ScratchMount::Bind(source, tests);
    ASSERT_TRUE(bind.mounted());
    const std::string id = PulledTest("login");
    EXPECT_THAT(outside_.Read("tests/login.yaml"), HasSubstr("remote_id: " + id));
    std::string text = wt_.Read(".tamso/tests/login.yaml");
    wt_.WriteTestFile("login", text.replace(text.find("    metadata:\n"), 14,
                                            "    metadata:\n        description: edited\n"));
    RunResult pushed = run({"test", "push", "login"});
    EXPECT_EQ(pushed.exit_code, 0) << pushed.Describe();
    EXPECT_THAT(pushed.err, HasSubstr("login: pushed to v2"));
    EXPECT_THAT(outside_.Read("tests/login.yaml"), HasSubstr("remote_version: 2"));
    EXPECT_THAT(Leftovers(source), ::testing::IsEmpty());
    RunResult status = wt_.Git({"status", "--porcelain", "--untracked-files=all"});
    EXPECT_EQ(status.out.find(".tmp-"), std::string::npos) << status.out;
  }

  const std::string before = outside_.Read("tests/login.yaml");
  struct Case {
    std::string name;
    bool read_only;
    std::string cause;
  };
  for (const Case& c : {Case{"read-only", true, "read-only file system"},
                        Case{"full", false, "no space left on device"}}) {
    SCOPED_TRACE(c.name);
    std::optional<ScratchMount> mount;
    if (c.read_only) {
      mount.emplace(ScratchMount::Bind(source, tests, true));
    } else {
      mount.emplace(ScratchMount::Tmpfs(tests, 64 * 1024));
      ASSERT_TRUE(mount->mounted());
      wt_.WriteTestFile("login", before);
      mount->FillLeaving(0);
    }
    ASSERT_TRUE(mount->mounted());
    const std::string kept = wt_.Read(".tamso/tests/login.yaml");
    RunResult pulled = run({"test", "pull", "login", "--force"});
    EXPECT_EQ(pulled.exit_code, 1) << pulled.Describe();
    EXPECT_THAT(pulled.err, HasSubstr(c.cause)) << pulled.Describe();
    EXPECT_THAT(pulled.err, Not(HasSubstr("cross-device"))) << pulled.Describe();
    EXPECT_EQ(wt_.Read(".tamso/tests/login.yaml"), kept);
    EXPECT_THAT(Leftovers(tests), ::testing::IsEmpty());
    EXPECT_THAT(Leftovers(wt_.Path(".tamso")), ::testing::IsEmpty());
  }
}

// The service acted, the local file could not follow: the command says what
// happened on each side and fails.
TEST_F(FileRoads, ALocalFailureAfterTheServiceActedIsSaidAsSuch) {
  if (!CanMount()) GTEST_SKIP() << kNeedsRoot;
  const std::string tests = wt_.Path(".tamso/tests");
  const std::string login = PulledTest("login");
  const std::string checkout = PulledTest("checkout");
  const std::string kept_login = wt_.Read(".tamso/tests/login.yaml");
  std::optional<ScratchMount> read_only(ScratchMount::Bind(tests, tests, true));
  ASSERT_TRUE(read_only->mounted());

  RunResult renamed = run({"test", "rename", "login", "sign-in", "--non-interactive"});
  EXPECT_EQ(renamed.exit_code, 1) << renamed.Describe();
  EXPECT_EQ(lib_.Test(login)["name"], "sign-in") << "the service renamed it";
  EXPECT_THAT(renamed.err, HasSubstr("Error: the test was renamed to \"sign-in\" on the service, "
                                     "but its local file " +
                                     tests + "/login.yaml could not be written ("));
  EXPECT_THAT(renamed.err, HasSubstr("read-only file system"));
  EXPECT_THAT(renamed.err, Not(HasSubstr("renamed to \"sign-in\" (id")));
  EXPECT_EQ(wt_.Read(".tamso/tests/login.yaml"), kept_login);

  svc_.On("DELETE", "/api/v1/tests/delete/{id}",
          Reply::Json({{"id", checkout}, {"message", "deleted"}}));
  RunResult deleted = run({"test", "delete", "checkout", "--force"});
  EXPECT_EQ(deleted.exit_code, 1) << deleted.Describe();
  EXPECT_EQ(svc_.Count("DELETE", "/api/v1/tests/delete/{id}"), 1u) << "the service deleted it";
  EXPECT_THAT(deleted.err, HasSubstr("✓ Deleted from Tamso"));
  EXPECT_THAT(deleted.err, HasSubstr("Error: test \"checkout\" was deleted from the service, but "
                                     "its local file " +
                                     tests + "/checkout.yaml could not be removed ("));
  EXPECT_THAT(deleted.err, Not(HasSubstr("deleted successfully")));
  EXPECT_TRUE(wt_.Exists(".tamso/tests/checkout.yaml"));

  // Once the folder takes writes, the next push sends nothing back over the
  // service's rename, and a pull brings the new name in.
  read_only.reset();
  RunResult push = run({"test", "push", "login"});
  EXPECT_EQ(push.exit_code, 0) << push.Describe();
  EXPECT_THAT(push.err, HasSubstr("login: the service holds a newer version (v2) and the file "
                                  "has no changes, so nothing was pushed"));
  EXPECT_EQ(svc_.Count("PUT", "/api/v1/tests/update/{id}"), 1u) << "only the rename's";
  EXPECT_EQ(lib_.Test(login)["name"], "sign-in");
  RunResult pull = run({"test", "pull", "login"});
  EXPECT_EQ(pull.exit_code, 0) << pull.Describe();
  EXPECT_THAT(wt_.Read(".tamso/tests/login.yaml"), HasSubstr("name: sign-in"));
}

// A test file the user may not read fails the push and the sync, named
// with its cause; the others are pushed.
TEST_F(FileRoads, AnUnreadableTestFileFailsThePushAndTheSync) {
  if (!CanMount()) GTEST_SKIP() << kNeedsRoot;
  PulledTest("login");
  std::string text = wt_.Read(".tamso/tests/login.yaml");
  wt_.WriteTestFile("login", text.replace(text.find("    metadata:\n"), 14,
                                          "    metadata:\n        description: edited\n"));
  PulledTest("checkout");
  GiveToOtherUser({wt_.root(), other_home_.path()});
  ASSERT_EQ(::chmod(wt_.Path(".tamso/tests/checkout.yaml").c_str(), 0), 0);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"test", "push", "--dry-run"},
                                             {"test", "push"},
                                             {"test", "sync", "--non-interactive"}}) {
    SCOPED_TRACE(args[1] + (args.size() > 2 ? " " + args[2] : ""));
    RunResult r = RunTamsoAsOtherUser(AsOtherUser(args));
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("checkout.yaml: permission denied")) << r.Describe();
    EXPECT_THAT(r.err, Not(HasSubstr("Dry-run complete"))) << r.Describe();
    if (args[1] == "push") {
      EXPECT_THAT(r.err, HasSubstr("1 test file(s) could not be read: checkout")) << r.Describe();
    }
  }
  EXPECT_EQ(svc_.Count("PUT", "/api/v1/tests/update/{id}"), 1u) << svc_.Describe();
  EXPECT_FALSE(wt_.Exists(".tamso/tests/checkout-2.yaml"));
}

}  // namespace
}  // namespace tamso::harness
