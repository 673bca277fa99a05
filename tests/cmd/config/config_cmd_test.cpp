// The config subcommands' handlers with the project resolution replaced.
#include <gtest/gtest.h>

#include <sstream>

#include "cmd/config_sentences/config_sentences.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/services.h"
#include "config/project_context.h"

namespace tamso::cmd {
namespace {

// Replaces the lookup of the working directory and the project context, so the handler needs no
// project on disk. The resolver reads bytes_ when it is called, which lets a test change the bytes
// between two calls of show.
class ConfigShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.configSteps.workingDirectory = []() -> base::Result<std::string> {
      return "/work/app";
    };
    services_.configSteps.resolveProjectContext =
        [this](const std::string& wd,
               const std::string& chdir) -> base::Result<config::ProjectContext> {
      // Keeps the arguments so that a test can check which directories the handler passed on.
      seen_ = {wd, chdir};
      config::ProjectContext ctx;
      ctx.ConfigPath = "/work/app/.tamso/config.yaml";
      ctx.RepositoryRelativeProjectRoot = ".";
      ctx.OriginalBytes = bytes_;
      return ctx;
    };
  }
  // services_ is copied when show is called, so a step replaced in a test body takes effect. The
  // copied resolver still points at this fixture and fills the same seen_.
  base::Status show(std::ostream& out) {
    auto config = newConfigCmd();
    config->SetOut(&out);
    return config
        ->Execute({"show"}, withServices(base::Background(), std::make_shared<Services>(services_)))
        .status;
  }

  Services services_ = defaultServices();
  std::string bytes_;
  std::pair<std::string, std::string> seen_;
};

TEST_F(ConfigShowTest, PrintsTheBytesWithOneFinalLineFeed) {
  // A line feed is added only if the last byte is not one already. "id: x" gains one, "id: x\n\n"
  // keeps both, "\r\n" already ends in one, and empty input prints a lone "\n". The row with <&>
  // shows that nothing is escaped.
  struct Row {
    std::string bytes;
    std::string want;
  } rows[] = {
      {"project:\n  id: x", "project:\n  id: x\n"},
      {"project:\n  id: x\n", "project:\n  id: x\n"},
      {"project:\n  id: x\n\n", "project:\n  id: x\n\n"},
      {"", "\n"},
      {"a: \"<&>\"\r\n", "a: \"<&>\"\r\n"},
  };
  for (const Row& row : rows) {
    bytes_ = row.bytes;
    std::ostringstream out;
    base::Status st = show(out);
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_EQ(out.str(), row.want) << row.bytes;
  }
  // seen_ holds the arguments of the last call; the second is empty because no other directory was
  // asked for.
  EXPECT_EQ(seen_.first, "/work/app");
  EXPECT_EQ(seen_.second, "");
}

TEST_F(ConfigShowTest, FailedWriteIsReported) {
  bytes_ = "project:\n  id: x\n";
  std::ostringstream out;
  // With badbit set beforehand the output fails, so the handler has to look at the stream state to
  // notice.
  out.setstate(std::ios::badbit);
  base::Status st = show(out);
  ASSERT_FALSE(st.ok());
  // Only the prefix is fixed; the words after it are left open.
  EXPECT_EQ(st.error().text().rfind("show project configuration: ", 0), 0u) << st.error().text();
}

TEST_F(ConfigShowTest, WorkingDirectoryFailure) {
  // Overrides the step from SetUp before show copies the services.
  services_.configSteps.workingDirectory = []() -> base::Result<std::string> {
    return base::Error("no such file or directory");
  };
  std::ostringstream out;
  base::Status st = show(out);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "get working directory: no such file or directory");
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace tamso::cmd
