/*
 * Registers a catch-all proxy route and a direct health route on a FakeService and answers them
 * from what a test has configured. A proxied request passes through its hold, the overlap gate and
 * Answer, and is then logged. Setters, handlers and log readers share the state under mu_, which
 * is released while a request sleeps, waits at a gate or runs a custom handler. Arrivals are
 * counted before the hold and calls are logged after the answer, so the two differ while requests
 * are in flight.
 */
#include "support/fake_worker.h"

#include <zlib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

namespace tamso::harness {

using nlohmann::json;

json FakeWorker::Call::body() const {
  // The false turns exceptions off: malformed text gives a discarded value instead of a throw.
  return json::parse(body_text, nullptr, false);
}

// Both routes capture this, so the worker has to outlive the service's use of them. Health
// requests touch neither arrivals_ nor calls_.
FakeWorker::FakeWorker(FakeService& svc) : svc_(svc) {
  svc_.On("*", kProxy, [this](const RecordedRequest& r) {
    Call call;
    call.run = r.Param("run");
    call.method = r.method;
    std::string action = r.Param("action");
    // Only the log gets the query: "device_logs" with "cursor=2" is recorded as
    // "device_logs?cursor=2", while holds, gates and answers are looked up by the bare action.
    call.action = r.raw_query.empty() ? action : action + "?" + r.raw_query;
    call.body_text = r.body;
    call.started = std::chrono::steady_clock::now();
    std::chrono::milliseconds hold{0};
    // The raw pointer stays good after the lock is released because gates are owned through
    // unique_ptr and their map entries are not erased.
    OverlapGate* gate = nullptr;
    {
      std::lock_guard lock(mu_);
      if (auto it = holds_.find(action); it != holds_.end()) hold = it->second;
      if (auto it = overlap_gates_.find(action); it != overlap_gates_.end())
        gate = it->second.get();
      ++arrivals_;
    }
    // Notifying before the hold lets a test wait until a request is in flight and act while it is
    // still unanswered.
    arrived_cv_.notify_all();
    if (hold.count() > 0) std::this_thread::sleep_for(hold);
    std::optional<OverlapGate::Inside> inside;
    if (gate) inside.emplace(*gate);
    Reply reply = Answer(r, action);
    call.answered = std::chrono::steady_clock::now();
    // Leaves the gate before taking mu_, so waiting for the log does not count as being in flight.
    inside.reset();
    std::lock_guard lock(mu_);
    // Entries stand in order of completion: a request held for 50 ms is logged after one that came
    // later but was answered at once.
    calls_.push_back(std::move(call));
    return reply;
  });
  svc_.On("GET", "/worker/{run}/health", [this](const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    auto it = direct_health_.find(r.Param("run"));
    if (it != direct_health_.end()) return it->second;
    return Reply::Json({{"status", "ok"}, {"device_connected", true}});
  });
}

std::string FakeWorker::DirectURL(const std::string& run) const {
  return svc_.url() + "/worker/" + run;
}

std::string FakeWorker::Png(uint32_t width, uint32_t height) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  // PNG integers are big-endian: 540 is 0x21C and becomes 00 00 02 1C.
  auto be32 = [&png](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      png += static_cast<char>((v >> shift) & 0xff);
  };
  // The IHDR data length: 4 bytes of width, 4 of height and the 5 below.
  be32(13);
  png += "IHDR";
  be32(width);
  be32(height);
  // The explicit length keeps the zero bytes; without it the string would end after two.
  png += std::string("\x08\x06\x00\x00\x00", 5);
  be32(0);  // checksum, not checked by the readers
  return png;
}

