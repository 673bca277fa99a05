#include "support/fake_websocket.h"

// Beast's compiled code, its masking among it, comes from tamso_beast.
#ifndef BOOST_BEAST_SEPARATE_COMPILATION
#error "link tamso_beast, which compiles Beast once for every program that includes it"
#endif

// Boost.Asio uses std::exchange without including <utility>.
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/detail/frame.hpp>
#include <boost/beast/websocket/detail/mask.hpp>
#include <boost/beast/websocket/detail/utf8_checker.hpp>
#include <cstring>
#include <future>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/thread_name.h"

namespace tamso::harness {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
// kLinger: shuts the socket for sending, reads it to its end, closes it.
enum OpKind { kText, kBinary, kPing, kClose, kDrop, kFrames, kLinger };

// Hook replies gathered before they are written.
constexpr size_t kMostQueuedReplies = 16;

// Bytes the chunked reader read from the socket; its frames are unmasked
// and handed on where they lie.
struct ReadChunk {
  explicit ReadChunk(size_t n) : bytes(std::make_unique_for_overwrite<char[]>(n)), size(n) {}
  std::unique_ptr<char[]> bytes;
  size_t size;
};
constexpr size_t kChunkBytes = size_t{256} << 10;
// A chunk is read into while this much room is left after its bytes.
constexpr size_t kLeastReadRoom = size_t{64} << 10;
// Reads in a row before the io thread turns to its other work.
constexpr int kMostReadsInARow = 16;
// A longer message fails the connection, as Beast's reader's limit does.
constexpr size_t kMostMessageBytes = size_t{16} << 20;

// The header of a server frame (unmasked) of n payload bytes.
void AppendFrameHeader(std::string& out, unsigned char first, size_t n) {
  out.push_back(static_cast<char>(first));
  if (n < 126) {
    out.push_back(static_cast<char>(n));
  } else if (n < 65536) {
    out.push_back(static_cast<char>(126));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xff));
  } else {
    out.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8)
      out.push_back(static_cast<char>((static_cast<uint64_t>(n) >> shift) & 0xff));
  }
}

// A whole close frame; code 0 sends none.
std::string CloseFrame(uint16_t code, std::string_view reason) {
  std::string out;
  if (code == 0) {
    AppendFrameHeader(out, 0x88, 0);
    return out;
  }
  AppendFrameHeader(out, 0x88, 2 + reason.size());
  out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xff));
  out.append(reason);
  return out;
}
}  // namespace

struct WsFrameStorage::Impl {
  beast::flat_buffer buffer;
  // A frame of the chunked reader: its chunk, held, and where it lies there.
  std::shared_ptr<ReadChunk> chunk;
  std::string_view view;
};

WsFrameStorage::WsFrameStorage() : impl_(std::make_unique<Impl>()) {}
WsFrameStorage::~WsFrameStorage() = default;

std::string_view WsFrameStorage::bytes() const {
  if (impl_->chunk) return impl_->view;
  const auto data = impl_->buffer.data();
  return std::string_view(static_cast<const char*>(data.data()), data.size());
}

nlohmann::json WsFrame::Json() const {
  return nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
}

// Shared between the test's threads and the io thread; every socket operation runs
// on the io thread.
struct WsPeer::Impl : std::enable_shared_from_this<WsPeer::Impl> {
  struct Op {
    int kind;
    std::shared_ptr<std::string> payload;
    uint16_t code;
    std::shared_ptr<std::promise<bool>> done;
  };

  Impl(tcp::socket socket, std::shared_ptr<std::atomic<bool>> stopped, std::shared_ptr<void> server,
       bool chunked)
      : server(std::move(server)),
        ws(std::move(socket)),
        stopped(std::move(stopped)),
        chunked(chunked) {}

  std::shared_ptr<void> server;  // keeps the io context alive as long as the socket
  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  std::shared_ptr<std::atomic<bool>> stopped;
  const bool chunked;  // FakeWebSocket::Reader::kChunks

  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::deque<WsFrame> frames;
  std::vector<std::string> pings;
  std::vector<std::string> pongs;
  bool closed = false;
  std::optional<std::pair<uint16_t, std::string>> close_frame;

