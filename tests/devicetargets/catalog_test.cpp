/*
 * Pins down which model and runtime pairs the device catalogue offers, how platform and preset
 * names are matched, and the wording of each refusal checked here. The tests use either the free
 * functions or a Catalog made by DefaultCatalog or NewCatalog. Small hand-written tables given to
 * NewCatalog bring out rules such as an empty compatibility list or a platform without targets.
 * Error texts are compared in full, so a change of wording in the catalogue must be repeated here.
 */
#include "devicetargets/catalog.h"

#include <gtest/gtest.h>

#include "base/json/codec.h"
#include "base/json/writer.h"

namespace tamso::devicetargets {
namespace {

// Keeps the order of the pairs, so comparing the result with a vector checks order and count as
// well as content, and a mismatch prints readable labels.
std::vector<std::string> Labels(const std::vector<DevicePair>& pairs) {
  std::vector<std::string> out;
  for (const auto& p : pairs)
    out.push_back(FormatPairLabel(p));
  return out;
}

// Pairs are grouped by model, but within a model they need not follow the platform's runtime list:
// iPhone 16 has 18.5 before 26.2, while the list quoted in ValidationMessages has 26.2 first.
// Sorting the labels here would hide a change of order.
TEST(DeviceTargetCatalogTest, BuiltInPairsInCatalogueOrder) {
  auto ios = GetAvailableTargetPairs("ios");
  ASSERT_TRUE(ios.ok());
  EXPECT_EQ(Labels(*ios), (std::vector<std::string>{
                              "iPhone 17 Pro Max · iOS 27.0",
                              "iPhone 17 Pro Max · iOS 26.5",
                              "iPhone 17 Pro Max · iOS 26.2",
                              "iPhone 17 Pro Max · iOS 27-beta-4",
                              "iPhone Air · iOS 27.0",
                              "iPhone Air · iOS 26.5",
                              "iPhone Air · iOS 26.2",
                              "iPhone Air · iOS 27-beta-4",
                              "iPhone 15 · iOS 18.5",
                              "iPhone 15 · iOS 26.2",
                              "iPhone 16 · iOS 27.0",
                              "iPhone 16 · iOS 26.5",
                              "iPhone 16 · iOS 18.5",
                              "iPhone 16 · iOS 26.2",
                              "iPhone 16 · iOS 27-beta-4",
                              "iPad Pro 13-inch (M4) · iOS 18.5",
                              "iPad Pro 13-inch (M4) · iOS 26.2",
                          }));
  auto android = GetAvailableTargetPairs("ANDROID");
  ASSERT_TRUE(android.ok());
  EXPECT_EQ(Labels(*android), (std::vector<std::string>{"Pixel 7 · Android 14"}));

  // The default is not simply the first pair, which is the same model with iOS 27.0.
  EXPECT_EQ(GetDefaultPair("ios")->Model, "iPhone 17 Pro Max");
  EXPECT_EQ(GetDefaultPair("ios")->Runtime, "iOS 26.5");
  EXPECT_EQ(GetDefaultPair("android").value(), (DevicePair{"Pixel 7", "Android 14"}));
}

// Only letter case is folded. A leading blank makes another name, and the error quotes the name as
// the caller wrote it, blank and capitals included.
TEST(DeviceTargetCatalogTest, PlatformLookupLowerCasesButDoesNotTrim) {
  const Catalog catalog = DefaultCatalog();
  EXPECT_TRUE(catalog.GetPlatformTargets("IoS").ok());
  auto padded = catalog.GetPlatformTargets(" ios");
  ASSERT_FALSE(padded.ok());
  EXPECT_EQ(padded.error().text(), "unknown platform \" ios\"; available: ios, android");
  EXPECT_EQ(catalog.GetAvailableTargetPairs("tvOS").error().text(),
            "unknown platform \"tvOS\"; available: ios, android");
}

// Platform names match in any case, model names only exactly: IOS passes, iphone 16 does not.
// iPhone 15 and iOS 27.0 are both in the catalogue but not together, so the refusal lists that
// model's runtimes; iOS 17.0 is unknown to the whole platform, so it lists the platform's.
TEST(DeviceTargetCatalogTest, ValidationMessages) {
  struct Case {
    // An empty error marks a pair that must be accepted.
    std::string platform, model, runtime, error;
  };
  const Case cases[] = {
      {"ios", "iPhone 16", "iOS 18.5", ""},
      {"IOS", "iPhone 16", "iOS 18.5", ""},
      {"ios", "iPhone 15", "iOS 27.0",
       "incompatible ios target \"iPhone 15\" / \"iOS 27.0\"; compatible runtimes for iPhone 15: "
       "[iOS 18.5 iOS 26.2]"},
      {"android", "Pixel 8", "Android 14",
       "unsupported android device model \"Pixel 8\"; available: [Pixel 7]"},
      {"ios", "iPhone 16", "iOS 17.0",
       "unsupported ios runtime \"iOS 17.0\"; available: [iOS 27.0 iOS 26.5 iOS 26.2 iOS 18.5 "
       "iOS 27-beta-4]"},
      {"ios", "iphone 16", "iOS 18.5",
       "unsupported ios device model \"iphone 16\"; available: [iPhone 17 Pro Max iPhone Air "
       "iPhone 15 iPhone 16 iPad Pro 13-inch (M4)]"},
      {"web", "x", "y", "unknown platform \"web\"; available: ios, android"},
  };
  const Catalog catalog = DefaultCatalog();
  for (const Case& c : cases) {
    auto status = catalog.ValidateDevicePair(c.platform, c.model, c.runtime);
    if (c.error.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on an ok status.
      EXPECT_TRUE(status.ok()) << c.model << " " << status.error().text();
    } else {
      ASSERT_FALSE(status.ok()) << c.model;
      EXPECT_EQ(status.error().text(), c.error);
    }
  }
}

TEST(DeviceTargetCatalogTest, Presets) {
  const Catalog catalog = DefaultCatalog();
  // Preset names follow the platform rule: case is folded, blanks are kept.
  auto ios = catalog.ResolvePreset("TAMSO-iOS-iPhone");
  ASSERT_TRUE(ios.ok());
  EXPECT_EQ(ios->Platform, "ios");
  EXPECT_EQ(ios->Model, "iPhone 17 Pro Max");
  EXPECT_EQ(ios->Runtime, "iOS 26.5");

  auto android = catalog.ResolvePreset("tamso-android-phone");
  ASSERT_TRUE(android.ok());
  EXPECT_EQ(android->Model, "Pixel 7");

  auto padded = catalog.ResolvePreset(" tamso-ios-iphone");
  ASSERT_FALSE(padded.ok());
  EXPECT_EQ(padded.error().text(),
            "unknown device preset \" tamso-ios-iphone\"; available: [tamso-android-phone "
            "tamso-ios-iphone]");

  // A service catalogue without the preset's platform.
  const Catalog only_android =
      NewCatalog({{"android", DefaultCatalog().GetPlatformTargets("android").value()}});
  // The preset itself is known; the lookup of its platform in this catalogue fails, and that error
  // is wrapped with the preset's name.
  auto missing = only_android.ResolvePreset("tamso-ios-iphone");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(),
            "preset \"tamso-ios-iphone\" references platform \"ios\": unknown platform \"ios\"; "
            "available: ios, android");
}

TEST(DeviceTargetCatalogTest, ServiceCatalogueRules) {
  PlatformTargets targets;
  targets["IOS"] = PlatformTargetConfig{
      .DefaultPair = {"A", "1"}, .AvailableRuntimes = {"1"}, .AvailableModels = {"A"}};
  // P has an empty list and so gets both runtimes, Q is limited to 14: three pairs instead of
  // four.
  targets["android"] = PlatformTargetConfig{.DefaultPair = {"P", "14"},
                                            .AvailableRuntimes = {"13", "14"},
                                            .AvailableModels = {"P", "Q"},
                                            .CompatibleRuntimes = {{"Q", {"14"}}, {"P", {}}}};
  // The key exists but holds no configuration, which differs from a missing key: that one is an
  // error.
  targets["empty"] = std::nullopt;
  const Catalog catalog = NewCatalog(targets);

  // Upper-case platform names from the service are never matched.
  EXPECT_FALSE(catalog.GetPlatformTargets("ios").ok());
  // The argument is lower-cased before the lookup while the key stays IOS, so even the key's own
  // spelling misses.
  EXPECT_FALSE(catalog.GetPlatformTargets("IOS").ok());

  // No list (or an empty one) pairs a model with every available runtime.
  EXPECT_EQ(Labels(catalog.GetAvailableTargetPairs("android").value()),
            (std::vector<std::string>{"P · 13", "P · 14", "Q · 14"}));
  EXPECT_TRUE(catalog.ValidateDevicePair("android", "P", "13").ok());
  // 13 is an available runtime of the platform, so this refusal can only come from Q's own list.
  EXPECT_FALSE(catalog.ValidateDevicePair("android", "Q", "13").ok());

  // A platform present without targets: none, and no error.
  auto empty = catalog.GetPlatformTargets("empty");
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->has_value());
  EXPECT_TRUE(catalog.GetAvailableTargetPairs("empty")->empty());
  // The default is a blank pair rather than an error, so success alone does not mean there is a
  // usable device.
  EXPECT_EQ(catalog.GetDefaultPair("empty").value(), DevicePair{});
}