std::string FakeWorker::RealPng(uint32_t width, uint32_t height) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  auto be32 = [](std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out += static_cast<char>((v >> shift) & 0xff);
  };
  // The length field counts the data alone, while the CRC covers the type and the data, hence the
  // joined string.
  auto chunk = [&](const char* type, const std::string& data) {
    be32(png, static_cast<uint32_t>(data.size()));
    std::string typed = std::string(type, 4) + data;
    png += typed;
    be32(png, static_cast<uint32_t>(
                  crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
  };
  std::string ihdr;
  be32(ihdr, width);
  be32(ihdr, height);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  chunk("IHDR", ihdr);
  // Each row is one filter byte and 4 bytes per pixel, so a 2x3 image gives 3 * (1 + 8) = 27
  // bytes.
  std::string raw;
  for (uint32_t y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    for (uint32_t x = 0; x < width; ++x)
      raw += std::string("\x20\x80\xc0\xff", 4);
  }
  // Starts as the worst-case size; compress overwrites it with the size used, and the buffer is
  // then cut to that.
  uLongf packed_size = compressBound(raw.size());
  std::string packed(packed_size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
           reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  packed.resize(packed_size);
  chunk("IDAT", packed);
  chunk("IEND", "");
  return png;
}

// The first match wins: a queued script reply, a handler, a set reply, then the built-in machines.
// The handler is copied out and called without mu_, so it may call the worker's own setters
// without deadlocking.
Reply FakeWorker::Answer(const RecordedRequest& r, const std::string& action) {
  Handler handler;
  {
    std::lock_guard lock(mu_);
    // A used-up queue stays in the map, so emptiness is checked too and the action falls back to
    // its other answers.
    if (auto it = scripts_.find(action); it != scripts_.end() && !it->second.empty()) {
      Reply reply = std::move(it->second.front());
      it->second.pop_front();
      return reply;
    }
    if (auto it = handlers_.find(action); it != handlers_.end()) handler = it->second;
    if (!handler) {
      if (auto it = replies_.find(action); it != replies_.end()) return it->second;
    }
  }
  if (handler) return handler(r);

  std::lock_guard lock(mu_);
  if (action == "install_async" && !install_id_.empty()) {
    return Reply::Json({{"install_id", install_id_}, {"status", "accepted"}});
  }
  if (!install_id_.empty() && action == "install_status/" + install_id_) {
    // With running = 2 the polls get "running", "running", then the final status on every later
    // poll.
    if (install_running_ > 0) {
      --install_running_;
      return Reply::Json({{"install_id", install_id_}, {"status", "running"}});
    }
    return Reply::Json({{"install_id", install_id_},
                        {"status", install_final_},
                        {"result", json::parse(install_result_)}});
  }
  if (action == "execute_step" && !step_id_.empty()) {
    return Reply::Json({{"step_id", step_id_}, {"status", "accepted"}});
  }
  if (!step_id_.empty() && action == "step_cancel/" + step_id_) {
    step_cancelled_ = true;
    return Reply::Json({{"success", true}, {"action", "step_cancel"}});
  }
  if (!step_id_.empty() && action == "step_status/" + step_id_) {
    // Checked first, so a cancel overrides both the remaining count and a finished step, until
    // SetStep clears it.
    if (step_cancelled_) return Reply::Json({{"step_id", step_id_}, {"status", "cancelled"}});
    if (step_running_ != 0) {
      // A negative count is left as it is, so the step keeps running until it is cancelled.
      if (step_running_ > 0) --step_running_;
      return Reply::Json({{"step_id", step_id_}, {"status", "running"}});
    }
    return Reply::Json(
        {{"step_id", step_id_}, {"status", "completed"}, {"result", json::parse(step_result_)}});
  }
  if (action == "screenshot" && !screenshot_.empty()) {
    return Reply::Text(screenshot_, 200, "image/png");
  }
  if (action == "device_logs") {
    size_t from = 0;
    if (std::string c = r.Query("cursor"); !c.empty()) from = std::stoul(c);
    size_t limit = r.HasQuery("limit") ? std::stoul(r.Query("limit")) : log_lines_.size();
    json items = json::array();
    size_t i = from;
    for (; i < log_lines_.size() && i < from + limit; ++i)
      items.push_back(log_lines_[i]);
    return Reply::Json({{"success", true},
                        {"platform", "ios"},
                        {"next_cursor", std::to_string(i)},
                        {"capture_running", true},
                        {"items", items}});
  }
  return Reply::Json({{"success", true}, {"action", action}});
}

// Appends, so a second call for the same action extends the queue.
void FakeWorker::Script(const std::string& action, std::vector<Reply> replies) {
  std::lock_guard lock(mu_);
  for (Reply& r : replies)
    scripts_[action].push_back(std::move(r));
}
void FakeWorker::Set(const std::string& action, Reply reply) {
  std::lock_guard lock(mu_);
  replies_[action] = std::move(reply);
}
// Storing an empty Handler switches it off, and a reply from Set shows through again.
void FakeWorker::Handle(const std::string& action, Handler handler) {
  std::lock_guard lock(mu_);
  handlers_[action] = std::move(handler);
}
void FakeWorker::Hold(const std::string& action, std::chrono::milliseconds d) {
  std::lock_guard lock(mu_);
  holds_[action] = d;
}
void FakeWorker::HoldUntilOverlap(const std::string& action, std::chrono::milliseconds cap) {
  std::lock_guard lock(mu_);
  auto& gate = overlap_gates_[action];
  // An existing gate is kept and re-armed, since requests in flight may still point to it.
  if (!gate) gate = std::make_unique<OverlapGate>();
  gate->HoldUntilOverlap(cap);
}
void FakeWorker::SetInstall(std::string install_id, int running, std::string final_status) {
  SetInstall(std::move(install_id), running, std::move(final_status),
             {{"success", true}, {"action", "install"}, {"bundle_id", "com.example.app"}});
}
// A new id retires the old one: polls for the earlier id fall through to the generic success
// reply.
void FakeWorker::SetInstall(std::string install_id, int running, std::string final_status,
                            const json& result) {
  std::lock_guard lock(mu_);
  install_id_ = std::move(install_id);
  install_running_ = running;
  install_final_ = std::move(final_status);
  install_result_ = result.dump();
}
void FakeWorker::SetStep(std::string step_id, int running, json result) {
  std::lock_guard lock(mu_);
  step_id_ = std::move(step_id);
  step_running_ = running;
  // Without this reset a step set after a cancel would report "cancelled" at once.
  step_cancelled_ = false;
  step_result_ = result.dump();
}
void FakeWorker::SetScreenshot(std::string png) {
  std::lock_guard lock(mu_);
  screenshot_ = std::move(png);
}
void FakeWorker::SetLogLines(std::vector<std::string> lines) {
  std::lock_guard lock(mu_);
  log_lines_ = std::move(lines);
}
void FakeWorker::SetDirectHealth(const std::string& run, Reply reply) {
  std::lock_guard lock(mu_);
  direct_health_[run] = std::move(reply);
}

// Counts proxied requests since construction, so n is a running total. False means the time ran
// out first.
bool FakeWorker::WaitForArrivals(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return arrived_cv_.wait_for(lock, timeout, [&] { return arrivals_ >= n; });
}

std::vector<FakeWorker::Call> FakeWorker::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}
std::vector<std::string> FakeWorker::Actions() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const Call& c : calls_)
    out.push_back(c.action);
  return out;
}
// Cuts the query from each logged action; with no "?" find gives npos and substr keeps the whole
// text. Requests still held are not counted.
size_t FakeWorker::Count(const std::string& action) const {
  std::lock_guard lock(mu_);
  size_t n = 0;
  for (const Call& c : calls_) {
    if (c.action.substr(0, c.action.find('?')) == action) ++n;
  }
  return n;
}

}  // namespace tamso::harness