  // io thread only
  std::function<bool(WsFrame&)> on_frame;
  std::function<bool(bool, std::string_view)> on_view;
  std::deque<Op> ops;
  bool writing = false;
  bool torn_down = false;
  std::string replies;  // whole server frames (unmasked) queued by a hook
  size_t reply_count = 0;
  // Storage handed back for frames to come (guarded by mu).
  std::vector<std::unique_ptr<WsFrameStorage>> spare_storage;

  // The chunked reader (io thread only). The chunks are read into one at a
  // time, chunks[at] now; a chunk that a taken frame holds is not written
  // where its frames lie.
  std::vector<std::shared_ptr<ReadChunk>> chunks;
  size_t at = 0;
  size_t parsed = 0, filled = 0;  // in chunks[at]: frames handled, bytes read
  size_t frame_needs = 0;         // the bytes of the frame at `parsed`, as far as known
  std::string message;            // a fragmented message so far
  bool message_text = false;
  bool in_message = false;
  bool stop_reading = false;
  bool close_sent = false;
  std::shared_ptr<std::promise<bool>> close_done;  // a Close waiting for the client's
  // The frame a view hook is given, and whether it lies in chunks[at].
  std::string_view current;
  bool current_in_chunk = false;

  // The frame in buffer, moved into storage of its own; buffer goes on in a
  // spare one's place.
  std::unique_ptr<WsFrameStorage> TakeFrame() {
    std::unique_ptr<WsFrameStorage> out;
    {
      std::lock_guard lock(mu);
      if (!spare_storage.empty()) {
        out = std::move(spare_storage.back());
        spare_storage.pop_back();
      }
    }
    if (!out) out = std::make_unique<WsFrameStorage>();
    beast::flat_buffer& into = out->impl_->buffer;
    into.consume(into.size());
    if (hook_frame || (chunked && !current_in_chunk)) {
      // A frame that waited for the hook or was joined from fragments: its
      // bytes are copied.
      const std::string_view from = hook_frame ? std::string_view(*hook_frame) : current;
      auto room = into.prepare(from.size());
      std::memcpy(room.data(), from.data(), from.size());
      into.commit(from.size());
    } else if (chunked) {
      out->impl_->chunk = chunks[at];
      out->impl_->view = current;
    } else {
      // The frame a read just ended with: no read is pending meanwhile.
      std::swap(into, buffer);
    }
    return out;
  }
  // The waiting frame a view hook is given by Install, else null.
  const std::string* hook_frame = nullptr;

  void QueueReply(std::string_view payload) {
    AppendFrameHeader(replies, 0x81, payload.size());  // FIN, text
    replies.append(payload);
    if (++reply_count >= kMostQueuedReplies) FlushReplies();
  }

  // Hands the queued replies to the writer once the socket has no more bytes
  // waiting (or enough are queued); frames Beast has already read into its
  // buffer do not hold them back.
  void FlushRepliesWhenIdle() {
    if (reply_count == 0) return;
    beast::error_code ec;
    if (beast::get_lowest_layer(ws).socket().available(ec) > 0 && !ec) return;
    FlushReplies();
  }

  void FlushReplies() {
    if (reply_count == 0) return;
    Enqueue(Op{kFrames, std::make_shared<std::string>(std::move(replies)), 0, nullptr});
    replies.clear();
    reply_count = 0;
  }

  void MarkClosed() {
    std::lock_guard lock(mu);
    closed = true;
    cv.notify_all();
  }

