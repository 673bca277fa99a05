// The hub's upload-build wizard on a real terminal against the stand-in
// service: an .apk, and a .zip holding one, reach storage byte for byte and
// become build versions, an .ipa is refused before anything is sent, and a
// refused upload shows the service's error.
#include <zip.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "base/encoding.h"
#include "hub_journey.h"
#include "support/fake_builds.h"
#include "support/fake_storage.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using namespace std::chrono_literals;

constexpr char kUploadProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kUploadSession[] = "/api/v1/apps/{id}/builds/upload-session";

// Writes a zip archive at path holding one entry; returns the archive's bytes.
std::string UploadWizardZip(const std::string& path, const std::string& entry,
                            const std::string& content) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (z == nullptr) {
    ADD_FAILURE() << "zip_open " << err;
    return "";
  }
  zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
  if (zip_file_add(z, entry.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) ADD_FAILURE() << "zip_file_add";
  if (zip_close(z) != 0) ADD_FAILURE() << "zip_close";
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class HubUploadBuildTest : public TamsoTest {
 protected:
  HubUploadBuildTest() : org_(ServeSampleOrganisation(svc_)), builds_(svc_) {
    int code = 0;
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
    app_ = builds_.AddApp("Shop", "android");
  }

  // The hub on the builds of the app, then the wizard's file step.
  std::unique_ptr<TmuxHub> OpenWizard() {
    auto hub = std::make_unique<TmuxHub>(
        svc_, std::map<std::string, std::string>{{"TAMSO_API_KEY", org_.api_key}}, project_.root());
    if (!hub->started()) return nullptr;
    if (!hub->WaitForPane("QUICK ACTIONS")) return nullptr;
    hub->Keys("2");
    if (!hub->WaitForPane("TAMSO  Manage apps") || !hub->WaitForPane("Apps 1")) return nullptr;
    hub->Keys("Enter");
    if (!hub->WaitForPane("Build Versions 0")) return nullptr;
    hub->Keys("u");
    if (!hub->WaitForPane("Upload build → Shop") || !hub->WaitForPane("Build file path:")) {
      return nullptr;
    }
    return hub;
  }

  // Types the path and the version and confirms the review.
  ::testing::AssertionResult Upload(const TmuxHub& hub, const std::string& path,
                                    const std::string& version) {
    hub.Keys("-l " + ShellQuote(path));
    hub.Keys("Enter");
    if (auto shown = hub.WaitForPane("Version string: \\(optional\\)"); !shown) return shown;
    if (!version.empty()) hub.Keys("-l " + ShellQuote(version));
    hub.Keys("Enter");
    if (auto shown = hub.WaitForPane("Review:"); !shown) return shown;
    hub.Keys("y");
    return ::testing::AssertionSuccess();
  }

  SampleOrganisation org_;
  FakeBuilds builds_;
  TempWorktree project_{kUploadProject};
  TempDir files_;
  std::string app_;
  bool have_tmux_ = false;
};

TEST_F(HubUploadBuildTest, ApksReachStorageUnchangedAndBecomeBuildVersions) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // An .apk is a zip archive: a local file header, then bytes of every value.
  std::string bytes = std::string("PK\x03\x04", 4);
  for (int i = 0; i < 300000; ++i)
    bytes += static_cast<char>((i * 131 + i / 7) % 256);
  std::string apk = files_.Write("release/app.apk", bytes);
  // And a .zip that holds an .apk goes up as the .zip.
  std::string zipped = UploadWizardZip(files_.Path("release/bundle.zip"), "app-release.apk", bytes);

  auto hub = OpenWizard();
  ASSERT_TRUE(hub);
  ASSERT_TRUE(Upload(*hub, apk, "1.4.2"));
  ASSERT_TRUE(hub->WaitForPane("✓ Build uploaded successfully"));
  auto versions = builds_.Versions(app_);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].version, "1.4.2");
  EXPECT_TRUE(hub->WaitForPane("ID: " + versions[0].id));
  auto stored = svc_.storage().Object(versions[0].storage_key);
  ASSERT_TRUE(stored);
  EXPECT_EQ(base::Sha256Hex(*stored), base::Sha256Hex(bytes)) << "storage holds the file's bytes";
  auto session = svc_.Requests("POST", kUploadSession).at(0);
  EXPECT_EQ(session.Param("id"), app_);
  EXPECT_EQ(session.Json().value("file_name", ""), "app.apk");

  // Upload another build: a fresh wizard for the same app.
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("Build file path:"));
  ASSERT_TRUE(Upload(*hub, files_.Path("release/bundle.zip"), "1.5.0"));
  versions = {};
  ASSERT_TRUE(WaitFor([&] { return (versions = builds_.Versions(app_)).size() == 2; },
                      "the second build version"));
  EXPECT_EQ(versions[0].version, "1.5.0");
  ASSERT_TRUE(hub->WaitForPane("ID: " + versions[0].id));
  stored = svc_.storage().Object(versions[0].storage_key);
  ASSERT_TRUE(stored);
  EXPECT_EQ(base::Sha256Hex(*stored), base::Sha256Hex(zipped));
  EXPECT_EQ(svc_.Requests("POST", kUploadSession).at(1).Json().value("file_name", ""),
            "bundle.zip");

  // Back to builds shows both versions.
  hub->Keys("j");
  ASSERT_TRUE(hub->WaitForPane("▸ Back to builds"));
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("Build Versions 2"));
  EXPECT_TRUE(hub->WaitForPane("1\\.5\\.0"));
  EXPECT_TRUE(hub->WaitForPane("1\\.4\\.2"));
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

