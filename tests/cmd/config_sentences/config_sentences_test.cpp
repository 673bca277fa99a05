/*
 * Checks, word for word, the sentence a user reads when the local project configuration can't be
 * used. A ConfigError with a stage, a code and perhaps a path or line is turned into a plain
 * base::Error, then handed to the message functions along with a --chdir value and a set of config
 * steps. The fixture holds that directory and those steps, and a test changes its fields before
 * asking for a sentence. Most tests use the form that takes these values directly; one shows that
 * the form for a command finds the same values through its flags and services. The small helpers
 * that print a location or pick path segments are tested by themselves.
 */
#include "cmd/config_sentences/config_sentences.h"

#include <gtest/gtest.h>

#include "analytics/errors.h"
#include "base/context.h"
#include "cli/command.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"

namespace tamso::cmd {
namespace {

using config::ConfigError;

// Hides the typed error in the general base::Error that the functions under test accept, so they
// have to find the ConfigError in it again.
base::Error configFailure(ConfigError e) {
  return e.ToError();
}

// Shared state for the sentence tests. The nested-project step captures this and reads nested_ and
// nested_error_ at each call, so a test can change them between two sentences without building the
// steps again.
class ConfigSentenceTest : public ::testing::Test {
 protected:
  // Replaces just the two steps that would depend on the machine the test runs on: the current
  // directory and the search for nested projects. The other steps keep their defaults.
  void SetUp() override {
    // A fixed directory makes the expected text stable; the nested roots used below all lie under
    // /work/app.
    steps_.workingDirectory = []() -> base::Result<std::string> { return "/work/app"; };
    steps_.findNestedProjectRoots =
        [this](const std::string&) -> base::Result<std::vector<std::string>> {
      // The error is tested before the list, so with both fields set the search fails and nested_
      // is not returned.
      if (nested_error_) return base::Error("walk failed");
      return nested_;
    };
  }

  // Runs the direct form with whatever chdir_ and steps_ hold at the time of the call. Set chdir_,
  // nested_ and nested_error_ first, as nothing is kept from an earlier call.
  std::string sentence(ConfigError e) {
    return actionableLocalConfigMessage(configFailure(std::move(e)), chdir_, steps_).text();
  }

