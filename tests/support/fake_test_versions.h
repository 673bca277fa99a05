// The stand-in's copies and history of tests: duplicate, the version list
// and restore, over the tests of a FakeTestLibrary.
//
//   FakeTestLibrary lib(svc);
//   FakeTestVersions versions(svc, lib);
//   versions.SetVersions(id, {{{"version", 2}, {"modified_by_email", "a@b.invalid"}}});
//   ... run `test duplicate`, `versions` or `restore` ...
//   EXPECT_EQ(versions.Restored(id), 2);
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_service.h"
#include "support/fake_tests.h"

namespace tamso::harness {

class FakeTestVersions {
 public:
  FakeTestVersions(FakeService& svc, FakeTestLibrary& lib);
  ~FakeTestVersions();

  // The saved versions of a test, as the list answers them; each gets
  // "test_id", a fresh "id", "created_at" and "tasks" unless it has them.
  void SetVersions(const std::string& test_id, std::vector<nlohmann::json> versions);
  // Merged into every duplicate answer (for example tags_copied); a key with
  // a null value is left out of the answer.
  void SetDuplicateAnswer(nlohmann::json extra);
  // The last version restored for a test, or -1.
  int64_t Restored(const std::string& test_id) const;

 private:
  struct Store;  // the data served
  std::unique_ptr<Store> store_;
  FakeTestLibrary& lib_;
  mutable std::mutex mu_;
  std::map<std::string, int64_t> restored_;
  int next_ = 1;
};

}  // namespace tamso::harness
