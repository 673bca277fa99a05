// Organisation launch variables for a FakeService (the store of build
// secrets): list, add, update and delete, keeping every value it was sent.
//
//   harness::FakeLaunchVars vars(svc);
//   vars.Add("PLAIN", "v", /*secret=*/false);
//   ... tamso build secret set TOKEN --stdin ...
//   EXPECT_EQ(vars.Value("TOKEN"), "abc");
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_service.h"

namespace tamso::harness {

class FakeLaunchVars {
 public:
  explicit FakeLaunchVars(FakeService& svc);
  ~FakeLaunchVars();

  // Returns the variable's id.
  std::string Add(const std::string& key, const std::string& value, bool secret,
                  const std::string& description = "", int attached_tests = 0);
  std::optional<std::string> Value(const std::string& key) const;
  std::optional<nlohmann::json> Find(const std::string& key) const;
  size_t size() const;

 private:
  struct Store;  // the data served
  std::unique_ptr<Store> store_;
  nlohmann::json Public(const nlohmann::json& v) const;  // without the value

  mutable std::mutex mu_;
  int counter_ = 0;
};

}  // namespace tamso::harness
