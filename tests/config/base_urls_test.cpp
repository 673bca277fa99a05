#include "config/base_urls.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/loopback_port.h"
#include "platform/net/net.h"
#include "platform/scoped_env.h"
#include "platform/yaml/emitter.h"
#include "support/temp_dirs.h"

namespace tamso::config {
namespace {

using harness::TempDir;
using tamso::testing::LoopbackPort;
using tamso::testing::ScopedEnvVars;

// Runs the test in a directory of its own with none of the address
// variables set.
class BaseURLTest : public ::testing::Test {
 protected:
  BaseURLTest()
      : env_({{"TAMSO_BACKEND_URL", std::nullopt},
              {"TAMSO_APP_URL", std::nullopt},
              {"TAMSO_BACKEND_PORT", std::nullopt},
              {"TAMSO_FRONTEND_PORT", std::nullopt}}) {
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  ~BaseURLTest() override { std::filesystem::current_path(old_cwd_); }

  void Set(const char* name, std::optional<std::string> value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A service checkout at rel whose .env files hold the given lines.
  void Checkout(const std::string& rel, const std::string& backend_env,
                const std::string& frontend_env) {
    dir_.Write(rel + "/dravimel_backend/.env", backend_env);
    dir_.Write(rel + "/frontend/.env", frontend_env);
  }
  void Enter(const std::string& rel) { std::filesystem::current_path(dir_.Mkdir(rel)); }

  ScopedEnvVars env_;
  TempDir dir_;
  std::filesystem::path old_cwd_;
};

TEST_F(BaseURLTest, VariablesWinWithTrailingSlashesRemoved) {
  Set("TAMSO_BACKEND_URL", "http://127.0.0.1:9//");
  Set("TAMSO_APP_URL", "https://app.example.test/");
  for (bool dev : {false, true}) {
    EXPECT_EQ(GetBackendURL(dev), "http://127.0.0.1:9");
    EXPECT_EQ(GetAppURL(dev), "https://app.example.test");
  }
  Set("TAMSO_BACKEND_URL", "///");
  EXPECT_EQ(GetBackendURL(false), "");
}

TEST_F(BaseURLTest, AnUnusableBackendAddressNamesTheVariableAndItsValue) {
  EXPECT_TRUE(CheckBackendURLOverride().ok()) << "unset";
  Set("TAMSO_BACKEND_URL", "");
  EXPECT_TRUE(CheckBackendURLOverride().ok()) << "empty";
  for (const char* good :
       {"http://127.0.0.1:9", "https://api.example.test/", "HTTPS://api.example.test/v1",
        "http://user:pw@host:8000/base", "http://[::1]:8000"}) {
    Set("TAMSO_BACKEND_URL", good);
    EXPECT_TRUE(CheckBackendURLOverride().ok()) << good;
  }
  // The value is named without its user information.
  struct Bad {
    const char* value;
    const char* named;
  };
  for (const Bad& bad : std::vector<Bad>{{"garbage", "garbage"},
                                         {"localhost:8000", "localhost:8000"},
                                         {"ftp://host", "ftp://host"},
                                         {"http://", "http://"},
                                         {"https:///path", "https:///path"},
                                         {"http://:8000", "http://:8000"},
                                         {"http://user@", "http://"},
                                         {"http://user:pw@:8000/x", "http://:8000/x"},
                                         {"user:pw@host:8000", "host:8000"},
                                         {"http://host name", "http://host name"},
                                         {"//host", "//host"}}) {
    Set("TAMSO_BACKEND_URL", bad.value);
    base::Status st = CheckBackendURLOverride();
    ASSERT_FALSE(st.ok()) << bad.value;
    EXPECT_EQ(st.error().text(), std::string("invalid TAMSO_BACKEND_URL \"") + bad.named +
                                     "\": expected an http:// or https:// address with a host");
  }
}

// The web app's address is only shown and opened: it carries no user
// information; the service's keeps it for its requests.
TEST_F(BaseURLTest, TheWebAppsAddressLeavesOutItsUserInformation) {
  Set("TAMSO_BACKEND_URL", "https://deploy:secret@api.example.test/");
  Set("TAMSO_APP_URL", "https://deploy:secret@app.example.test:8443/base/");
  for (bool dev : {false, true}) {
    EXPECT_EQ(GetBackendURL(dev), "https://deploy:secret@api.example.test");
    EXPECT_EQ(GetAppURL(dev), "https://app.example.test:8443/base");
  }
}

TEST_F(BaseURLTest, ProductionAddressesOutsideDevMode) {
  EXPECT_EQ(GetBackendURL(false), kProductionBackendURL);
  EXPECT_EQ(GetAppURL(false), kProductionAppURL);
  for (std::string_view url : {kProductionBackendURL, kProductionAppURL}) {
    EXPECT_TRUE(url.starts_with("https://")) << url;
    EXPECT_FALSE(url.ends_with("/")) << url;
  }
  EXPECT_NE(kProductionBackendURL, kProductionAppURL);
  // An empty variable counts as unset.
  Set("TAMSO_BACKEND_URL", "");
  EXPECT_EQ(GetBackendURL(false), kProductionBackendURL);
}

TEST_F(BaseURLTest, HasURLOverride) {
  struct Case {
    std::optional<std::string> backend, app;
    bool want;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, std::nullopt, false},
                                         {"", "", false},
                                         {"http://b", std::nullopt, true},
                                         {std::nullopt, "http://a", true},
                                         {"", "http://a", true},
                                         {"http://b", "http://a", true}}) {
    Set("TAMSO_BACKEND_URL", c.backend);
    Set("TAMSO_APP_URL", c.app);
    EXPECT_EQ(HasURLOverride(), c.want)
        << c.backend.value_or("<unset>") << " " << c.app.value_or("<unset>");
  }
}

TEST_F(BaseURLTest, PortVariablesAreUsedUnprobedAndUnchecked) {
  Checkout(".", "PORT=8100\n", "PORT=3100\n");
  Set("TAMSO_BACKEND_PORT", "8123");
  Set("TAMSO_FRONTEND_PORT", "not a number");
  EXPECT_EQ(GetBackendPort(), "8123");
  EXPECT_EQ(GetBackendPortWithAutoDetect(), "8123");
  EXPECT_EQ(GetBackendURL(true), "http://localhost:8123");
  EXPECT_EQ(GetFrontendPort(), "not a number");
  EXPECT_EQ(GetFrontendPortWithAutoDetect(), "not a number");
  EXPECT_EQ(GetAppURL(true), "http://localhost:not a number");
}

TEST_F(BaseURLTest, ConfiguredPortsComeFromTheNearestCheckout) {
  EXPECT_EQ(GetBackendPort(), "8000");
  EXPECT_EQ(GetFrontendPort(), "3000");

  Checkout("outer", "PORT=8100\n", "NAME=web\r\nPORT=3100\r\n");
  Enter("outer/src/deep");
  EXPECT_EQ(GetBackendPort(), "8100");
  EXPECT_EQ(GetFrontendPort(), "3100");

  // A nearer checkout wins, even one whose files give nothing.
  dir_.Mkdir("outer/src/dravimel_backend");
  EXPECT_EQ(GetBackendPort(), "8000");
  EXPECT_EQ(GetFrontendPort(), "3000");

  // The marker may be any kind of entry, even a dangling link.
  std::filesystem::remove_all(dir_.Path("outer/src/dravimel_backend"));
  std::filesystem::create_symlink("missing", dir_.Path("outer/src/dravimel_backend"));
  EXPECT_EQ(GetBackendPort(), "8000");
  std::filesystem::remove(dir_.Path("outer/src/dravimel_backend"));
  EXPECT_EQ(GetBackendPort(), "8100");

  // frontend beside the checkout, not inside it.
  Enter("outer/frontend");
  EXPECT_EQ(GetFrontendPort(), "3100");
}

TEST(ReadPortFromEnv, Lines) {
  TempDir dir;
  const std::string long_line(70000, 'x');
  struct Case {
    std::string content;
    std::optional<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {"PORT=8100\n", "8100"},
           {"PORT=8100", "8100"},
           {"HOST=x\nPORT=8100\r\nPORT=9\n", "8100"},
           {"PORT= 81 \n", " 81 "},
           {"PORT=abc\n", "abc"},
           {"PORT=8100\r\r\n", "8100\r"},
           {"PORT = 8100\n", std::nullopt},
           {"PORT =8100\n", std::nullopt},
           {"export PORT=8100\n", std::nullopt},
           {" PORT=8100\n", std::nullopt},
           {"port=8100\n", std::nullopt},
           {"PORT=\nPORT=8100\n", std::nullopt},
           {"PORT=\r\n", std::nullopt},
           {"", std::nullopt},
           {long_line + "\nPORT=8100\n", std::nullopt},
           {"PORT=8100\n" + long_line + "\n", "8100"},
           {std::string(65536, 'x') + "\nPORT=8100\n", "8100"},
       }) {
    std::string path = dir.Write(".env", c.content);
    EXPECT_EQ(readPortFromEnv(path), c.want) << c.content.substr(0, 40);
  }
  EXPECT_EQ(readPortFromEnv(dir.Path("missing/.env")), std::nullopt);
  EXPECT_EQ(readPortFromEnv(dir.path()), std::nullopt);  // a directory
}

TEST_F(BaseURLTest, ListeningConfiguredPortIsUsed) {
  LoopbackPort backend(true), frontend(true);
  ASSERT_TRUE(backend.ok() && frontend.ok());
  Checkout(".", "PORT=" + backend.port() + "\n", "PORT=" + frontend.port() + "\n");
  EXPECT_EQ(GetBackendPortWithAutoDetect(), backend.port());
  EXPECT_EQ(GetBackendURL(true), "http://localhost:" + backend.port());
  EXPECT_EQ(GetFrontendPortWithAutoDetect(), frontend.port());
  EXPECT_EQ(GetAppURL(true), "http://localhost:" + frontend.port());
}

// The probe lists use fixed ports, so these cases run only while none of
// them is taken, one after the other in a single test.
TEST_F(BaseURLTest, ProbeListsOnFixedPorts) {
  for (const char* port : {"8000", "8001", "8080", "3000", "8002", "3001"}) {
    if (platform::net::ProbeTCP("localhost", port, std::chrono::milliseconds(100))) {
      GTEST_SKIP() << "port " << port << " is in use on this machine";
    }
  }

  // Nothing listening: the defaults.
  EXPECT_EQ(GetBackendURL(true), "http://localhost:8000");
  EXPECT_EQ(GetAppURL(true), "http://localhost:3000");

  {
    LoopbackPort only(true, 8080);
    ASSERT_TRUE(only.ok());
    EXPECT_EQ(GetBackendURL(true), "http://localhost:8080");
    EXPECT_EQ(GetAppURL(true), "http://localhost:8080");
  }

  // The configured port when nothing on the lists listens, even when it is
  // on neither list.
  LoopbackPort closed(false);
  ASSERT_TRUE(closed.ok());
  Checkout(".", "PORT=" + closed.port() + "\n", "PORT=" + closed.port() + "\n");
  EXPECT_EQ(GetBackendPortWithAutoDetect(), closed.port());
  EXPECT_EQ(GetFrontendPortWithAutoDetect(), closed.port());

  {
    LoopbackPort p8001(true, 8001), p3000(true, 3000);
    ASSERT_TRUE(p8001.ok() && p3000.ok());
    EXPECT_EQ(GetBackendPortWithAutoDetect(), "8001");
    EXPECT_EQ(GetFrontendPortWithAutoDetect(), "3000");

    // A listening configured port wins over the lists.
    LoopbackPort configured(true);
    ASSERT_TRUE(configured.ok());
    Checkout(".", "PORT=" + configured.port() + "\n", "PORT=" + configured.port() + "\n");
    EXPECT_EQ(GetBackendPortWithAutoDetect(), configured.port());
    EXPECT_EQ(GetFrontendPortWithAutoDetect(), configured.port());
  }

  // A configured port that is on the list is probed once, then the rest in
  // order.
  Checkout(".", "PORT=8080\n", "PORT=3000\n");
  {
    LoopbackPort p3000(true, 3000), p3001(true, 3001);
    ASSERT_TRUE(p3000.ok() && p3001.ok());
    EXPECT_EQ(GetBackendPortWithAutoDetect(), "3000");
    EXPECT_EQ(GetFrontendPortWithAutoDetect(), "3000");
  }
  {
    LoopbackPort p3001(true, 3001);
    ASSERT_TRUE(p3001.ok());
    EXPECT_EQ(GetBackendPortWithAutoDetect(), "8080");
    EXPECT_EQ(GetFrontendPortWithAutoDetect(), "3001");
  }
}

TEST(ProviderConfig, GetPort) {
  for (auto [port, want] : std::vector<std::pair<int, int>>{
           {0, 8081}, {-1, 8081}, {-5000, 8081}, {1, 1}, {19000, 19000}}) {
    ProviderConfig c;
    c.Port = port;
    EXPECT_EQ(c.GetPort("expo"), want) << port;
    EXPECT_EQ(c.GetPort(""), want) << port;
  }
}

TEST(ProviderConfig, YAMLKeysInFieldOrderEmptyOnesLeftOut) {
  EXPECT_EQ(*platform::yaml::Emit(ProviderConfigNode({})), "{}\n");

  ProviderConfig full;
  full.Port = 19000;
  full.AppScheme = "myapp";
  full.PlatformKeys = {{"ios", "i"}, {"android", "a"}};
  full.UseExpPrefix = true;
  full.BundleID = "com.example.app";
  full.InjectionPath = "/tmp/inject";
  full.ProjectPath = "app";
  full.PackageName = "com.example.android";
  EXPECT_EQ(*platform::yaml::Emit(ProviderConfigNode(full)),
            "port: 19000\n"
            "app_scheme: myapp\n"
            "platform_keys:\n"
            "    android: a\n"
            "    ios: i\n"
            "use_exp_prefix: true\n"
            "bundle_id: com.example.app\n"
            "injection_path: /tmp/inject\n"
            "project_path: app\n"
            "package_name: com.example.android\n");

  ProviderConfig some;
  some.Port = -1;
  some.ProjectPath = "app";
  EXPECT_EQ(*platform::yaml::Emit(ProviderConfigNode(some)), "port: -1\nproject_path: app\n");
}

}  // namespace
}  // namespace tamso::config
