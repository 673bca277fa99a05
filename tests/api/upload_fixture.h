// Shared pieces of the build-upload tests: a temp HOME and stand-in service,
// a client whose retry waits return at once, captured debug lines, artifact
// files, and the service's multipart routes over the stand-in storage.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "api/api_env.h"
#include "api/client.h"
#include "api/multipart_upload.h"
#include "api/upload_build.h"
#include "base/json/forward.h"
#include "support/fake_service.h"
#include "support/fake_storage.h"
#include "support/temp_dirs.h"

namespace tamso::api::testing {

// Sets (or, with nullopt, removes) variables for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv(std::map<std::string, std::optional<std::string>> vars) {
    for (const auto& [k, v] : vars) {
      const char* old = getenv(k.c_str());
      saved_[k] = old ? std::optional<std::string>(old) : std::nullopt;
      if (v) {
        setenv(k.c_str(), v->c_str(), 1);
      } else {
        unsetenv(k.c_str());
      }
    }
  }
  ~ScopedEnv() {
    for (const auto& [k, v] : saved_) {
      if (v) {
        setenv(k.c_str(), v->c_str(), 1);
      } else {
        unsetenv(k.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The debug lines of the package while it lives.
class DebugLines {
 public:
  DebugLines() {
    SetDebugLogger([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~DebugLines() { SetDebugLogger(nullptr); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  bool Has(std::string_view line) const {
    for (const auto& l : lines())
      if (l == line) return true;
    return false;
  }
  std::string Joined() const {
    std::string out;
    for (const auto& l : lines())
      out += l + "\n";
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

inline std::string RandomBytes(size_t n, uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (auto& c : out)
    c = static_cast<char>(rng() & 0xff);
  return out;
}

// A file of `size` zero bytes that takes no room on disk.
inline void WriteSparseFile(const std::string& path, int64_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

inline int Mode(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return -1;
  return st.st_mode & 07777;
}

// The service's multipart routes over the stand-in storage: start hands out
// `parts` part addresses of `part_size` bytes; resume lists the parts the
// storage holds; the build is created from the assembled object.
struct MultipartService {
  harness::FakeService& svc;
  int64_t part_size;
  int parts;
  std::string key = "builds/app.apk";
  harness::MultipartUpload upload;

  // Starts the upload in the storage and installs the routes.
  MultipartService(harness::FakeService& s, int64_t size, int count);

  // The start answer: the part addresses and the completion and abort addresses.
  nlohmann::json StartJson() const;

  // The part numbers of the part PUTs in the log, in arrival order.
  std::vector<int> PartRequests() const {
    std::vector<int> out;
    for (const auto& r : svc.Requests("PUT", "/storage/{key...}")) {
      if (r.HasQuery("partNumber")) out.push_back(std::stoi(r.Query("partNumber")));
    }
    return out;
  }
  // Stores a part through its presigned address, as an earlier run did.
  void PutPart(int number, std::string bytes) const {
    platform::http::Request req{.method = "PUT",
                                .url = upload.part_urls.at(number - 1),
                                .body = platform::http::Body::Bytes(std::move(bytes))};
    auto resp = platform::http::Client().Do(base::Background(), std::move(req));
    ASSERT_TRUE(resp.ok() && resp->status == 200);
  }
  size_t Completions() const { return svc.Count("POST", "/storage/{key...}"); }
  harness::FakeStorage::UploadState State() const { return svc.storage().State(upload.upload_id); }
};

// A client of the stand-in whose retry waits are recorded and return at once.
struct UploadClient {
  Client client;
  RecordingClock clock;

  explicit UploadClient(const harness::FakeService& svc) : client(svc.url(), "test-key") {
    client.SetClock(clock);
  }
};

}  // namespace tamso::api::testing
