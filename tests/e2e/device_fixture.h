// The stand-in's device routes, a project worktree and a browser stand-in,
// for the device command tests.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_browser.h"
#include "support/fake_devices.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {

class DeviceCommandTest : public TamsoTest {
 protected:
  static constexpr char kProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

  DeviceCommandTest() : devices_(svc_), repo_(kProject) {
    defaults_ = {.env = {{"TAMSO_API_KEY", "key-1"}},
                 .browser = &browser_,
                 .home = home_.path(),
                 .cwd = repo_.root(),
                 .timeout = std::chrono::milliseconds(90000)};
  }

  // The run and session ids of the stand-in's n-th start.
  static std::string RunID(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012d", n);
    return buf;
  }
  static std::string SessionID(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "11111111-0000-4000-8000-%012d", n);
    return buf;
  }

  // The service's record of a running session of the n-th start.
  static nlohmann::json ActiveItem(int n, std::string platform = "ios");

  // device start --json for the n-th start; the session is then active on
  // the service. Returns the printed record.
  nlohmann::json Start(int n, std::vector<std::string> extra = {});

  static std::string platformOf(const std::vector<std::string>& args) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "--platform") return args[i + 1];
    }
    return "ios";
  }

  nlohmann::json StoreFile(const TempWorktree& repo) const;

  FakeDevices devices_;
  FakeBrowser browser_;
  TempDir home_;
  TempWorktree repo_;
};

}  // namespace tamso::harness
