#include "api/upload_fixture.h"

#include <nlohmann/json.hpp>

namespace tamso::api::testing {

MultipartService::MultipartService(harness::FakeService& s, int64_t size, int count)
    : svc(s), part_size(size), parts(count) {
  upload = svc.storage().StartMultipart(key, parts);
  svc.On("POST", "/api/v1/apps/{app}/builds/multipart-upload/start",
         [this](const harness::RecordedRequest&) { return harness::Reply::Json(StartJson()); });
  svc.On("POST", "/api/v1/apps/{app}/builds/multipart-upload/resume",
         [this](const harness::RecordedRequest&) {
           nlohmann::json j = StartJson();
           j["uploaded_parts"] = svc.storage().UploadedPartsJson(upload.upload_id);
           return harness::Reply::Json(j);
         });
  svc.On("POST", "/api/v1/apps/{app}/builds", [](const harness::RecordedRequest& r) {
    return harness::Reply::Json({{"id", "ver-1"},
                                 {"version", r.Json().value("version", "")},
                                 {"package_name", "com.example.app"}});
  });
}

nlohmann::json MultipartService::StartJson() const {
  return {{"upload_id", "staged-1"},
          {"s3_upload_id", upload.upload_id},
          {"part_size", part_size},
          {"parts", upload.PartsJson()},
          {"complete_url", upload.complete_url},
          {"abort_url", upload.abort_url}};
}

}  // namespace tamso::api::testing
