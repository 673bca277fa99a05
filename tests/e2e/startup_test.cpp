// What the program loads: commands that never speak HTTP nor read archives
// start without libcurl, libzip and libplist, and without OpenSSL (the
// system's libssl is loaded on first use, the one libcurl loads), and a command that needs one of
// them, when it cannot be loaded, fails with an error that names it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "support/fake_builds.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A library folder whose broken libraries are not shared objects: the
// dynamic loader takes them before the system's and fails on them.
class BrokenLibraryTest : public TamsoTest {
 protected:
  BrokenLibraryTest() { defaults_ = {.env = {{"LD_LIBRARY_PATH", libs_.path()}}}; }

  void Break(const char* library) { libs_.Write(library, "not a shared object\n"); }

  TempDir libs_{"tamso-libs-"};
};

TEST_F(BrokenLibraryTest, CommandsWithoutNetworkStartWithoutLoadingThem) {
  Break("libcurl.so.4");
  Break("libzip.so.4");
  Break("libplist-2.0.so.3");
  Break("libssl.so.3");
  Break("libcrypto.so.3");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"version"}, "tamso"},
      {{"--help"}, "Usage:"},
      {{"__complete", "test", "r"}, "run"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.exit_code, 0) << c.args[0] << "\n" << r.Describe();
    EXPECT_THAT(r.out, HasSubstr(c.out)) << c.args[0];
    EXPECT_THAT(r.err, Not(HasSubstr("libcurl"))) << c.args[0];
    EXPECT_THAT(r.err, Not(HasSubstr("cannot load"))) << c.args[0];
  }
}

// A project with build profiles and a review policy: resolving it computes
// every kind of configuration hash.
constexpr char kHashedProject[] = R"(project:
    id: 0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e
build:
    framework: react_native
    profiles:
        release:
            ios:
                build_commands: [yarn build:ios]
            android:
                build_commands: [yarn build:android]
        debug:
            android:
                build_commands: [yarn build:android --debug]
pr_review:
    build:
        kind: tamso
        profile: release
)";

// The dynamic loader's own trace (LD_DEBUG=libs) of every process a command
// runs names each library it loads, also those loaded on first use and those
// whose loading failed.
class LoaderTraceTest : public TamsoTest {};

// An MCP session that lists the tools and pings, as an agent's client does
// before its first call.
constexpr char kListingSession[] =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"loader-trace","version":"1"}}})"
    "\n"
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
    "\n"
    R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
    "\n"
    R"({"jsonrpc":"2.0","id":3,"method":"ping"})"
    "\n";

TEST_F(LoaderTraceTest, CommandsThatContactNothingLoadNoTLSNorHTTPLibrary) {
  TempWorktree project(kHashedProject);
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> stdin_data;
    std::map<std::string, std::string> env;
  };
  const Case cases[] = {
      {{"version"}},
      {{"--help"}},
      {{"__complete", "test", "r"}},
      {{"completion", "bash"}},
      {{"schema", "--format", "json"}},
      {{"config", "path"}},
      {{"config", "show"}},
      {{"config", "validate"}},
      {{"dev", "status", "--json"}},
      {{"dev", "list"}},
      {{"mcp", "serve", "--profile", "full"}, kListingSession, {{"TAMSO_API_KEY", "k"}}},
      {{"mcp", "serve", "--profile", "dev"}, kListingSession, {{"TAMSO_API_KEY", "k"}}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args)
      line += (line.empty() ? "" : " ") + a;
    SCOPED_TRACE(line);
    TempDir traces("tamso-ld-trace-");
    std::map<std::string, std::string> env = c.env;
    env["LD_DEBUG"] = "libs";
    env["LD_DEBUG_OUTPUT"] = traces.Path("ld");
    auto r = run(c.args, {.env = env, .cwd = project.root(), .stdin_data = c.stdin_data});
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    if (c.stdin_data) EXPECT_THAT(r.out, HasSubstr(R"("id":3,"result":{})")) << r.Describe();
    bool traced_program = false;
    for (const auto& entry : std::filesystem::directory_iterator(traces.path())) {
      const std::string trace = traces.Read(entry.path().filename().string());
      traced_program =
          traced_program || trace.find("initialize program: " + TamsoBinary()) != std::string::npos;
      for (const char* library : {"libssl", "libcrypto", "libcurl"}) {
        EXPECT_THAT(trace, Not(HasSubstr(library))) << entry.path().filename();
      }
    }
    EXPECT_TRUE(traced_program) << "no loader trace of " << TamsoBinary();
  }
  EXPECT_TRUE(svc_.Requests().empty()) << svc_.Describe();
}

TEST_F(BrokenLibraryTest, ARequestFailsNamingTheLibrary) {
  Break("libcurl.so.4");
  auto r = run({"auth", "login", "--api-key=k"});
  EXPECT_NE(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.signal, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("cannot load libcurl.so.4")) << r.Describe();
  EXPECT_THAT(r.err, Not(HasSubstr("Sanitizer"))) << r.Describe();
  EXPECT_TRUE(svc_.Requests().empty());
}

// Uploads whose local checks read the artifact: a .zip's entries (libzip) and
// the Info.plist of the .app in a gzip tar (libplist).
TEST_F(BrokenLibraryTest, ArtifactChecksFailNamingTheLibrary) {
  SampleOrganisation org = ServeSampleOrganisation(svc_);
  FakeBuilds builds(svc_);
  const std::string android_app = builds.AddApp("Shop", "android");
  const std::string ios_app = builds.AddApp("Shop iOS", "ios");
  TempDir work;
  work.Write("app.zip", "PK\x05\x06" + std::string(18, '\0'));  // an empty archive
  work.Write("Shop.app/Shop", "bin");
  work.Write("Shop.app/Info.plist", "<plist version=\"1.0\"><dict/></plist>\n");
  ASSERT_EQ(
      std::system(
          ("tar -C " + work.path() + " -czf " + work.Path("Shop.tar.gz") + " Shop.app").c_str()),
      0);

  struct Case {
    const char* library;
    std::vector<std::string> args;
    std::string app;
    std::string error;
  };
  const Case cases[] = {
      {"libzip.so.4",
       {"build", "upload", "--file", "app.zip", "--platform", "android", "--app", android_app},
       android_app,
       "failed to read .zip artifact: cannot load libzip.so.4 (needed for reading .zip "
       "artifacts): "},
      {"libplist-2.0.so.3",
       {"build", "upload", "--file", "Shop.tar.gz", "--platform", "ios", "--app", ios_app},
       ios_app,
       "cannot load libplist-2.0.so.3 (needed for reading property lists): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    Break(c.library);
    auto r = run(c.args, {.env = {{"TAMSO_API_KEY", org.api_key}}, .cwd = work.path()});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_EQ(r.signal, 0) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.error)) << r.Describe();
    EXPECT_THAT(r.err, Not(HasSubstr("Sanitizer"))) << r.Describe();
    EXPECT_TRUE(builds.Versions(c.app).empty());
    std::remove(libs_.Path(c.library).c_str());
  }
}

}  // namespace
}  // namespace tamso::harness
