// Presigned object storage in the manner of S3, served by a FakeService under
// "/storage". Addresses carry a signature that the storage checks, so a client that
// alters a presigned address is refused (403 SignatureDoesNotMatch).
//
//   auto& st = svc.storage();
//   std::string put = st.PutURL("builds/app.apk");         // single PUT, answers an ETag
//   auto up = st.StartMultipart("builds/big.apk", 3);      // parts, completion, abort
//   svc.On("POST", "/api/v1/apps/{id}/builds/multipart-upload/start", harness::Reply::Json({
//       {"upload_id", "u1"}, {"s3_upload_id", up.upload_id}, {"part_size", 8 << 20},
//       {"parts", up.PartsJson()}, {"complete_url", up.complete_url},
//       {"abort_url", up.abort_url}}));
//   ...
//   EXPECT_EQ(st.Object("builds/big.apk"), expected_bytes);
//
// Requests: PUT key (object), PUT key?partNumber=N&uploadId=U (part, answers ETag),
// POST key?uploadId=U with the XML CompleteMultipartUpload document (answers the
// result document, or NoSuchUpload for an unknown, aborted or completed upload),
// DELETE key?uploadId=U (abort), POST "/storage" with a form whose fields include
// "key" and the file part last (form upload, 204), GET key (download).
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_service.h"

namespace tamso::harness {

struct MultipartUpload {
  std::string key;
  std::string upload_id;               // the storage's id (the service's "s3_upload_id")
  std::vector<std::string> part_urls;  // part_urls[0] is part number 1
  std::string complete_url;
  std::string abort_url;
  // [{"part_number": 1, "upload_url": ...}, ...]
  nlohmann::json PartsJson() const;
};

struct PresignedPost {
  std::string url;
  std::map<std::string, std::string> fields;  // includes "key"
};

class FakeStorage {
 public:
  enum class UploadState { kUnknown, kOpen, kCompleted, kAborted };

  FakeStorage(std::string base_url);  // base_url: the service's url()

  std::string PutURL(const std::string& key);
  std::string GetURL(const std::string& key);
  PresignedPost PostForm(const std::string& key);
  MultipartUpload StartMultipart(const std::string& key, int part_count);

  void PutObject(const std::string& key, std::string bytes);
  std::optional<std::string> Object(const std::string& key) const;
  std::vector<std::string> Keys() const;
  // Bytes of the parts stored so far for an upload, by part number.
  std::map<int, std::string> Parts(const std::string& upload_id) const;
  // [{"part_number", "etag", "size"}, ...] of the stored parts (a resume answer's
  // "uploaded_parts").
  nlohmann::json UploadedPartsJson(const std::string& upload_id) const;
  UploadState State(const std::string& upload_id) const;
  // Forgets an open upload, as when it expires: its completion answers NoSuchUpload.
  void Expire(const std::string& upload_id);

  // The S3 "ETag" of some bytes: the quoted MD5 in hexadecimal.
  static std::string ETagOf(std::string_view bytes);

  // Answers one storage request (the handler of the storage routes); a test that
  // layers its own faults over the storage can call it from its handler.
  Reply Handle(const RecordedRequest& req);

 private:
  struct Upload {
    std::string key;
    UploadState state = UploadState::kOpen;
    std::map<int, std::string> parts;
  };
  std::string Sign(const std::string& scope);
  bool Signed(const std::string& scope, const std::string& signature) const;
  static Reply XmlError(int status, std::string_view code, std::string_view message);
  Reply Complete(const RecordedRequest& req, const std::string& key, const std::string& id);
  Reply FormUpload(const RecordedRequest& req);

  std::string base_url_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> objects_;
  std::map<std::string, Upload> uploads_;
  std::set<std::string> signatures_;  // "scope\nsignature"
  uint64_t counter_ = 0;
};

}  // namespace tamso::harness
