// The organisation's file library and its StoreKit configuration references
// as the stand-in serves them: files listed, resolved and uploaded (the signed
// PUT goes to the stand-in itself), and one reference per scope.
//
//   harness::FakeService svc;
//   harness::FakeOrgFiles files(svc);
//   files.AddFile("f1", "Products.storekit");
//   ... run the program ...
//   EXPECT_EQ(files.Ref("test", test_id)["mode"], "file");
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_service.h"

namespace tamso::harness {

class FakeOrgFiles {
 public:
  explicit FakeOrgFiles(FakeService& svc);
  ~FakeOrgFiles();

  void AddFile(std::string id, std::string filename, std::string description = "");
  // The stored reference of a scope, or null.
  nlohmann::json Ref(const std::string& scope_type, const std::string& scope_id) const;
  void SetRef(const std::string& scope_type, const std::string& scope_id, std::string mode,
              std::string file_id);
  // Files uploaded through the signed PUT, in order.
  std::vector<std::string> Uploaded() const;

 private:
  struct Store;  // the data served
  std::unique_ptr<Store> store_;
  nlohmann::json FindFile(const std::string& id) const;

  FakeService& svc_;
  mutable std::mutex mu_;
  std::vector<std::string> uploaded_;
  int next_id_ = 1;
};

}  // namespace tamso::harness
