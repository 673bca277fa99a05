// A resolver over a temp tests directory and a client of the stand-in's test
// library.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/client.h"
#include "base/json/forward.h"
#include "config/local_tests.h"
#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/temp_dirs.h"
#include "sync/sync.h"

namespace tamso::sync::testing {

using json = nlohmann::json;

class SyncFixture : public ::testing::Test {
 protected:
  SyncFixture() : lib_(svc_), client_(svc_.url(), "k") {
    client_.SetRetrySettings(0, std::chrono::milliseconds(1), std::chrono::milliseconds(1));
    dir_ = (std::filesystem::path(tmp_.path()) / "tests").string();
    std::filesystem::create_directories(dir_);
  }

  // A local test linked to id at remote version v, saved (so its checksum
  // matches) and loaded into the resolver.
  config::LocalTest& linked(const std::string& alias, const std::string& id, int64_t v) {
    config::LocalTest t;
    t.Meta.RemoteID = id;
    t.Meta.RemoteVersion = v;
    t.Meta.LocalVersion = v;
    t.Test.Metadata.Name = alias;
    t.Test.Metadata.Platform = "ios";
    t.Test.Blocks = {config::TestBlock{.Type = "instructions", .StepDescription = "Tap login"}};
    save(alias, t);
    return resolver_.localTests[alias] = t;
  }

  void save(const std::string& alias, config::LocalTest& t) {
    auto s = config::SaveLocalTest(path(alias), t);
    ASSERT_TRUE(s.ok()) << s.error().text();
  }

  std::string path(const std::string& alias) const { return dir_ + "/" + alias + ".yaml"; }

  static std::string read(const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  harness::FakeService svc_;
  harness::FakeTestLibrary lib_;
  api::Client client_;
  harness::TempDir tmp_;
  std::string dir_;
  Resolver resolver_ = NewResolver(resolverServicesOf(api::FamiliesOf(client_)), std::nullopt);
  base::Context ctx_;
};

}  // namespace tamso::sync::testing