  void StartReading() {
    if (chunked) {
      beast::error_code ec;
      Socket().non_blocking(true, ec);
      return ReadChunks();
    }
    ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      std::lock_guard lock(mu);
      if (kind == websocket::frame_type::ping) pings.emplace_back(payload);
      if (kind == websocket::frame_type::pong) pongs.emplace_back(payload);
      cv.notify_all();
    });
    Read();
  }

  void Read() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        if (ec == websocket::error::closed) {
          std::lock_guard lock(self->mu);
          self->close_frame = std::make_pair(static_cast<uint16_t>(self->ws.reason().code),
                                             std::string(self->ws.reason().reason.c_str()));
        }
        self->MarkClosed();
        return;
      }
      const bool text = self->ws.got_text();
      if (self->on_view) {
        const auto data = self->buffer.data();
        bool taken = self->on_view(
            text, std::string_view(static_cast<const char*>(data.data()), data.size()));
        if (taken) {
          self->buffer.consume(self->buffer.size());
          self->FlushRepliesWhenIdle();
          return self->Read();
        }
      }
      WsFrame frame{text, beast::buffers_to_string(self->buffer.data())};
      self->buffer.consume(self->buffer.size());
      const bool taken = self->on_frame && self->on_frame(frame);
      self->FlushRepliesWhenIdle();
      if (taken) return self->Read();
      {
        std::lock_guard lock(self->mu);
        self->frames.push_back(std::move(frame));
        self->cv.notify_all();
      }
      self->Read();
    });
  }

  tcp::socket& Socket() { return beast::get_lowest_layer(ws).socket(); }

  // Reads what the socket has into the chunk and handles its whole frames,
  // until the socket has no more bytes waiting; then writes the queued
  // replies and waits for more.
  void ReadChunks() {
    for (int reads = 0; reads < kMostReadsInARow; ++reads) {
      if (torn_down || stop_reading) return;
      MakeRoom();
      ReadChunk& chunk = *chunks[at];
      beast::error_code ec;
      const size_t n =
          Socket().read_some(asio::buffer(chunk.bytes.get() + filled, chunk.size - filled), ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        FlushReplies();
        Socket().async_wait(tcp::socket::wait_read,
                            [self = shared_from_this()](beast::error_code wait_ec) {
                              if (wait_ec) return self->ConnectionLost();
                              self->ReadChunks();
                            });
        return;
      }
      if (ec) return ConnectionLost();
      filled += n;
      HandleFrames();
    }
    asio::post(ws.get_executor(), [self = shared_from_this()] { self->ReadChunks(); });
  }

  // Whether no taken frame holds chunks[i]; the frames' readers are done
  // with its bytes then.
  bool Unheld(size_t i) const {
    if (chunks[i].use_count() != 1) return false;
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
  }

  // Room for a read after `filled`, and for the whole frame at `parsed`:
  // the bytes not yet handled move to the start of the chunk when no taken
  // frame holds it, else to a chunk that none holds.
  void MakeRoom() {
    if (chunks.empty()) {
      chunks.push_back(std::make_shared<ReadChunk>(std::max(kChunkBytes, frame_needs)));
      return;
    }
    const size_t size = chunks[at]->size;
    if (size - filled >= kLeastReadRoom && size - parsed >= frame_needs) return;
    const size_t rest = filled - parsed;
    const size_t want = std::max(frame_needs, rest + kLeastReadRoom);
    size_t to = at;
    if (!(Unheld(at) && size >= want)) {
      to = chunks.size();
      for (size_t i = 0; i < chunks.size(); ++i) {
        if (i != at && chunks[i]->size >= want && Unheld(i)) {
          to = i;
          break;
        }
      }
      if (to == chunks.size())
        chunks.push_back(std::make_shared<ReadChunk>(std::max(kChunkBytes, want)));
    }
    std::memmove(chunks[to]->bytes.get(), chunks[at]->bytes.get() + parsed, rest);
    at = to;
    parsed = 0;
    filled = rest;
  }

  // Each whole frame between `parsed` and `filled`, checked as Beast checks
  // a client's frames, unmasked in place and handed on.
  void HandleFrames() {
    while (!stop_reading && !torn_down) {
      auto* p = reinterpret_cast<unsigned char*>(chunks[at]->bytes.get()) + parsed;
      const size_t avail = filled - parsed;
      frame_needs = 2;
      if (avail < 2) return;
      const unsigned len7 = p[1] & 0x7f;
      size_t head = len7 == 126 ? 4 : len7 == 127 ? 10 : 2;
      const bool masked = (p[1] & 0x80) != 0;
      if (masked) head += 4;
      frame_needs = head;
      if (avail < head) return;
      uint64_t len = len7;
      if (len7 == 126) len = uint64_t{p[2]} << 8 | p[3];
      if (len7 == 127) {
        len = 0;
        for (int i = 2; i < 10; ++i)
          len = len << 8 | p[i];
      }
      const bool fin = (p[0] & 0x80) != 0;
      const unsigned op = p[0] & 0x0f;
      const bool control = op >= 8;
      const bool known = op <= 2 || (op >= 8 && op <= 10);
      if ((p[0] & 0x70) != 0 || !masked || !known || (control && (!fin || len > 125)) ||
          (op == 0 && !in_message) || ((op == 1 || op == 2) && in_message) ||
          (len7 == 126 && len < 126) || (len7 == 127 && (len < 65536 || len >> 63))) {
        return Fail(websocket::close_code::protocol_error);
      }
      if (!control && len > kMostMessageBytes - message.size())
        return Fail(websocket::close_code::too_big);
      frame_needs = head + static_cast<size_t>(len);
      if (avail < frame_needs) return;
      unsigned char* payload = p + head;
      uint32_t key;
      std::memcpy(&key, payload - 4, 4);
      websocket::detail::prepared_key prepared;
      websocket::detail::prepare_key(prepared, key);
      websocket::detail::mask_inplace(asio::mutable_buffer(payload, len), prepared);
      parsed += frame_needs;
      frame_needs = 0;
      const std::string_view data(reinterpret_cast<const char*>(payload), len);
      if (control) {
        Control(op, data);
        continue;
      }
      if (close_sent) continue;  // data after a close is not read
      if (fin && !in_message) {
        HandleMessage(op == 1, data, true);
        continue;
      }
      if (!in_message) {
        in_message = true;
        message_text = op == 1;
        message.clear();
      }
      message.append(data);
      if (!fin) continue;
      in_message = false;
      HandleMessage(message_text, message, false);
    }
  }

  void HandleMessage(bool text, std::string_view payload, bool in_chunk) {
    if (text && !websocket::detail::check_utf8(payload.data(), payload.size()))
      return Fail(websocket::close_code::bad_payload);
    if (on_view) {
      current = payload;
      current_in_chunk = in_chunk;
      const bool taken = on_view(text, payload);
      current = {};
      if (taken) return;
    }
    WsFrame frame{text, std::string(payload)};
    if (on_frame && on_frame(frame)) return;
    std::lock_guard lock(mu);
    frames.push_back(std::move(frame));
    cv.notify_all();
  }

  // A ping is answered with its payload; a close ends the connection once
  // it is echoed (or, after a Close, at once).
  void Control(unsigned op, std::string_view data) {
    if (op != 8) {
      {
        std::lock_guard lock(mu);
        (op == 9 ? pings : pongs).emplace_back(data);
        cv.notify_all();
      }
      if (op == 9 && !close_sent) {
        std::string pong;
        AppendFrameHeader(pong, 0x8a, data.size());
        pong.append(data);
        Enqueue(Op{kFrames, std::make_shared<std::string>(std::move(pong)), 0, nullptr});
      }
      return;
    }
    websocket::close_reason reason;
    beast::error_code ec;
    websocket::detail::read_close(reason, asio::const_buffer(data.data(), data.size()), ec);
    if (ec) return Fail(websocket::close_code::protocol_error);
    {
      std::lock_guard lock(mu);
      close_frame =
          std::make_pair(static_cast<uint16_t>(reason.code), std::string(reason.reason.c_str()));
    }
    stop_reading = true;
    if (close_sent) {
      if (close_done) close_done->set_value(true);
      close_done.reset();
      return Enqueue(Op{kLinger, nullptr, 0, nullptr});
    }
    close_sent = true;
    Enqueue(Op{kFrames,
               std::make_shared<std::string>(
                   CloseFrame(static_cast<uint16_t>(reason.code), reason.reason.c_str())),
               0, nullptr});
    Enqueue(Op{kLinger, nullptr, 0, nullptr});
  }

  // Fails a client that breaks the protocol, as Beast does: a close frame
  // with the code, then the end of the connection.
  void Fail(uint16_t code) {
    stop_reading = true;
    if (close_done) close_done->set_value(false);
    close_done.reset();
    if (close_sent) return Enqueue(Op{kLinger, nullptr, 0, nullptr});
    close_sent = true;
    Enqueue(Op{kFrames, std::make_shared<std::string>(CloseFrame(code, {})), 0, nullptr});
    Enqueue(Op{kLinger, nullptr, 0, nullptr});
  }

  // Once the close is written, as Beast ends a connection: what the client
  // still sends is read and dropped until it ends its side.
  void Linger() {
    char scratch[4096];
    for (;;) {
      if (torn_down) return;
      beast::error_code ec;
      Socket().read_some(asio::buffer(scratch), ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        Socket().async_wait(tcp::socket::wait_read,
                            [self = shared_from_this()](beast::error_code wait_ec) {
                              if (wait_ec) return self->TearDown();
                              self->Linger();
                            });
        return;
      }
      if (ec) return TearDown();
    }
  }

  void ConnectionLost() {
    if (close_done) close_done->set_value(false);
    close_done.reset();
    MarkClosed();
  }

  // Sets the frame hook (one of the two) and hands it the frames waiting now.
  void Install(std::function<bool(WsFrame&)> frame_fn,
               std::function<bool(bool, std::string_view)> view_fn) {
    asio::post(ws.get_executor(), [self = shared_from_this(), frame_fn = std::move(frame_fn),
                                   view_fn = std::move(view_fn)]() mutable {
      self->on_frame = std::move(frame_fn);
      self->on_view = std::move(view_fn);
      // No frame arrives meanwhile: reads end on this thread.
      std::deque<WsFrame> waiting;
      {
        std::lock_guard lock(self->mu);
        waiting.swap(self->frames);
      }
      std::deque<WsFrame> kept;
      for (auto& frame : waiting) {
        self->hook_frame = &frame.payload;
        bool taken = self->on_view ? self->on_view(frame.text, frame.payload)
                                   : self->on_frame && self->on_frame(frame);
        self->hook_frame = nullptr;
        if (!taken) kept.push_back(std::move(frame));
      }
      {
        std::lock_guard lock(self->mu);
        self->frames.insert(self->frames.begin(), std::make_move_iterator(kept.begin()),
                            std::make_move_iterator(kept.end()));
      }
      self->FlushReplies();
    });
  }

  void TearDown() {
    if (torn_down) return;
    torn_down = true;
    if (close_done) close_done->set_value(false);
    close_done.reset();
    beast::error_code ec;
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws).socket().close(ec);
    MarkClosed();
  }

  void Enqueue(Op op) {
    ops.push_back(std::move(op));
    if (!writing) Next();
  }

  void Next() {
    if (ops.empty()) {
      writing = false;
      return;
    }
    writing = true;
    Op op = std::move(ops.front());
    ops.pop_front();
    if (torn_down) {
      if (op.done) op.done->set_value(op.kind == kDrop);
      Next();
      return;
    }
    auto finish = [self = shared_from_this(), op](beast::error_code ec, size_t = 0) {
      if (op.done) op.done->set_value(!ec);
      self->Next();
    };
    switch (op.kind) {
      case kText:
      case kBinary:
        ws.text(op.kind == kText);
        ws.async_write(asio::buffer(*op.payload), finish);
        break;
      case kPing:
        ws.async_ping(websocket::ping_data(op.payload->c_str()),
                      [finish](beast::error_code ec) { finish(ec); });
        break;
      case kClose:
        if (chunked) {
          // Written beside Beast, whose close would read: the client's close
          // comes through the chunked reader (Control).
          if (close_sent) {
            if (op.done) op.done->set_value(false);
            return Next();
          }
          close_sent = true;
          close_done = op.done;
          auto bytes = std::make_shared<std::string>(CloseFrame(op.code, *op.payload));
          asio::async_write(ws.next_layer(), asio::buffer(*bytes),
                            [self = shared_from_this(), bytes](beast::error_code ec, size_t) {
                              if (ec && self->close_done) self->close_done->set_value(false);
                              if (ec) self->close_done.reset();
                              self->Next();
                            });
          break;
        }
        ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(op.code),
                                               op.payload->c_str()),
                       [finish](beast::error_code ec) { finish(ec); });
        break;
      case kDrop:
        TearDown();
        finish(beast::error_code{});
        break;
      case kFrames:
        asio::async_write(ws.next_layer(), asio::buffer(*op.payload), finish);
        break;
      case kLinger: {
        beast::error_code ec;
        Socket().shutdown(tcp::socket::shutdown_send, ec);
        Linger();
        finish(beast::error_code{});
        break;
      }
    }
  }
};