  // Starts from the defaults so that a step SetUp doesn't touch is still callable.
  ConfigSteps steps_ = defaultConfigSteps();
  // The root's --chdir of the invocation.
  std::string chdir_;
  // Roots the replaced search reports. Left empty, config_not_found gives the sentence about pull
  // and init; one or several entries select other wordings.
  std::vector<std::string> nested_;
  // Makes the replaced search fail instead of returning nested_.
  bool nested_error_ = false;
};

// One code of each row of the code table, and every stage of the stage table.
TEST_F(ConfigSentenceTest, CodeAndStageRows) {
  // An error and its whole expected sentence. Equality, not a substring, is checked, so
  // punctuation and the kind of quote around each command count as well.
  struct Row {
    ConfigError e;
    std::string want;
  };
  // Printed with dots as build.profiles.ios. The row for profile_platform_not_configured reads the
  // same path from its end instead: ios is the platform and the segment before it, profiles,
  // becomes the profile name.
  const std::vector<std::string> path = {"build", "profiles", "ios"};
  // Designated initializers must follow the order in which ConfigError declares its fields, so
  // keep Stage, Code, Path, Line, Column in new rows. A path or line mostly shows up as an " at
  // ..." suffix, but some selection rows put path segments into the sentence itself, such as
  // platform "android". Commands stand in double quotes in some sentences and in backquotes in
  // others; copy the form the sentence really uses. The last row has a stage and a code that no
  // other row uses and gets the general sentence.
  std::vector<Row> rows = {
      {{.Stage = "read", .Code = "invalid_utf8"},
       ".tamso/config.yaml is not valid UTF-8; run \"tamso config path\" to locate it, re-save it "
       "as UTF-8, then run \"tamso config validate\""},
      {{.Stage = "contract", .Code = "missing_field", .Path = path},
       ".tamso/config.yaml is missing a required field at build.profiles.ios; run `tamso config "
       "path` to locate it, add that field, then run `tamso config validate`; to replace the "
       "file, back it up and run `tamso init --force -y`"},
      {{.Stage = "contract", .Code = "unknown_field", .Line = 3, .Column = 5},
       ".tamso/config.yaml contains an unsupported field at line 3, column 5; run \"tamso config "
       "path\" to locate it, remove that field, then run \"tamso config validate\""},
      {{.Stage = "contract", .Code = "invalid_contract", .Path = {"session"}},
       ".tamso/config.yaml contains an invalid value at session; run `tamso config path` to "
       "locate it, correct that field, then run `tamso config validate`; to replace the file, "
       "back it up and run `tamso init --force -y`"},
      {{.Stage = "yaml_syntax", .Code = "invalid_yaml", .Line = 7},
       ".tamso/config.yaml is not a supported single YAML mapping at line 7; run \"tamso config "
       "path\" to locate and repair it, then run \"tamso config validate\"; to replace it, back "
       "it up and run \"tamso init --force -y\""},
      {{.Stage = "read", .Code = "config_too_large"},
       ".tamso/config.yaml is too large to load; reduce it below the supported limit, then run "
       "\"tamso config validate\"; to replace it, back it up and run \"tamso init --force -y\""},
      // What the file expands to, not the file itself, is too large.
      {{.Stage = "read", .Code = "expanded_config_too_large"},
       "the content of .tamso/config.yaml is too large to load once expanded; reduce what it "
       "repeats (aliases, merge keys, shared build settings) below the supported limit, then run "
       "\"tamso config validate\"; to replace it, back it up and run \"tamso init --force -y\""},
      {{.Stage = "normalization", .Code = "normalized_config_too_large"},
       "the content of .tamso/config.yaml is too large to load once expanded; reduce what it "
       "repeats (aliases, merge keys, shared build settings) below the supported limit, then run "
       "\"tamso config validate\"; to replace it, back it up and run \"tamso init --force -y\""},
      {{.Stage = "normalization", .Code = "canonical_config_too_large"},
       "the content of .tamso/config.yaml is too large to load once expanded; reduce what it "
       "repeats (aliases, merge keys, shared build settings) below the supported limit, then run "
       "\"tamso config validate\"; to replace it, back it up and run \"tamso init --force -y\""},
      {{.Stage = "read", .Code = "config_not_found"},
       "no .tamso/config.yaml applies to the current directory; run `tamso config pull` to "
       "restore an existing Tamso project, or run `tamso init -y` to create one"},
      {{.Stage = "read", .Code = "config_not_regular_file"},
       ".tamso/config.yaml is not a regular file; move the conflicting path aside, then run "
       "\"tamso config pull\" to restore it or \"tamso init -y\" to create it"},
      {{.Stage = "selection", .Code = "no_build_profiles"},
       "no build profiles are configured; add a recipe under 'build.profiles.<name>.ios' or "
       "'build.profiles.<name>.android', then run \"tamso config validate\""},
      {{.Stage = "selection", .Code = "recipe_not_runnable", .Path = path},
       "the selected build recipe is not runnable at build.profiles.ios; add build commands in "
       ".tamso/config.yaml, then run \"tamso config validate\""},
      {{.Stage = "contract",
        .Code = "environment_secret_collision",
        .Path = {"build", "env", "TOKEN"}},
       "build variable \"TOKEN\" is declared as both plaintext env and an encrypted secret at "
       "build.env.TOKEN; remove one declaration, then run \"tamso config validate\""},
      {{.Stage = "selection", .Code = "no_build_profile_for_platform", .Path = {"android"}},
       "no build profile configures platform \"android\"; run \"tamso config show\" to list "
       "configured recipes, then add that platform recipe or retry with '--platform "
       "ios|android'"},
      {{.Stage = "selection", .Code = "unknown_or_ineligible_profile", .Path = {"staging"}},
       "build profile \"staging\" is not configured; run \"tamso config show\" to list "
       "configured profiles, then retry with '--profile <name>' and, when needed, '--platform "
       "ios|android'"},
      {{.Stage = "selection", .Code = "profile_platform_not_configured", .Path = path},
       "build profile \"profiles\" does not configure platform \"ios\"; run \"tamso config "
       "show\" to list configured recipes, then retry with a supported '--profile' and "
       "'--platform' pair"},
      {{.Stage = "selection", .Code = "profile_platform_not_configured", .Path = {"ios"}},
       "build profile \"\" does not configure platform \"ios\"; run \"tamso config show\" to "
       "list configured recipes, then retry with a supported '--profile' and '--platform' pair"},
      {{.Stage = "write", .Code = "config_changed_before_write"},
       ".tamso/config.yaml changed while Tamso was using it; wait for the other writer to "
       "finish, then run \"tamso config validate\" and retry the command"},
      {{.Stage = "classification", .Code = "legacy_config_requires_migration"},
       "local configuration uses a legacy format; run `tamso config migrate --check` to preview "
       "the conversion, then run `tamso config migrate`"},
      {{.Stage = "read", .Code = "git_worktree_unavailable"},
       "the current directory is not a usable Git worktree; run from the project directory or "
       "pass '-C <project-dir>'; for a new repository, run 'git init', then \"tamso init -y\""},
      {{.Stage = "read", .Code = "effective_directory_unavailable"},
       "the selected project directory is unavailable; pass '-C <project-dir>' with an existing "
       "directory, then run \"tamso config validate\""},
      {{.Stage = "write", .Code = "test_alias_encode_failed", .Path = {"tests", "login"}},
       "Tamso could not safely materialize the migrated test alias files at tests.login; retry "
       "\"tamso config migrate\", then run \"tamso doctor\" if it still fails"},
      {{.Stage = "write", .Code = "test_alias_destination_conflict"},
       "a migrated test alias conflicts with the existing local test; move or repair that file, "
       "then run \"tamso config migrate --check\" and retry \"tamso config migrate\""},
      {{.Stage = "write", .Code = "test_alias_destination_unreadable"},
       "a migrated test alias destination could not be read; make that file readable, then run "
       "\"tamso config migrate --check\" and retry \"tamso config migrate\""},
      {{.Stage = "write", .Code = "test_alias_directory_conflict"},
       ".tamso/tests conflicts with the directory required for migrated test aliases; move the "
       "conflicting path aside, then run \"tamso config migrate --check\" and retry \"tamso "
       "config migrate\""},
      {{.Stage = "write", .Code = "test_alias_directory_create_failed"},
       ".tamso/tests could not be read or created; make .tamso readable and writable, then run "
       "\"tamso config migrate --check\" and retry \"tamso config migrate\""},
      // Stages, for codes no row lists.
      {{.Stage = "read", .Code = "permission_denied"},
       ".tamso/config.yaml could not be read; run \"tamso config path\" to locate it, make it a "
       "readable regular file, then run \"tamso config validate\""},
      {{.Stage = "write", .Code = "rename_failed", .Line = 2},
       ".tamso/config.yaml could not be updated at line 2; make the file and its .tamso "
       "directory writable, then run \"tamso config validate\" and retry the command"},
      {{.Stage = "selection", .Code = "several_profiles"},
       "the project configuration is ambiguous; run \"tamso config show\", then retry with "
       "'--profile <name>' and '--platform ios|android'"},
      {{.Stage = "normalization", .Code = "bad_hash", .Path = {"build"}},
       ".tamso/config.yaml is invalid at build; run \"tamso config path\" to locate it, fix the "
       "reported field, then run \"tamso config validate\"; to replace it, back it up and run "
       "\"tamso init --force -y\""},
      {{.Stage = "legacy_translation", .Code = "bad_alias"},
       "the legacy configuration could not be migrated; run \"tamso config migrate --check\" to "
       "inspect the conversion, then retry \"tamso config migrate\""},
      {{.Stage = "somewhere", .Code = "something"},
       "the project configuration could not be used; run \"tamso config path\" to locate and "
       "back it up, then run \"tamso init --force -y\" and \"tamso config validate\""},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the streamed code tells which row failed.
  for (const auto& r : rows)
    EXPECT_EQ(sentence(r.e), r.want) << r.e.Code;
}

// The codes that share a row give the sentence of the row's first code.
TEST_F(ConfigSentenceTest, CodesSharingARow) {
  // Each inner list is one group of codes with a common sentence. The comparison stays inside a
  // group; the wording itself is pinned by CodeAndStageRows, which has at least one code of every
  // group. A new group therefore needs a row there too.
  const std::vector<std::vector<std::string>> rows = {
      {"invalid_yaml", "invalid_mapping_key", "duplicate_mapping_key", "unsupported_yaml_structure",
       "single_mapping_document_required"},
      {"expanded_config_too_large", "canonical_config_too_large", "normalized_config_too_large"},
      {"config_changed_during_read", "config_changed_before_write", "config_changed_during_write",
       "test_alias_destination_changed"},
      {"mixed_config_formats", "legacy_config_requires_migration"},
      {"git_worktree_unavailable", "path_outside_git_worktree", "worktree_root_unavailable",
       "effective_directory_outside_worktree"},
      {"effective_directory_unavailable", "effective_directory_not_directory"},
      {"test_alias_encode_failed", "test_alias_rollback_failed"},
      {"test_alias_destination_invalid", "test_alias_destination_conflict"},
      {"test_alias_directory_unreadable", "test_alias_directory_create_failed"},
  };
  for (const auto& codes : rows) {
    // Stage and line are the same for the whole group, so a difference can only come from the
    // code. The line is set so that the location suffix takes part in the comparison.
    std::string first = sentence({.Stage = "other", .Code = codes[0], .Line = 4});
    // The first code is compared with itself too, which keeps the loop simple.
    for (const auto& code : codes)
      EXPECT_EQ(sentence({.Stage = "other", .Code = code, .Line = 4}), first) << code;
  }
}

// Both the code and the stage could choose a sentence here, and the one for the code must be used.
// The stage alone serves codes that have no sentence of their own.
TEST_F(ConfigSentenceTest, CodeWinsOverStage) {
  // rfind with position 0 can match only at the start of the text, so a result of 0 means "begins
  // with". The same idiom is used for the other prefix checks.
  EXPECT_EQ(sentence({.Stage = "yaml_syntax", .Code = "invalid_yaml"})
                .rfind(".tamso/config.yaml is not a supported single YAML mapping", 0),
            0u);
}

// Pins which part of the location is shown when several are known. The suffix brings its own
// leading blank, so a sentence can append it directly: "a required field" plus " at
// build.profiles.ios" plus ";".
TEST_F(ConfigSentenceTest, LocationSuffix) {
  EXPECT_EQ(configErrorLocation({.Path = {"build", "profiles", "ios"}, .Line = 3, .Column = 2}),
            " at build.profiles.ios");
  // Without a path the line is used, and the column follows it when there is one.
  EXPECT_EQ(configErrorLocation({.Line = 7, .Column = 4}), " at line 7, column 4");
  // An unset column is left out rather than printed as column 0.
  EXPECT_EQ(configErrorLocation({.Line = 7}), " at line 7");
  EXPECT_EQ(configErrorLocation({.Line = 0, .Column = 9}), "");
  EXPECT_EQ(configErrorLocation({}), "");
  // A value of the wrong shape reads as a test file's does.
  EXPECT_EQ(configErrorLocation({.Path = {"session", "idle_timeout_seconds"},
                                 .Line = 4,
                                 .Shape = "expected a whole number, found a list"}),
            " at line 4: session.idle_timeout_seconds: expected a whole number, found a list");
  // The shape text appears only together with a line. With no line the suffix falls back to the
  // bare path and the shape is left out.
  EXPECT_EQ(configErrorLocation({.Path = {"session"}, .Shape = "expected a mapping, found a list"}),
            " at session");
}

// Covers what happens to errors around the typed one: a ConfigError deeper in a chain is still
// found, while an error without one is handed back.
TEST_F(ConfigSentenceTest, ChainAndPassThrough) {
  // Wrapping puts a context in front, so the ConfigError is no longer the outermost error.
  base::Error wrapped = base::Error::Wrap(
      "load project", configFailure({.Stage = "read", .Code = "config_not_regular_file"}));
  base::Error out = actionableLocalConfigMessage(wrapped, chdir_, steps_);
  // The sentence starts the text, so the "load project" context is replaced and not kept as a
  // prefix.
  EXPECT_EQ(out.text().rfind(".tamso/config.yaml is not a regular file;", 0), 0u);
  // The result no longer carries a ConfigError. Code that needs the stage or code must read it
  // before the error is turned into a sentence.
  EXPECT_EQ(config::AsConfigError(out), nullptr);

  base::Error plain("network down");
  // SameAs asks for the same error, which is stricter than equal text: the chain of an unrelated
  // error must survive.
  EXPECT_TRUE(actionableLocalConfigMessage(plain, chdir_, steps_).SameAs(plain));
  cli::Command cmd({.use = "tamso"});
  // An empty optional stays empty, so a caller can pass on an outcome without first testing it for
  // failure. Spelling out the optional type selects that overload.
  EXPECT_FALSE(actionableLocalConfigMessage(cmd, std::optional<base::Error>()).has_value());
  EXPECT_FALSE(actionableLocalConfigError(cmd, std::optional<base::Error>()).has_value());
}

// The forms for a command take the --chdir of its tree and the steps of its
// services.
TEST_F(ConfigSentenceTest, CommandFormsUseTheTreeAndItsServices) {
  // The flag is declared on the root but parsed through the subcommand, so the lookup has to work
  // from a command further down the tree.
  cli::Command root({.use = "tamso"});
  root.PersistentFlags().String("chdir", "", "Run as if started in this directory");
  cli::Command& sub = root.AddCommand({.use = "sub"});
  // ASSERT stops the test here, because each later expectation relies on the parsed directory.
  ASSERT_TRUE(sub.ParseFlags({"--chdir", "/tmp/my project"}).ok());
  Services s = defaultServices();
  // The copied steps still hold the lambda bound to this fixture, so nested_ can be set after the
  // services are installed and is still seen.
  s.configSteps = steps_;
  sub.SetContext(withServices(base::Background(), std::make_shared<Services>(s)));

  // Gives the direct form the same directory as the flag, which makes sentence(e) the reference
  // for the command form.
  chdir_ = "/tmp/my project";
  // Two roots make config_not_found depend on the services: its sentence lists them only if the
  // command form uses the replaced search.
  nested_ = {"/work/app/android", "/work/app/ios"};
  // The two errors test different inputs. The general sentence repeats the --chdir directory in
  // its commands, while config_not_found with nested roots needs the steps.
  for (const ConfigError& e : {ConfigError{.Stage = "somewhere", .Code = "something"},
                               ConfigError{.Stage = "read", .Code = "config_not_found"}}) {
    SCOPED_TRACE(e.Code);
    EXPECT_EQ(actionableLocalConfigMessage(sub, configFailure(e)).text(), sentence(e));
    // The error form must agree with its direct counterpart in the text and also carry the
    // diagnostic checked below.
    base::Error out = actionableLocalConfigError(sub, configFailure(e));
    EXPECT_EQ(out.text(), actionableLocalConfigError(configFailure(e), chdir_, steps_).text());
    // The diagnostic is the same fixed phrase for both codes, with no directory, path or command
    // in it, unlike the text shown to the user.
    EXPECT_EQ(analytics::SafeDiagnosticOf(out), "project configuration could not be used");
  }
}

TEST_F(ConfigSentenceTest, ErrorCarriesTheSafeDiagnostic) {
  // Neither x nor y has a sentence of its own, so this takes the general one.
  base::Error out =
      actionableLocalConfigError(configFailure({.Stage = "x", .Code = "y"}), chdir_, steps_);
  EXPECT_EQ(out.text().rfind("the project configuration could not be used;", 0), 0u);
  EXPECT_EQ(analytics::SafeDiagnosticOf(out), "project configuration could not be used");
}

// Walks config_not_found through its outcomes in turn: one nested root, a root that needs quoting,
// several roots, and then none or a failed search. The fields keep their values from step to step,
// so the order of the assignments matters.
TEST_F(ConfigSentenceTest, NestedProjects) {
  nested_ = {"/work/app/mobile"};
  EXPECT_EQ(sentence({.Stage = "read", .Code = "config_not_found"}),
            "no .tamso/config.yaml applies to the current directory, but a nested Tamso project "
            "exists; run \"tamso -C /work/app/mobile config path\" to select it");

  // Go's quoting would write a backslash before the root's double quotes,
  // which a pasted command would keep: the line goes in backquotes.
  nested_ = {"/work/app/my \"app\""};
  // The blank and the double quotes in the path are kept together by single quotes for the shell,
  // inside the backquotes that mark the command.
  EXPECT_EQ(sentence({.Stage = "read", .Code = "config_not_found"}),
            "no .tamso/config.yaml applies to the current directory, but a nested Tamso project "
            "exists; run `tamso -C '/work/app/my \"app\"' config path` to select it");

  // With more than one root the sentence can't pick for the user, so it lists a command per root,
  // joined by "or" and without quote marks around them.
  nested_ = {"/work/app/android", "/work/app/ios"};
  EXPECT_EQ(sentence({.Stage = "read", .Code = "config_not_found"}),
            "no .tamso/config.yaml applies to the current directory; select one nested Tamso "
            "project with tamso -C /work/app/android config path or tamso -C /work/app/ios config "
            "path");

  // The nested line never repeats the -C of the invocation.
  chdir_ = "/work/app";
  nested_ = {"/work/app/mobile"};
  // Only the start of the command is checked: the nested root follows tamso directly, although
  // chdir_ is set to /work/app.
  EXPECT_NE(sentence({.Code = "config_not_found"}).find("run \"tamso -C /work/app/mobile config"),
            std::string::npos);

  // Here the commands act on the invocation's own directory, so both repeat its -C. Two different
  // causes below must lead to this one sentence.
  std::string plain =
      "no .tamso/config.yaml applies to the current directory; run `tamso -C /work/app config "
      "pull` to restore an existing Tamso project, or run `tamso -C /work/app init -y` to create "
      "one";
  nested_.clear();
  EXPECT_EQ(sentence({.Code = "config_not_found"}), plain);
  // nested_ is filled as well, to show that the failure decides. A search that fails counts as
  // finding nothing, and the user still gets a usable sentence instead of the search error.
  nested_error_ = true;
  nested_ = {"/work/app/mobile"};
  EXPECT_EQ(sentence({.Code = "config_not_found"}), plain);
}

// The directory must be quoted in every command of a sentence, not just the first, or a pasted
// command would be split at the blank.
TEST_F(ConfigSentenceTest, ChdirWithABlankQuotesTheDirectoryInEveryLine) {
  chdir_ = "/tmp/my project";
  // This sentence uses double quotes around its commands, with the single-quoted directory inside
  // them.
  EXPECT_EQ(sentence({.Stage = "somewhere", .Code = "something"}),
            "the project configuration could not be used; run \"tamso -C '/tmp/my project' "
            "config path\" to locate and back it up, then run \"tamso -C '/tmp/my project' init "
            "--force -y\" and \"tamso -C '/tmp/my project' config validate\"");
  // The same directory in a sentence that uses backquotes. No path or line is set, so "field" is
  // followed directly by the semicolon.
  EXPECT_EQ(sentence({.Stage = "contract", .Code = "missing_field"}),
            ".tamso/config.yaml is missing a required field; run `tamso -C '/tmp/my project' "
            "config path` to locate it, add that field, then run `tamso -C '/tmp/my project' "
            "config validate`; to replace the file, back it up and run `tamso -C '/tmp/my "
            "project' init --force -y`");
}

// These helpers take only the error, so no fixture is needed.
TEST(ConfigErrorPathSegments, LastAndTrailing) {
  EXPECT_EQ(lastConfigErrorPathSegment({.Path = {"a", "b"}}), "b");
  // An empty path is valid input and yields an empty segment; the helper must not read a last
  // element that isn't there.
  EXPECT_EQ(lastConfigErrorPathSegment({}), "");
  // Segments are taken from the end: ios is the platform, staging the profile, and build is
  // ignored.
  auto pp = trailingConfigErrorPathSegments({.Path = {"build", "staging", "ios"}});
  EXPECT_EQ(pp.profile, "staging");
  EXPECT_EQ(pp.platform, "ios");
  // With no segments both parts are empty. A path of one segment, as in the {"ios"} row of the
  // code table, fills only the platform.
  pp = trailingConfigErrorPathSegments({});
  EXPECT_EQ(pp.profile, "");
  EXPECT_EQ(pp.platform, "");
}

}  // namespace
}  // namespace tamso::cmd
