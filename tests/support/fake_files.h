// The organisation's file library as the stand-in keeps it: listing, upload
// and replace addresses into the presigned storage, complete-upload,
// download addresses, metadata updates and 204 deletes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_service.h"
#include "support/sample_org.h"

namespace tamso::harness {

struct FakeFile {
  std::string id;
  std::string filename;
  int64_t file_size = 0;
  std::string description;
  std::string content_type;  // left out of answers when empty
  std::string created_at = "2025-03-04T10:20:30Z";
  std::string content;  // what a download answers
  // The name the download address hands out; the filename when empty.
  std::string download_name;
};

class FakeFiles {
 public:
  FakeFiles(FakeService& svc, const SampleOrganisation& org);
  ~FakeFiles();

  void Add(FakeFile file);
  std::vector<FakeFile> All() const;
  // The upload or replace bodies received, in order.
  std::vector<nlohmann::json> TargetRequests() const;
  // The complete-upload bodies received, in order.
  std::vector<nlohmann::json> Completions() const;

 private:
  struct Store;  // the data served
  std::unique_ptr<Store> store_;
  FakeFile* Find(const std::string& id);
  nlohmann::json FileJSON(const FakeFile& f) const;
  Reply Target(const RecordedRequest& r, FakeFile* replacing);

  FakeService& svc_;
  SampleOrganisation org_;
  mutable std::mutex mu_;
  std::vector<FakeFile> files_;
  std::map<std::string, std::string> pending_;  // file id -> storage key awaiting completion
  std::map<std::string, FakeFile> staged_;      // file id -> new file until completed
  int created_ = 0;
};

}  // namespace tamso::harness