WsPeer::WsPeer(std::shared_ptr<Impl> impl, std::string target, Headers headers)
    : impl_(std::move(impl)), target_(std::move(target)), headers_(std::move(headers)) {}

WsPeer::~WsPeer() = default;

std::string WsPeer::Header(std::string_view name) const {
  auto it = headers_.find(std::string(name));
  return it == headers_.end() ? std::string() : it->second;
}

bool WsPeer::Run(int kind, std::string payload, uint16_t code) {
  if (*impl_->stopped) return false;
  auto done = std::make_shared<std::promise<bool>>();
  auto result = done->get_future();
  Impl::Op op{kind, std::make_shared<std::string>(std::move(payload)), code, done};
  asio::post(impl_->ws.get_executor(), [impl = impl_, op]() mutable { impl->Enqueue(op); });
  auto deadline = std::chrono::steady_clock::now() + WaitDeadline();
  while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    if (*impl_->stopped || std::chrono::steady_clock::now() > deadline) return false;
  }
  return result.get();
}

bool WsPeer::PostText(std::string payload) {
  if (*impl_->stopped) return false;
  // Nobody waits for its outcome, so it has no promise.
  Impl::Op op{kText, std::make_shared<std::string>(std::move(payload)), 0, nullptr};
  asio::post(impl_->ws.get_executor(),
             [impl = impl_, op = std::move(op)]() mutable { impl->Enqueue(std::move(op)); });
  return true;
}

