// The organisation's tags as the stand-in keeps them, with the tags of each
// test, behind the tag routes.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/sample_org.h"

namespace tamso::harness {

struct FakeTag {
  std::string id;
  std::string name;
  std::string color;
  std::string description;
};

class FakeTags {
 public:
  FakeTags(FakeService& svc, const SampleOrganisation& org);

  void Add(FakeTag tag);
  std::vector<FakeTag> All() const;
  // The names of a test's tags, in the order they were attached.
  std::vector<std::string> TagsOf(const std::string& test_id) const;
  void Attach(const std::string& test_id, const std::string& tag_id);

 private:
  FakeTag* Find(const std::string& id);
  FakeTag& FindOrCreate(const std::string& name, bool* created);

  SampleOrganisation org_;
  mutable std::mutex mu_;
  std::vector<FakeTag> tags_;
  std::map<std::string, std::vector<std::string>> attached_;  // test id -> tag ids
  int created_ = 0;
};

}  // namespace tamso::harness