TEST_F(HubUploadBuildTest, AnIpaIsRefusedWithNothingSent) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  std::string ipa = files_.Write("App.ipa", "not a simulator build");
  auto hub = OpenWizard();
  ASSERT_TRUE(hub);
  ASSERT_TRUE(Upload(*hub, ipa, ""));
  ASSERT_TRUE(
      hub->WaitForPane("upload failed: IPA files are not supported\\. Please upload a "
                       "simulator-built \\.app bundle"));
  EXPECT_TRUE(hub->WaitForPane("Version:  \\(auto-generated\\)"))
      << "the review stays with its values";
  EXPECT_TRUE(svc_.Requests("POST", kUploadSession).empty());
  EXPECT_TRUE(svc_.storage().Keys().empty());
  EXPECT_TRUE(builds_.Versions(app_).empty());
  // esc leaves to the app's builds.
  hub->Keys("Escape");
  ASSERT_TRUE(hub->WaitForPane("Build Versions 0"));
  EXPECT_TRUE(hub->WaitForPane("No builds found"));
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

TEST_F(HubUploadBuildTest, ARefusedUploadShowsTheServicesError) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  svc_.On("POST", kUploadSession, [](const RecordedRequest&) {
    return Reply::Error(403, "Build quota exceeded", "upgrade the plan to upload more builds");
  });
  std::string apk = files_.Write("app.apk", std::string("PK\x03\x04", 4) + "payload");
  auto hub = OpenWizard();
  ASSERT_TRUE(hub);
  ASSERT_TRUE(Upload(*hub, apk, "2.0"));
  ASSERT_TRUE(hub->WaitForPane("upload failed: Build quota exceeded"));
  EXPECT_TRUE(hub->WaitForPane("Version:  2\\.0"));
  EXPECT_TRUE(svc_.storage().Keys().empty());
  EXPECT_TRUE(builds_.Versions(app_).empty());
  // y tries again, and the same refusal comes back.
  size_t tried = svc_.Requests("POST", kUploadSession).size();
  hub->Keys("y");
  ASSERT_TRUE(svc_.WaitForCount("POST", kUploadSession, tried + 1, 30s));
  EXPECT_TRUE(hub->WaitForPane("upload failed: Build quota exceeded"));
  hub->Keys("q");
  ASSERT_TRUE(hub->WaitForPane("Review:")) << "q is no quit key in the wizard";
  hub->Keys("Escape");
  ASSERT_TRUE(hub->WaitForPane("Build Versions 0"));
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

}  // namespace
}  // namespace tamso::harness