void WsPeer::QueueReply(std::string_view payload) {
  impl_->QueueReply(payload);
}

std::unique_ptr<WsFrameStorage> WsPeer::TakeFrame() {
  return impl_->TakeFrame();
}

void WsPeer::ReturnFrame(std::unique_ptr<WsFrameStorage> storage) {
  if (!storage) return;
  // The chunk of a frame of the chunked reader is free for later reads.
  storage->impl_->chunk.reset();
  storage->impl_->view = {};
  constexpr size_t kMostSpares = 64;
  std::lock_guard lock(impl_->mu);
  if (impl_->spare_storage.size() < kMostSpares) impl_->spare_storage.push_back(std::move(storage));
}

void WsPeer::OnFrame(std::function<bool(WsFrame&)> fn) {
  impl_->Install(std::move(fn), nullptr);
}

void WsPeer::OnFrameView(std::function<bool(bool text, std::string_view payload)> fn) {
  impl_->Install(nullptr, std::move(fn));
}

bool WsPeer::SendText(std::string payload) {
  return Run(kText, std::move(payload));
}
bool WsPeer::SendJson(const nlohmann::json& value) {
  return Run(kText, value.dump());
}
bool WsPeer::SendBinary(std::string payload) {
  return Run(kBinary, std::move(payload));
}
bool WsPeer::Ping(std::string payload) {
  return Run(kPing, std::move(payload));
}
bool WsPeer::Close(uint16_t code, std::string reason) {
  return Run(kClose, std::move(reason), code);
}
void WsPeer::Drop() {
  Run(kDrop, {});
}

