/*
 * Tests how a project directory is matched to a provider and turned into a configuration. Each
 * test writes a small project into a temporary directory, then follows the path from detection to
 * project information, default configuration and, for the supported kinds, a dev server object.
 * The expected indicators show exactly which files led to a match and in what order they are
 * reported. AutoSetup joins these steps, and its tests show where an explicitly named provider
 * skips detection. No dev server is started here, and the providers without one return a fixed
 * error text.
 */
#include "hotreload/providers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hotreload/expo_server.h"
#include "hotreload/metro_server.h"
#include "support/temp_dirs.h"

namespace tamso::hotreload {
namespace {

using harness::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Reduces the matches to their names but keeps their order, so a test can check the ranking along
// with the members.
std::vector<std::string> Names(const std::vector<ProviderDetection>& all) {
  std::vector<std::string> out;
  for (const auto& d : all)
    out.push_back(d.Provider->Name());
  return out;
}

TEST(ProvidersTest, DefaultRegistryHoldsTheFiveKindsInOrder) {
  const std::vector<std::tuple<std::string, std::string, bool>> want = {
      {"android", "Android", false},
      {"react-native", "React Native", true},
      {"expo", "Expo", true},
      {"flutter", "Flutter", false},
      {"swift", "Swift/iOS", false}};
  for (const auto& [name, display, supported] : want) {
    auto p = DefaultRegistry().GetProvider(name);
    ASSERT_TRUE(p.ok()) << name;
    EXPECT_EQ((*p)->DisplayName(), display);
    EXPECT_EQ((*p)->IsSupported(), supported);
  }
  // Lookup uses the exact internal name. "Expo" is the display name, and the capital letter alone
  // makes it unknown.
  auto missing = DefaultRegistry().GetProvider("Expo");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "unknown provider: Expo");
  // A registry made by NewRegistry starts without providers, so detection fails whatever the
  // directory holds.
  auto empty = NewRegistry();
  EXPECT_EQ(empty->DetectProvider("/").error().text(), "no compatible hot reload provider found");
}

TEST(ProvidersTest, ExpoNeedsTheDependencyAndAMarker) {
  TempDir dir;
  dir.Write("package.json", R"({"dependencies":{"expo":"~50.0.0","react-native":"0.73"}})");
  auto expo = NewExpoProvider();
  EXPECT_FALSE(*expo->Detect(dir.path())) << "the dependency alone is no match";
  EXPECT_EQ(DefaultRegistry().DetectProvider(dir.path()).error().text(),
            "no compatible hot reload provider found");
  dir.Write("app.json", R"({"expo":{"name":"Demo","slug":"demo"}})");
  auto d = *expo->Detect(dir.path());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Confidence, 0.9);
  EXPECT_EQ(d->Platform, "cross-platform");
  EXPECT_THAT(d->Indicators, ElementsAre("expo in package.json", "app.json"));
  // React Native is listed in package.json too, but the expo dependency rules out the bare
  // provider, so one project does not match both.
  EXPECT_FALSE(*NewReactNativeProvider()->Detect(dir.path())) << "expo is present";

  TempDir broken;
  // The JSON stops in the middle and cannot be parsed, yet the dependency is still found.
  // Detection must therefore not depend on a valid package.json.
  broken.Write("package.json", R"({"dependencies": {"expo": "1", )");
  broken.Write("eas.json", "{}");
  broken.Mkdir(".expo");
  auto b = *expo->Detect(broken.path());
  ASSERT_TRUE(b);
  EXPECT_THAT(b->Indicators, ElementsAre("expo in package.json", "eas.json", ".expo/"));
}

// The dependency is written "React-Native" and sits under devDependencies, and it still counts.
// One directory can match several providers, because the native folders are matched on their own.
TEST(ProvidersTest, BareReactNativeAlsoMatchesSwiftAndAndroid) {
  TempDir dir;
  dir.Write("package.json", R"({"name":"bare","devDependencies":{"React-Native":"0.73"}})");
  dir.Write("metro.config.js", "");
  dir.Write("android/build.gradle", "");
  dir.Mkdir("ios/Bare.xcodeproj");
  auto all = DefaultRegistry().DetectAllProviders(dir.path());
  // The result is ranked and does not follow the registry's order, where android comes first.
  // DetectProvider below returns the front entry of this ranking.
  EXPECT_THAT(Names(all), ElementsAre("react-native", "swift", "android"));
  EXPECT_THAT(all[0].Detection.Indicators,
              ElementsAre("react-native in package.json (without expo)", "metro.config.js",
                          "android/", "ios/"));
  EXPECT_THAT(all[1].Detection.Indicators, ElementsAre("ios/Bare.xcodeproj"));
  EXPECT_THAT(all[2].Detection.Indicators, ElementsAre("android/build.gradle"));
  auto best = DefaultRegistry().DetectProvider(dir.path());
  ASSERT_TRUE(best.ok());
  EXPECT_EQ(best->Provider->Name(), "react-native");
  auto info = best->Provider->GetProjectInfo(dir.path());
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->Name, "bare");
  ASSERT_TRUE(info->ReactNative);
  EXPECT_EQ(info->ReactNative->Name, "bare");
}

