/*
 * Runs a loopback HTTP server that plays object storage for uploads, counting the bytes of parts
 * and whole objects as they stream in and keeping none of them. StartMultipart and PutURL record
 * the sizes to expect and hand out the matching URLs; the handlers then check each request against
 * those records. Handlers run on the server's threads, so the records and the counters are shared
 * under mu_. A part or object must therefore be announced before it is sent, or it is refused.
 */
#include "streaming_storage.h"

#include <httplib.h>

#include <chrono>
#include <regex>
#include <thread>

namespace tamso::bench {
namespace {

// Built from name, number and size, never from content: part 2 of up7 with 5 bytes gives
// "up7-2-5", the quotes being part of the value.
std::string ETag(const std::string& id, int part, int64_t size) {
  return "\"" + id + "-" + std::to_string(part) + "-" + std::to_string(size) + "\"";
}

void Refuse(httplib::Response& res, const char* code) {
  res.status = 400;
  res.set_content(std::string("<Error><Code>") + code + "</Code></Error>", "application/xml");
}

}  // namespace

StreamingStorage::StreamingStorage() : server_(std::make_unique<httplib::Server>()) {
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(mu_);
    // Connections are told apart by the client's port, so requests on a kept-alive connection
    // count once.
    if (client_ports_.insert(req.remote_port).second) ++stats_.connections;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // PUT /parts/<upload>/<n>: one part, of the size the plan gives.
  server_->Put(R"(/parts/([^/]+)/(\d+))",
               [this](const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader) {
                 // The body is drained before mu_ is taken, so parallel uploads don't wait for
                 // each other's transfers.
                 int64_t got = 0;
                 reader([&](const char*, size_t n) {
                   got += static_cast<int64_t>(n);
                   return true;
                 });
                 const std::string id = req.matches[1];
                 const int part = std::stoi(req.matches[2]);
                 std::lock_guard lock(mu_);
                 stats_.bytes += got;
                 auto up = uploads_.find(id);
                 // The order matters: the range check on part guards the index part - 1 after it.
                 if (up == uploads_.end() || up->second.completed || part < 1 ||
                     part > static_cast<int>(up->second.part_sizes.size()) ||
                     up->second.part_sizes[part - 1] != got) {
                   ++stats_.refused;
                   return Refuse(res, "InvalidPart");
                 }
                 const std::string etag = ETag(id, part, got);
                 // Sending a part again overwrites its tag but raises the parts count once more.
                 up->second.etags[part] = etag;
                 ++stats_.parts;
                 res.set_header("ETag", etag);
               });
  // POST /complete/<upload>: the completion document must list every part
  // with its ETag, in order.
  server_->Post(R"(/complete/([^/]+))", [this](const httplib::Request& req,
                                               httplib::Response& res) {
    const std::string id = req.matches[1];
    static const std::regex kPart(
        R"(<Part><PartNumber>(\d+)</PartNumber><ETag>([^<]*)</ETag></Part>)");
    std::map<int, std::string> listed;
    for (std::sregex_iterator it(req.body.begin(), req.body.end(), kPart), end; it != end; ++it) {
      std::string etag = (*it)[2];
      // Clients may escape the quotes in XML, while the stored tags hold plain ones; without this
      // the comparison below would fail.
      for (size_t q; (q = etag.find("&#34;")) != std::string::npos;)
        etag.replace(q, 5, "\"");
      for (size_t q; (q = etag.find("&quot;")) != std::string::npos;)
        etag.replace(q, 6, "\"");
      listed[std::stoi((*it)[1])] = etag;
    }
    std::lock_guard lock(mu_);
    auto up = uploads_.find(id);
    // The tags must equal those handed out, and their number the plan's: with 2 of 3 parts sent
    // and listed, the first test passes and the size test refuses.
    if (up == uploads_.end() || up->second.completed || listed != up->second.etags ||
        listed.size() != up->second.part_sizes.size()) {
      ++stats_.refused;
      return Refuse(res, "InvalidPart");
    }
    up->second.completed = true;
    ++stats_.completed;
    res.set_content(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CompleteMultipartUploadResult>"
        "<Key>" +
            id + "</Key><ETag>\"" + id + "-" + std::to_string(listed.size()) +
            "\"</ETag></CompleteMultipartUploadResult>",
        "application/xml");
  });
  // Abort shares the completion URL. Erasing an unknown id does nothing, so repeating it also
  // gives 204.
  server_->Delete(R"(/complete/([^/]+))",
                  [this](const httplib::Request& req, httplib::Response& res) {
                    std::lock_guard lock(mu_);
                    uploads_.erase(req.matches[1]);
                    res.status = 204;
                  });
  // PUT /objects/<key>: a whole object of the announced size.
  server_->Put(R"(/objects/([^/]+))", [this](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& reader) {
    int64_t got = 0;
    reader([&](const char*, size_t n) {
      got += static_cast<int64_t>(n);
      return true;
    });
    const std::string key = req.matches[1];
    std::lock_guard lock(mu_);
    stats_.bytes += got;
    auto want = objects_.find(key);
    if (want == objects_.end() || want->second != got) {
      ++stats_.refused;
      return Refuse(res, "IncompleteBody");
    }
    ++stats_.objects;
    res.set_header("ETag", ETag(key, 0, got));
  });
  // Binding comes first so that url_ is set before the thread starts; the wait lets callers
  // connect as soon as the constructor returns.
  const int port = server_->bind_to_any_port("127.0.0.1");
  url_ = "http://127.0.0.1:" + std::to_string(port);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StreamingStorage::~StreamingStorage() {
  // Stopping makes the listening call return, without which the join would block.
  server_->stop();
  thread_.join();
}

StreamedPlan StreamingStorage::StartMultipart(int64_t file_size, int64_t part_size) {
  std::lock_guard lock(mu_);
  StreamedPlan plan;
  plan.upload_id = "up" + std::to_string(next_id_++);
  Upload& up = uploads_[plan.upload_id];
  // part_size must be positive, or the loop doesn't advance. 10 bytes in parts of 4 give 4, 4 and
  // 2, numbered from 1 because the size is read after the push; an empty file gives no parts.
  for (int64_t offset = 0; offset < file_size; offset += part_size) {
    up.part_sizes.push_back(std::min(part_size, file_size - offset));
    plan.part_urls.push_back(url_ + "/parts/" + plan.upload_id + "/" +
                             std::to_string(up.part_sizes.size()));
  }
  plan.complete_url = url_ + "/complete/" + plan.upload_id;
  plan.abort_url = plan.complete_url;
  return plan;
}

std::string StreamingStorage::PutURL(const std::string& key, int64_t size) {
  std::lock_guard lock(mu_);
  // A second call for the same key replaces the expected size.
  objects_[key] = size;
  return url_ + "/objects/" + key;
}

StorageStats StreamingStorage::Stats() const {
  std::lock_guard lock(mu_);
  return stats_;
}

}  // namespace tamso::bench
