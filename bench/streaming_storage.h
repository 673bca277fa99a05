// Presigned storage for the upload benchmark that streams request bodies to
// nothing: it checks each body's size and answers ETags, so loopback carries
// the bytes at the speed of the sender rather than of a server keeping them.
//
//   StreamingStorage st;
//   auto plan = st.StartMultipart(file_size, part_size);  // part, complete, abort URLs
//   std::string put = st.PutURL("curl.apk", file_size);   // a single PUT
//   st.Stats();                                           // what arrived
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tamso::bench {

struct StreamedPlan {
  std::string upload_id;
  std::vector<std::string> part_urls;  // part_urls[0] is part number 1
  std::string complete_url;
  std::string abort_url;
};

struct StorageStats {
  int64_t bytes = 0;    // body bytes received and dropped
  int parts = 0;        // parts accepted
  int objects = 0;      // single PUTs accepted
  int completed = 0;    // uploads completed
  int refused = 0;      // requests refused (size, unknown part, bad completion)
  int connections = 0;  // client connections that sent requests
};

class StreamingStorage {
 public:
  StreamingStorage();
  ~StreamingStorage();
  StreamingStorage(const StreamingStorage&) = delete;
  StreamingStorage& operator=(const StreamingStorage&) = delete;

  StreamedPlan StartMultipart(int64_t file_size, int64_t part_size);
  std::string PutURL(const std::string& key, int64_t size);
  StorageStats Stats() const;

 private:
  struct Upload {
    std::vector<int64_t> part_sizes;
    std::map<int, std::string> etags;
    bool completed = false;
  };

  std::string url_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  mutable std::mutex mu_;
  std::map<std::string, Upload> uploads_;
  std::map<std::string, int64_t> objects_;  // expected sizes
  StorageStats stats_;
  std::set<int> client_ports_;  // a connection is its client port (loopback only)
  int next_id_ = 1;
};

}  // namespace tamso::bench
