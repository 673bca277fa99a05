// The session artifact store of a FakeService for dev-loop delta pushes:
// "POST /api/v1/execution/device-sessions/{id}/artifacts/upload-url" hands
// out a presigned PUT address of the stand-in storage and its download
// address, one fresh key per request.
//
//   harness::FakeDevArtifacts artifacts(svc);
//   ... a delta push ...
//   auto keys = artifacts.Keys();                 // in request order
//   EXPECT_TRUE(svc.storage().Object(keys[0]));   // the uploaded zip
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "support/fake_service.h"

namespace tamso::harness {

class FakeDevArtifacts {
 public:
  static constexpr const char* kUploadURL =
      "/api/v1/execution/device-sessions/{id}/artifacts/upload-url";

  explicit FakeDevArtifacts(FakeService& svc);

  // The storage keys handed out, oldest first.
  std::vector<std::string> Keys() const;
  // The download address of a key.
  std::string DownloadURL(const std::string& key) const;

 private:
  FakeService& svc_;
  mutable std::mutex mu_;
  std::vector<std::string> keys_;
};

}  // namespace tamso::harness
