/*
 * Checks how a start request's app, build and launch settings are resolved to concrete values, and
 * which exact message each failure gives. The tests fill the public maps of an in-memory resolver,
 * pass it to the function under test and compare the outcome. In the tables with a want_error
 * column, an empty one means the call must succeed. Each lookup raises a shared counter, which
 * lets a test prove that none took place. Inherited ids come from the process environment, so that
 * test saves the variable first and puts it back at the end.
 */
#include "device/start_artifact.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "launcharguments/launcharguments.h"
#include "launchvars/launchvars.h"

namespace tamso::device {
namespace {

using base::Background;

// An in-memory service: build versions, latest builds and apps by id.
class FakeResolver : public ArtifactResolver, public PlatformResolver, public LaunchVarResolver {
 public:
  std::map<std::string, api::BuildVersionDetail> details;
  // An app without builds can be given as nullopt or left out of the map; both produce a
  // successful, empty result. A missing detail or app is an error instead.
  std::map<std::string, std::optional<api::BuildVersion>> latest;
  std::map<std::string, api::App> apps;
  std::vector<api::OrgLaunchVariable> vars;
  // Mutable because the overrides that count are const. Failed lookups are counted too.
  mutable int requests = 0;

  base::Result<api::BuildVersionDetail> GetBuildVersionDownloadURL(
      const base::Context&, std::string_view id) const override {
    ++requests;
    auto it = details.find(std::string(id));
    // This text comes back as the end of the expected message "failed to resolve build version
    // bv-x: not found".
    if (it == details.end()) return base::Error("not found");
    return it->second;
  }
  base::Result<std::optional<api::BuildVersion>> GetLatestBuildVersion(
      const base::Context&, std::string_view app_id) const override {
    ++requests;
    auto it = latest.find(std::string(app_id));
    if (it == latest.end()) return std::optional<api::BuildVersion>();
    return it->second;
  }
  base::Result<api::App> GetApp(const base::Context&, std::string_view id) const override {
    ++requests;
    auto it = apps.find(std::string(id));
    if (it == apps.end()) return base::Error("no app");
    return it->second;
  }
  base::Result<api::OrgLaunchVariablesResponse> ListOrgLaunchVariables(
      const base::Context&) const override {
    ++requests;
    api::OrgLaunchVariablesResponse r;
    r.result = vars;
    return r;
  }
};

// An empty app means the detail names none, so the caller's app is kept: bv-latest has no app and
// the result still says app-1.
api::BuildVersionDetail Detail(std::string url, std::string app = "", std::string pkg = "") {
  api::BuildVersionDetail d;
  d.download_url = std::move(url);
  d.app_id = std::move(app);
  d.package_name = std::move(pkg);
  return d;
}

TEST(StartArtifact, Resolution) {
  FakeResolver r;
  r.details["bv-1"] = Detail(" https://dl/app.apk ", "app-other", "com.example");
  r.details["bv-empty"] = Detail("  ");
  r.details["bv-latest"] = Detail("https://dl/latest.ipa", "", "com.latest");
  api::BuildVersion v;
  // The padding must be trimmed before the id is used, since details holds the key bv-latest
  // without spaces.
  v.id = " bv-latest ";
  r.latest["app-1"] = v;
  r.latest["app-none"] = std::nullopt;

  struct Case {
    StartArtifactOptions in;
    ResolvedStartArtifact want;
    std::string want_error;
  };
  // A given URL wins, and bv-9 is never looked up. Otherwise the build's detail supplies the URL
  // and its app replaces the caller's (app-1 becomes app-other), but a package name from the
  // caller stays: com.keep beats com.example. An app alone leads to its latest build and then to
  // that build's detail. With nothing given, the result is empty and not an error.
  const std::vector<Case> cases = {
      {{"", "bv-9", " https://given ", ""}, {"", "bv-9", "https://given", ""}, ""},
      {{"app-1", "bv-1", "", "com.keep"},
       {"app-other", "bv-1", "https://dl/app.apk", "com.keep"},
       ""},
      {{"app-1", "bv-1", "", ""}, {"app-other", "bv-1", "https://dl/app.apk", "com.example"}, ""},
      {{"app-1", "", "", ""}, {"app-1", "bv-latest", "https://dl/latest.ipa", "com.latest"}, ""},
      {{"", "", "", ""}, {}, ""},
      {{"", "bv-empty", "", ""}, {}, "build version bv-empty has no download URL"},
      {{"", "bv-x", "", ""}, {}, "failed to resolve build version bv-x: not found"},
      {{"app-none", "", "", ""}, {}, "no builds found for app app-none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.AppID + "|" + c.in.BuildVersionID + "|" + c.in.AppURL);
    auto got = ResolveStartArtifact(Background(), r, c.in);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().text(), c.want_error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
  // The table above has raised the counter, so it is reset first. Both app-1 and bv-1 could be
  // resolved here, yet the URL makes any request needless.
  r.requests = 0;
  ASSERT_TRUE(ResolveStartArtifact(Background(), r, {"app-1", "bv-1", "https://u", ""}).ok());
  EXPECT_EQ(r.requests, 0);
}

TEST(StartArtifact, InferPlatform) {
  FakeResolver r;
  api::App ios;
  // Mixed case and a trailing space, so the platform has to be normalised before it equals "ios".
  ios.platform = "iOS ";
  api::App web;
  web.platform = "web";
  r.apps["app-ios"] = ios;
  r.apps["app-web"] = web;
  // A .zip says nothing about the platform, so for bv-1 the answer has to come from the app named
  // in its detail.
  r.details["bv-1"] = Detail("https://dl/file.zip", "app-ios");
  struct Case {
    StartArtifactOptions in;
    std::string want;
  };
  // The file extension is read without regard to case and without the query or fragment:
  // App.APK?sig=1 gives android, My.app#frag gives ios. An unknown extension or a platform such as
  // web yields an empty string, not an error.
  const std::vector<Case> cases = {
      {{"", "", "https://x/App.APK?sig=1", ""}, "android"},
      {{"", "", "https://x/a.aab", ""}, "android"},
      {{"", "", "https://x/My.app#frag", ""}, "ios"},
      {{"", "", "https://x/a.zip", ""}, ""},
      {{"app-web", "bv-1", "", ""}, "ios"},  // the detail's app wins
      {{"app-ios", "", "", ""}, "ios"},
      {{"app-web", "", "", ""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.AppURL + c.in.AppID);
    auto got = InferPlatform(Background(), r, c.in);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
  // An app that cannot be fetched is an error, unlike one whose platform is merely not recognised.
  auto bad = InferPlatform(Background(), r, {"app-x", "", "", ""});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "failed to resolve app app-x for platform inference: no app");
}

// has_value has three states. Left unset it does not block a selection; only an explicit false
// does.
api::OrgLaunchVariable Var(std::string id, std::string key, std::string kind = "key_value",
                           std::optional<bool> has_value = std::nullopt) {
  api::OrgLaunchVariable v;
  v.id = std::move(id);
  v.key = std::move(key);
  v.kind = std::move(kind);
  v.has_value = has_value;
  return v;
}

TEST(LaunchConfiguration, ResolveLaunchVar) {
  FakeResolver r;
  // The first two keys differ only in case, which sets up both the exact match and the ambiguous
  // one.
  r.vars = {Var("id-1", "Api_Host"), Var("id-2", "API_HOST"), Var("id-3", "Token")};
  struct Case {
    std::string in;
    std::string want_id;
    std::string want_error;
  };
  // An exact key beats a match that ignores case: API_HOST finds id-2 although Api_Host is equal
  // but for case. api_host equals neither exactly and fits both, so it is refused, while token
  // fits only Token. The id is matched after trimming, but the not-found message quotes the input
  // as typed, with its trailing space.
  const std::vector<Case> cases = {
      {"  id-3 ", "id-3", ""},
      {"API_HOST", "id-2", ""},
      {"token", "id-3", ""},
      {"api_host", "", "multiple launch variables match \"api_host\"; use the UUID instead"},
      {"missing ", "", "launch variable \"missing \" not found"},
      {"  ", "", "launch variable key or ID cannot be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = ResolveLaunchVar(Background(), r, c.in);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().text(), c.want_error);
    } else {
      ASSERT_TRUE(got.ok()) << got.error().text();
      EXPECT_EQ(got->id, c.want_id);
    }
  }
}

TEST(LaunchConfiguration, Selection) {
  FakeResolver r;
  r.vars = {Var("env-1", "HOST"), Var("env-2", "EMPTY", "key_value", false),
            Var("args-1", "Flags", "ios_arguments"),
            Var("args-2", "NoArgs", "ios_arguments", false), Var("odd-1", "Odd", "weird")};
  struct Case {
    // Three separate inputs, since each accepts different kinds and puts its own prefix on an
    // error.
    std::vector<std::string> inherited, vars, sets;
    std::vector<std::string> want;
    std::string want_error;
  };
  // In the second case HOST appears twice and is also inherited as env-1, yet env-1 comes out
  // once, followed by args-1 from the argument sets. An argument set passed as a variable, or the
  // reverse, is refused with the option to use instead. Inherited ids may be of either kind, but
  // not of an unknown one.
  const std::vector<Case> cases = {
      {{}, {}, {}, {}, ""},
      {{"env-1"}, {"HOST", "HOST"}, {"Flags"}, {"env-1", "args-1"}, ""},
      {{},
       {"Flags"},
       {},
       {},
       "failed to resolve launch variables: launch configuration \"Flags\" is an iOS argument "
       "set; use --launch-arg-set"},
      {{},
       {},
       {"HOST"},
       {},
       "failed to resolve iOS argument sets: launch configuration \"HOST\" is an environment "
       "variable; use --launch-var"},
      {{"odd-1"},
       {},
       {},
       {},
       "failed to resolve inherited launch configurations: launch configuration \"Odd\" has "
       "unsupported kind \"weird\""},
      {{},
       {"EMPTY"},
       {},
       {},
       "failed to resolve launch variables: launch variable \"EMPTY\" has no stored value"},
      {{},
       {},
       {"NoArgs"},
       {},
       "failed to resolve iOS argument sets: iOS argument set \"NoArgs\" has no stored arguments"},
  };
  for (const auto& c : cases) {
    auto got = ResolveLaunchConfigurationSelection(Background(), r, c.inherited, c.vars, c.sets);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().text(), c.want_error);
    } else {
      ASSERT_TRUE(got.ok()) << got.error().text();
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(LaunchConfiguration, InheritedIDs) {
  const char* name = "TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS";
  const char* old = getenv(name);
  // Copied at once, because the later setenv calls may invalidate the pointer that getenv
  // returned.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  const std::string a = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
  std::string many;
  // Builds 51 copies of one id, one above the limit. They are duplicates as well, so the expected
  // message also fixes that the count is checked before duplicates.
  for (int i = 0; i < 51; ++i)
    many += (i ? "," : "") + a;
  struct Case {
    std::string value;
    std::vector<std::string> want;
    std::string want_error;
  };
  // Braces, a urn:uuid: prefix, missing hyphens and upper case all reduce to the lower-case
  // hyphenated form. Duplicates are found after that step, so an id and its upper-case copy clash.
  // A trailing comma leaves an empty last entry, which is invalid and not skipped.
  const std::vector<Case> cases = {
      {"  ", {}, ""},
      {" {6F9619FF-8B86-D011-B42D-00C04FC964FF} , urn:uuid:00000000-0000-0000-0000-000000000001",
       {a, "00000000-0000-0000-0000-000000000001"},
       ""},
      {"6f9619ff8b86d011b42d00c04fc964fe", {"6f9619ff-8b86-d011-b42d-00c04fc964fe"}, ""},
      {many, {}, "TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS contains more than 50 launch configurations"},
      {a + ",",
       {},
       "TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS contains an invalid launch-configuration ID"},
      {a + ",6F9619FF-8B86-D011-B42D-00C04FC964FF",
       {},
       "TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS contains duplicate launch-configuration IDs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    setenv(name, c.value.c_str(), 1);
    auto got = launchvars::LoadInheritedIDs(false);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().text(), c.want_error);
    } else {
      ASSERT_TRUE(got.ok()) << got.error().text();
      EXPECT_EQ(*got, c.want);
    }
  }
  // With true, the variable is ignored altogether: unparsable text gives an empty list and no
  // error.
  setenv(name, "garbage", 1);
  EXPECT_TRUE(launchvars::LoadInheritedIDs(true).ok());
  EXPECT_TRUE(launchvars::LoadInheritedIDs(true)->empty());
  // Looks only at whether something is set, not at whether it parses: "garbage" counts as
  // inherited.
  EXPECT_TRUE(launchvars::HasInherited(false));
  EXPECT_FALSE(launchvars::HasInherited(true));
  unsetenv(name);
  EXPECT_FALSE(launchvars::HasInherited(false));
  // If the variable was not set at the start, the unsetenv above has already restored that state.
  if (saved) setenv(name, saved->c_str(), 1);
}

TEST(LaunchArguments, Validate) {
  // A token of one space is not empty and is accepted.
  EXPECT_TRUE(launcharguments::Validate({"-a", " ", "x"}).ok());
  auto empty = launcharguments::Validate({"-a", "", ""});
  ASSERT_FALSE(empty.ok());
  // Tokens are numbered from 1 and the first bad one is reported: 2 here, although token 3 is
  // empty too.
  EXPECT_EQ(empty.error().text(), "iOS launch argument token 2 cannot be empty");
  // The explicit length keeps the NUL inside the string; built from the bare literal, it would end
  // after "c".
  auto nul = launcharguments::Validate({"a", "b", std::string("c\0d", 3)});
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().text(), "iOS launch argument token 3 cannot contain NUL bytes");
}

}  // namespace
}  // namespace tamso::device
