#include "config/device_context.h"

#include <filesystem>
#include <string>
#include <vector>

#include "base/json/codec.h"
#include "gtest/gtest.h"
#include "project_fixture.h"

namespace tamso::config {
namespace {

using testing::CodeOf;
using testing::GitInit;
using testing::TempDir;

constexpr char kProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

// The session of the configuration text in a directory outside git.
base::Result<AuthoredSession> SessionOf(const std::string& yaml) {
  TempDir tmp;
  tmp.Write(".tamso/config.yaml", yaml);
  auto ctx = ResolveDeviceConfigContext(tmp.path());
  if (!ctx.ok()) return ctx.error();
  return ctx->ReadSession();
}

std::string JSON(const AuthoredSession& s) {
  return base::json::Encode(s).value_or("?");
}

// The ConfigError of a failure as stage/code and its path.
std::string Failure(const base::Result<AuthoredSession>& r) {
  if (r.ok()) return "ok: " + JSON(*r);
  const ConfigError* e = AsConfigError(r.error());
  if (!e) return "not a ConfigError: " + r.error().text();
  std::string path;
  for (const auto& p : e->Path)
    path += (path.empty() ? "" : ".") + p;
  return e->Stage + "/" + e->Code + " at " + path;
}

TEST(DeviceConfigContext, NoGitAndNoConfiguration) {
  TempDir tmp;
  tmp.Mkdir("work");
  auto ctx = ResolveDeviceConfigContext(tmp.Path("work"));
  ASSERT_TRUE(ctx.ok()) << ctx.error().text();
  EXPECT_EQ(ctx->ProjectRoot, tmp.Path("work"));
  EXPECT_EQ(ctx->ConfigPath, "");
  EXPECT_EQ(ctx->repositoryRelativeProjectRoot, ".");
  auto session = ctx->ReadSession();
  ASSERT_TRUE(session.ok()) << session.error().text();
  EXPECT_EQ(*session, AuthoredSession{});
}

TEST(DeviceConfigContext, OutsideGitOnlyTheDirectoryItselfIsSearched) {
  TempDir tmp;
  tmp.Write(".tamso/config.yaml",
            std::string(kProject) + "session:\n    idle_timeout_seconds: 60\n");
  tmp.Mkdir("child");

  auto here = ResolveDeviceConfigContext(tmp.path());
  ASSERT_TRUE(here.ok()) << here.error().text();
  EXPECT_EQ(here->ProjectRoot, tmp.path());
  EXPECT_EQ(here->ConfigPath, tmp.Path(".tamso/config.yaml"));
  EXPECT_EQ(here->repositoryRelativeProjectRoot, ".");
  auto session = here->ReadSession();
  ASSERT_TRUE(session.ok()) << session.error().text();
  EXPECT_EQ(session->IdleTimeoutSeconds, 60);

  auto below = ResolveDeviceConfigContext(tmp.Path("child"));
  ASSERT_TRUE(below.ok()) << below.error().text();
  EXPECT_EQ(below->ProjectRoot, tmp.Path("child"));
  EXPECT_EQ(below->ConfigPath, "");
}

TEST(DeviceConfigContext, InAGitWorktreeTheProjectAboveIsFound) {
  TempDir tmp;
  GitInit(tmp.path());
  tmp.Write("apps/mobile/.tamso/config.yaml", kProject);
  tmp.Mkdir("apps/mobile/src/deep");
  tmp.Mkdir("other");

  auto ctx = ResolveDeviceConfigContext(tmp.Path("apps/mobile/src/deep"));
  ASSERT_TRUE(ctx.ok()) << ctx.error().text();
  EXPECT_EQ(ctx->ProjectRoot, tmp.Path("apps/mobile"));
  EXPECT_EQ(ctx->ConfigPath, tmp.Path("apps/mobile/.tamso/config.yaml"));
  EXPECT_EQ(ctx->repositoryRelativeProjectRoot, "apps/mobile");

  auto none = ResolveDeviceConfigContext(tmp.Path("other"));
  ASSERT_TRUE(none.ok()) << none.error().text();
  EXPECT_EQ(none->ProjectRoot, tmp.Path("other"));
  EXPECT_EQ(none->ConfigPath, "");
  EXPECT_EQ(none->repositoryRelativeProjectRoot, ".");
}

TEST(DeviceConfigContext, ResolutionFailuresAreReturned) {
  TempDir tmp;
  tmp.Write("file", "x");
  EXPECT_EQ(CodeOf(ResolveDeviceConfigContext(tmp.Path("file"))),
            "read/effective_directory_not_directory");
  EXPECT_EQ(CodeOf(ResolveDeviceConfigContext(tmp.Path("missing"))),
            "read/effective_directory_unavailable");

  tmp.Write("real/config.yaml", kProject);
  tmp.Mkdir("linked");
  std::filesystem::create_directory_symlink(tmp.Path("real"), tmp.Path("linked/.tamso"));
  EXPECT_EQ(CodeOf(ResolveDeviceConfigContext(tmp.Path("linked"))), "read/config_not_regular_file");
}

TEST(DeviceConfigContext, OlderLayoutIsTranslated) {
  struct Case {
    std::string yaml;
    std::string want;  // the session's JSON form
  };
  for (const Case& c : std::vector<Case>{
           {"defaults:\n    timeout: 0\n", R"({"idle_timeout_seconds":1800})"},
           {"defaults:\n    timeout: -5\n", R"({"idle_timeout_seconds":1800})"},
           {"defaults:\n    timeout: 300\n", R"({"idle_timeout_seconds":300})"},
           {"defaults:\n    timeout: null\n", R"({})"},
           {"defaults: null\nbefore_session: ~\nauth_bypass: null\n", R"({})"},
           {"defaults:\n    other: 1\n", R"({})"},
           {"before_session:\n    script: ./setup.sh\n",
            R"({"before_script":{"script_path":"setup.sh","timeout_seconds":120}})"},
           {"before_session:\n    script: \"   \"\n",
            R"({"before_script":{"timeout_seconds":120}})"},
           {"before_session:\n    script: \"  run.sh \"\n    timeout_seconds: 0\n",
            R"({"before_script":{"script_path":"run.sh","timeout_seconds":120}})"},
           {"before_session:\n    timeout_seconds: 45\n",
            R"({"before_script":{"timeout_seconds":45}})"},
           {"before_session: {}\n", R"({"before_script":{"timeout_seconds":120}})"},
           {"auth_bypass:\n    launch_vars: [TOKEN, TOKEN, USER]\n    deep_link: app://in\n",
            R"({"auth_bypass":{"launch_vars":["TOKEN","USER"],"deep_link":"app://in"}})"},
           {"auth_bypass:\n    deep_link: null\n", R"({"auth_bypass":{}})"},
           // Anchors and merge keys are expanded.
           {"base: &b\n    timeout: 90\ndefaults:\n    <<: *b\n", R"({"idle_timeout_seconds":90})"},
       }) {
    auto session = SessionOf(c.yaml);
    ASSERT_TRUE(session.ok()) << c.yaml << Failure(session);
    EXPECT_EQ(JSON(*session), c.want) << c.yaml;
  }
}

TEST(DeviceConfigContext, CanonicalSessionIsReadAlone) {
  // The anchor makes the main parser refuse the file; the session still reads.
  std::string yaml = std::string(kProject) +
                     "session:\n    idle_timeout_seconds: 600\n"
                     "    before_script:\n        script_path: scripts/./login.sh\n"
                     "        timeout_seconds: 30\n"
                     "build: &b\n    anything: [1, 2]\n"
                     "copy: *b\n";
  auto session = SessionOf(yaml);
  ASSERT_TRUE(session.ok()) << Failure(session);
  EXPECT_EQ(JSON(*session),
            R"({"idle_timeout_seconds":600,"before_script":{"script_path":"scripts/login.sh",)"
            R"("timeout_seconds":30}})");

  auto none = SessionOf(kProject);
  ASSERT_TRUE(none.ok()) << Failure(none);
  EXPECT_EQ(*none, AuthoredSession{});
}

TEST(DeviceConfigContext, SessionFailures) {
  struct Case {
    std::string yaml;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"session:\n    idle_timeout_seconds: 60\nbefore_session:\n    script: a.sh\n",
            "classification/mixed_config_formats at session"},
           {"session: {}\ndefaults:\n    timeout: 5\n",
            "classification/mixed_config_formats at session"},
           {"session: {}\nauth_bypass: {}\n", "classification/mixed_config_formats at session"},
           {"auth_bypass:\n    - launch_vars\n",
            "legacy_translation/legacy_container_invalid at auth_bypass"},
           {"defaults: 5\n", "legacy_translation/legacy_container_invalid at defaults"},
           {"before_session: [a]\n",
            "legacy_translation/legacy_container_invalid at before_session"},
           {"before_session:\n    script: a.sh\n    retries: 2\n",
            "contract/unknown_field at before_session.retries"},
           {"auth_bypass:\n    token: x\n", "contract/unknown_field at auth_bypass.token"},
       }) {
    EXPECT_EQ(Failure(SessionOf(c.yaml)), c.want) << c.yaml;
  }
  // A value of the wrong type passes the translation and fails validation.
  EXPECT_NE(Failure(SessionOf("defaults:\n    timeout: soon\n")).rfind("ok", 0), 0u);
  EXPECT_EQ(CodeOf(SessionOf("defaults: [unclosed\n")), "yaml_syntax/invalid_yaml");
}

}  // namespace
}  // namespace tamso::config