std::optional<WsFrame> WsPeer::Receive(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mu);
  if (!impl_->cv.wait_for(lock, timeout, [&] { return !impl_->frames.empty() || impl_->closed; }) ||
      impl_->frames.empty()) {
    return std::nullopt;
  }
  WsFrame frame = std::move(impl_->frames.front());
  impl_->frames.pop_front();
  return frame;
}

std::optional<nlohmann::json> WsPeer::ReceiveJson(std::chrono::milliseconds timeout) {
  auto frame = Receive(timeout);
  if (!frame) return std::nullopt;
  return frame->Json();
}

std::optional<nlohmann::json> WsPeer::ReceiveJsonWhere(
    const std::function<bool(const nlohmann::json&)>& pred, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto value = ReceiveJson(left);
    if (!value) return std::nullopt;
    if (pred(*value)) return value;
  }
}

std::vector<std::string> WsPeer::pongs() const {
  std::lock_guard lock(impl_->mu);
  return impl_->pongs;
}

std::vector<std::string> WsPeer::pings() const {
  std::lock_guard lock(impl_->mu);
  return impl_->pings;
}

bool WsPeer::WaitForPong(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return !impl_->pongs.empty(); });
}

bool WsPeer::closed() const {
  std::lock_guard lock(impl_->mu);
  return impl_->closed;
}