TEST(ProvidersTest, FlutterBeforeSwiftWithItsCounts) {
  TempDir dir;
  dir.Write("pubspec.yaml", "name: my_app\ndependencies:\n  flutter:\n    sdk: flutter\n");
  dir.Write("lib/main.dart", "");
  dir.Mkdir("android");
  dir.Mkdir("ios/Runner.xcodeproj");
  auto all = DefaultRegistry().DetectAllProviders(dir.path());
  // The android folder is empty, which is enough for a Flutter indicator but not for the Android
  // provider, so that one is missing from the list.
  ASSERT_THAT(Names(all), ElementsAre("flutter", "swift"));
  EXPECT_EQ(all[0].Detection.Confidence, 0.75);
  EXPECT_EQ(all[0].Detection.Platform, "cross-platform");
  EXPECT_THAT(all[0].Detection.Indicators, ElementsAre("pubspec.yaml (sdk: flutter)",
                                                       "lib/ (1 .dart files)", "android/", "ios/"));
  EXPECT_THAT(all[1].Detection.Indicators, ElementsAre("ios/Runner.xcodeproj"));
  auto info = *NewFlutterProvider()->GetProjectInfo(dir.path());
  EXPECT_EQ(info.Name, "my_app");
  EXPECT_EQ(info.Platform, "cross-platform");
  // Port 0 fits a provider that runs no dev server.
  EXPECT_EQ(NewFlutterProvider()->GetDefaultConfig(info).Port, 0);
  auto swift = *NewSwiftProvider()->GetProjectInfo(dir.path());
  // The name and the scheme both come from the project's file name without its extension, found
  // one level down in ios/.
  EXPECT_EQ(swift.Name, "Runner");
  ASSERT_TRUE(swift.Swift);
  EXPECT_EQ(swift.Swift->Scheme, "Runner");
  EXPECT_EQ(swift.Swift->ProjectPath, dir.Path("ios/Runner.xcodeproj"));
}

TEST(ProvidersTest, SwiftAndAndroidDetectionAndInfo) {
  TempDir dir;
  dir.Mkdir("B.xcworkspace");
  dir.Mkdir("A.xcodeproj");
  dir.Write("main.swift", "");
  dir.Write("Package.swift", "");
  auto d = *NewSwiftProvider()->Detect(dir.path());
  ASSERT_TRUE(d);
  // The workspace was created first but is reported second, so the order does not depend on when
  // the entries were made.
  EXPECT_THAT(d->Indicators,
              ElementsAre("A.xcodeproj", "B.xcworkspace", "Swift files found", "Package.swift"));
  auto cfg = NewSwiftProvider()->GetDefaultConfig(*NewSwiftProvider()->GetProjectInfo(dir.path()));
  EXPECT_EQ(cfg.InjectionPath, "/Applications/InjectionIII.app");
  // With both a project and a workspace present, the project's path is the one used.
  EXPECT_EQ(cfg.ProjectPath, dir.Path("A.xcodeproj"));

  TempDir plain;
  // Project information succeeds even without an Xcode project. The scheme then equals the
  // fallback name and the path stays empty.
  auto none = *NewSwiftProvider()->GetProjectInfo(plain.path());
  EXPECT_EQ(none.Swift->Scheme, none.Name);
  EXPECT_EQ(none.Swift->ProjectPath, "");

  TempDir gradle;
  gradle.Write("build.gradle.kts", "");
  gradle.Write("app/build.gradle.kts", "");
  gradle.Write("app/src/main/AndroidManifest.xml", "");
  auto a = *NewAndroidProvider()->Detect(gradle.path());
  ASSERT_TRUE(a);
  // The Kotlin build files count as well, at the root and in app/, and the manifest is reported by
  // its bare file name.
  EXPECT_THAT(a->Indicators,
              ElementsAre("build.gradle.kts", "app/build.gradle.kts", "AndroidManifest.xml"));
  auto info = *NewAndroidProvider()->GetProjectInfo(gradle.path());
  EXPECT_EQ(info.Android->ProjectPath, gradle.path());
  EXPECT_EQ(NewAndroidProvider()->GetDefaultConfig(info).Port, 8081);
}