TEST(DeviceTargetCatalogTest, CatalogueOwnsItsTable) {
  PlatformTargets targets;
  targets["ios"] = PlatformTargetConfig{.AvailableRuntimes = {"1"}, .AvailableModels = {"A"}};
  const Catalog catalog = NewCatalog(targets);
  // Changes the caller's table after construction; the next step changes a returned value. Neither
  // may show up in the catalogue.
  targets["ios"]->AvailableModels.push_back("B");
  auto copy = catalog.GetPlatformTargets("ios").value();
  copy->AvailableModels.push_back("C");
  EXPECT_EQ(catalog.GetPlatformTargets("ios").value()->AvailableModels,
            (std::vector<std::string>{"A"}));

  auto built_in = DefaultCatalog();
  // Four pairs each for the first two models, then two, five and two: 17.
  EXPECT_EQ(built_in.GetAvailableTargetPairs("ios")->size(), 17u);
}

// The keys are capitalised like the struct's members, with Model first.
TEST(DeviceTargetCatalogTest, PairJsonKeys) {
  auto text = base::json::Encode(DevicePair{"Pixel 7", "Android 14"}, base::json::kCompact);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({"Model":"Pixel 7","Runtime":"Android 14"})");
}

}  // namespace
}  // namespace tamso::devicetargets