bool WsPeer::WaitClosed(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->closed; });
}

std::optional<std::pair<uint16_t, std::string>> WsPeer::close_frame() const {
  std::lock_guard lock(impl_->mu);
  return impl_->close_frame;
}

// ---- FakeWebSocket ----

struct FakeWebSocket::State : std::enable_shared_from_this<FakeWebSocket::State> {
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
  bool chunked = false;

  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::shared_ptr<WsPeer>> accepted_queue;
  std::deque<std::pair<int, std::string>> refusals;
  FakeWebSocket::HandshakeGate gate;
  std::vector<std::weak_ptr<WsPeer::Impl>> sessions;
  size_t accepted = 0;
  size_t refused = 0;

  void AcceptNext() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      auto impl =
          std::make_shared<WsPeer::Impl>(std::move(socket), stopped, shared_from_this(), chunked);
      {
        std::lock_guard lock(mu);
        sessions.push_back(impl);
      }
      Handshake(impl);
      AcceptNext();
    });
  }

  void Handshake(std::shared_ptr<WsPeer::Impl> impl) {
    http::async_read(impl->ws.next_layer(), impl->buffer, impl->request,
                     [this, impl](beast::error_code ec, size_t) {
                       if (ec) return impl->TearDown();
                       std::optional<std::pair<int, std::string>> refusal;
                       {
                         std::lock_guard lock(mu);
                         if (!refusals.empty()) {
                           refusal = std::move(refusals.front());
                           refusals.pop_front();
                           ++refused;
                           cv.notify_all();
                         }
                       }
                       if (refusal) return Refuse(impl, refusal->first, refusal->second);
                       if (!websocket::is_upgrade(impl->request)) {
                         return Refuse(impl, 426, "websocket upgrade required");
                       }
                       FakeWebSocket::HandshakeGate g;
                       {
                         std::lock_guard lock(mu);
                         g = gate;
                       }
                       if (g) return Gate(impl, std::move(g));
                       Upgrade(impl);
                     });
  }

  void Gate(std::shared_ptr<WsPeer::Impl> impl, FakeWebSocket::HandshakeGate g) {
    std::string target(impl->request.target());
    Headers headers;
    for (const auto& field : impl->request) {
      headers.emplace(std::string(field.name_string()), std::string(field.value()));
    }
    std::thread([self = shared_from_this(), impl, g = std::move(g), target, headers] {
      auto refusal = g(target, headers);
      asio::post(self->ioc, [self, impl, refusal] {
        if (*self->stopped) return impl->TearDown();
        if (refusal) {
          std::lock_guard lock(self->mu);
          ++self->refused;
        }
        if (refusal) return self->Refuse(impl, refusal->first, refusal->second);
        self->Upgrade(impl);
      });
    }).detach();
  }

  void Refuse(std::shared_ptr<WsPeer::Impl> impl, int status, std::string body) {
    auto res = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(status), impl->request.version());
    res->set(http::field::content_type, "text/plain");
    res->keep_alive(false);
    res->body() = std::move(body);
    res->prepare_payload();
    http::async_write(impl->ws.next_layer(), *res,
                      [impl, res](beast::error_code, size_t) { impl->TearDown(); });
  }

  void Upgrade(std::shared_ptr<WsPeer::Impl> impl) {
    impl->ws.auto_fragment(false);
    impl->ws.async_accept(impl->request, [this, impl](beast::error_code ec) {
      if (ec) return impl->TearDown();
      Headers headers;
      for (const auto& field : impl->request) {
        headers.emplace(std::string(field.name_string()), std::string(field.value()));
      }
      auto peer = std::shared_ptr<WsPeer>(
          new WsPeer(impl, std::string(impl->request.target()), std::move(headers)));
      impl->buffer.consume(impl->buffer.size());
      impl->StartReading();
      std::lock_guard lock(mu);
      ++accepted;
      accepted_queue.push_back(std::move(peer));
      cv.notify_all();
    });
  }
};