TEST(ProvidersTest, ExpoProjectInfoAndDefaults) {
  TempDir dir;
  // The scheme is blank and the slug has spaces around it. The default configuration then takes
  // the trimmed slug, "my-app", and turns on the "exp+" prefix.
  dir.Write("app.json", R"({"expo":{"name":"Demo","slug":" my-app ","scheme":"  "}})");
  auto expo = NewExpoProvider();
  auto info = *expo->GetProjectInfo(dir.path());
  EXPECT_EQ(info.Name, "Demo");
  auto cfg = expo->GetDefaultConfig(info);
  EXPECT_EQ(cfg.Port, 8081);
  EXPECT_EQ(cfg.AppScheme, "my-app");
  EXPECT_TRUE(cfg.UseExpPrefix);
  // A scheme with any visible text is used exactly as written, spaces included, and needs no
  // prefix.
  info.Expo->Scheme = " kept ";
  cfg = expo->GetDefaultConfig(info);
  EXPECT_EQ(cfg.AppScheme, " kept ");
  EXPECT_FALSE(cfg.UseExpPrefix);

  TempDir pkg_only;
  // Without app.json the name comes from package.json, and the scheme stays empty because that
  // file gives none.
  pkg_only.Write("package.json", R"({"name":"from-pkg"})");
  auto p = *expo->GetProjectInfo(pkg_only.path());
  EXPECT_EQ(p.Name, "from-pkg");
  EXPECT_EQ(p.Expo->Scheme, "");

  TempDir nothing;
  auto err = expo->GetProjectInfo(nothing.path());
  ASSERT_FALSE(err.ok());
  // With both files missing, the error reports the two failed opens, so neither cause is lost.
  EXPECT_THAT(err.error().text(), StartsWith("no app.json or package.json found: open "));
  EXPECT_THAT(err.error().text(), HasSubstr("(app.json: open "));
  // A package.json that exists but cannot be parsed gives a different error from a missing one.
  // Detection accepts such a file; reading the project information does not.
  nothing.Write("package.json", "{nope");
  EXPECT_THAT(expo->GetProjectInfo(nothing.path()).error().text(),
              StartsWith("failed to parse package.json: "));
}

TEST(ProvidersTest, AutoSetup) {
  TempDir dir;
  dir.Write("package.json", R"({"name":"plain","dependencies":{"lodash":"4"}})");
  auto bad = AutoSetup(base::Background(), {dir.path(), "Expo", ""});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "unknown provider 'Expo': unknown provider: Expo");

  auto rn = AutoSetup(base::Background(), {dir.path(), "react-native", ""});
  ASSERT_TRUE(rn.ok()) << rn.error().text();
  EXPECT_EQ(rn->ProviderName, "react-native");
  EXPECT_EQ(rn->Detection.Confidence, 0.5);
  EXPECT_EQ(rn->Detection.Platform, "unknown");
  EXPECT_EQ(rn->Detection.Provider, "react-native");
  EXPECT_THAT(rn->Detection.Indicators, ElementsAre("explicitly requested"));
  EXPECT_EQ(rn->Config.Port, 8081);

  // The same directory without a provider name goes through detection and fails, because lodash
  // matches nothing.
  auto none = AutoSetup(base::Background(), {dir.path(), "", ""});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(),
            "failed to detect project type: no compatible hot reload provider found");

  TempDir empty;
  // Naming the provider skips detection only. The project information is still read, so a
  // directory without package.json fails at that step.
  auto no_info = AutoSetup(base::Background(), {empty.path(), "react-native", ""});
  ASSERT_FALSE(no_info.ok());
  EXPECT_THAT(no_info.error().text(), StartsWith("failed to get project info: open "));

  // Overwrites the earlier package.json and adds app.json, which gives detection both the
  // dependency and the marker that Expo needs.
  dir.Write("package.json", R"({"dependencies":{"expo":"50"}})");
  dir.Write("app.json", R"({"expo":{"scheme":"demo"}})");
  auto expo = AutoSetup(base::Background(), {dir.path(), "", "ios"});
  ASSERT_TRUE(expo.ok());
  EXPECT_EQ(expo->ProviderName, "expo");
  EXPECT_EQ(expo->Config.AppScheme, "demo");
}

TEST(ProvidersTest, DevServersOfEachKind) {
  config::ProviderConfig cfg;
  cfg.AppScheme = "demo";
  cfg.UseExpPrefix = true;
  // No port is set, so the server takes 8081. Creating it does not start it. The deep link joins
  // the "exp+" prefix, the scheme and the escaped address.
  auto expo = NewExpoProvider()->CreateDevServer(cfg, "/p");
  ASSERT_TRUE(expo.ok());
  EXPECT_EQ((*expo)->GetPort(), 8081);
  EXPECT_EQ((*expo)->GetDeepLinkURL("https://r"),
            "exp+demo://expo-development-client/?url=https%3A%2F%2Fr");
  cfg.Port = 9000;
  auto rn = NewReactNativeProvider()->CreateDevServer(cfg, "/p");
  ASSERT_TRUE(rn.ok());
  EXPECT_EQ((*rn)->GetPort(), 9000);
  EXPECT_EQ((*rn)->Name(), "React Native");
  // The unsupported kinds report their refusal as an ordinary error result, and a port and a
  // scheme in the configuration do not change that.
  EXPECT_EQ(NewAndroidProvider()->CreateDevServer(cfg, "/p").error().text(),
            "Android hot reload is not yet supported. Coming soon!");
  EXPECT_EQ(NewFlutterProvider()->CreateDevServer(cfg, "/p").error().text(),
            "Flutter uses an auto-rebuild dev loop — no dev server needed");
  EXPECT_EQ(NewSwiftProvider()->CreateDevServer(cfg, "/p").error().text(),
            "Swift hot reload is not yet supported. Coming soon!");
}

}  // namespace
}  // namespace tamso::hotreload
