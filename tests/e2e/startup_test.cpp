// What the program loads: commands that never speak HTTP start without
// libcurl, and a command that needs it, when it cannot be loaded, fails with
// an error that names it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A library folder whose libcurl.so.4 is not a shared object: the dynamic
// loader takes it before the system's and fails on it.
class BrokenCurlTest : public ::testing::Test {
 protected:
  BrokenCurlTest() { libs_.Write("libcurl.so.4", "not a shared object\n"); }

  RunResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    env["LD_LIBRARY_PATH"] = libs_.path();
    return RunTamso({.args = std::move(args), .env = std::move(env), .service = &svc_});
  }

  TempDir libs_{"tamso-libs-"};
  FakeService svc_;
};

TEST_F(BrokenCurlTest, CommandsWithoutNetworkStartWithoutLoadingIt) {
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
  }
}

TEST_F(BrokenCurlTest, ARequestFailsNamingTheLibrary) {
  auto r = run({"auth", "login", "--api-key=k"});
  EXPECT_NE(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.signal, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("cannot load libcurl.so.4")) << r.Describe();
  EXPECT_THAT(r.err, Not(HasSubstr("Sanitizer"))) << r.Describe();
  EXPECT_TRUE(svc_.Requests().empty());
}

}  // namespace
}  // namespace tamso::harness