FakeWebSocket::FakeWebSocket(std::string thread_name, Reader reader)
    : state_(std::make_shared<State>()) {
  state_->chunked = reader == Reader::kChunks;
  beast::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol(), ec);
  if (!ec) state_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) state_->acceptor.bind(endpoint, ec);
  if (!ec) state_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error("stand-in websocket: cannot listen on 127.0.0.1: " + ec.message());
  port_ = state_->acceptor.local_endpoint().port();
  state_->AcceptNext();
  thread_ = std::thread([state = state_, name = std::move(thread_name)] {
    NameThisThread(name);
    state->ioc.run();
  });
}

FakeWebSocket::~FakeWebSocket() {
  *state_->stopped = true;
  asio::post(state_->ioc, [state = state_] {
    beast::error_code ec;
    state->acceptor.close(ec);
    std::vector<std::shared_ptr<WsPeer::Impl>> live;
    {
      std::lock_guard lock(state->mu);
      for (auto& weak : state->sessions) {
        if (auto s = weak.lock()) live.push_back(std::move(s));
      }
    }
    for (auto& s : live)
      s->TearDown();
  });
  // With the acceptor and every socket closed the io loop runs out of work.
  thread_.join();
  std::lock_guard lock(state_->mu);
  state_->accepted_queue.clear();
}

std::string FakeWebSocket::url(std::string_view path) const {
  std::string p(path);
  if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
  return "ws://127.0.0.1:" + std::to_string(port_) + p;
}

void FakeWebSocket::RefuseNextHandshake(int status, std::string body) {
  std::lock_guard lock(state_->mu);
  state_->refusals.emplace_back(status, std::move(body));
}

void FakeWebSocket::GateHandshakes(HandshakeGate gate) {
  std::lock_guard lock(state_->mu);
  state_->gate = std::move(gate);
}

std::shared_ptr<WsPeer> FakeWebSocket::Accept(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mu);
  if (!state_->cv.wait_for(lock, timeout, [&] { return !state_->accepted_queue.empty(); })) {
    return nullptr;
  }
  auto peer = std::move(state_->accepted_queue.front());
  state_->accepted_queue.pop_front();
  return peer;
}

size_t FakeWebSocket::accepted() const {
  std::lock_guard lock(state_->mu);
  return state_->accepted;
}

size_t FakeWebSocket::refused() const {
  std::lock_guard lock(state_->mu);
  return state_->refused;
}

}  // namespace tamso::harness
