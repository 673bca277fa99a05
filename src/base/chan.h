// Bounded channels in the manner of Go's buffered channels, and a Selector that
// waits on several channels, a context and a timeout at once.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/waitable.h"

namespace tamso::base {

// "send on closed channel"
const Error& ChannelClosed();

template <class T>
class Chan : public Waitable {
 public:
  // capacity >= 1: sends block (or TrySend fails) while that many items wait.
  explicit Chan(size_t capacity) : capacity_(capacity ? capacity : 1) {}

  // Blocks while the channel is full. Fails with ChannelClosed when closed, or
  // with the context's error when it ends first.
  Status Send(const Context& ctx, T value) {
    auto signal = std::make_shared<Signal>();
    send_waiters_.Add(signal);
    ctx.done().AddSignal(signal);
    Status result;
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (closed_) {
          result = ChannelClosed();
          break;
        }
        if (items_.size() < capacity_) {
          items_.push_back(std::move(value));
          break;
        }
      }
      if (auto err = ctx.Err()) {
        result = *err;
        break;
      }
      signal->Wait();
    }
    ctx.done().RemoveSignal(signal);
    send_waiters_.Remove(signal);
    if (result.ok()) recv_waiters_.NotifyAll();
    return result;
  }

  // Sends without blocking; false when full or closed.
  bool TrySend(T value) {
    {
      std::lock_guard lock(mu_);
      if (closed_ || items_.size() >= capacity_) return false;
      items_.push_back(std::move(value));
    }
    recv_waiters_.NotifyAll();
    return true;
  }

  // Receives without blocking: the next item, or nothing when empty. `closed`
  // tells whether the channel is closed and drained.
  std::optional<T> TryRecv(bool* closed = nullptr) {
    std::optional<T> out;
    {
      std::lock_guard lock(mu_);
      if (!items_.empty()) {
        out = std::move(items_.front());
        items_.pop_front();
      }
      if (closed) *closed = !out && closed_;
    }
    if (out) send_waiters_.NotifyAll();
    return out;
  }

  // Blocks for the next item; nothing once closed and drained; the context's
  // error when it ends first.
  Result<std::optional<T>> Recv(const Context& ctx) {
    auto signal = std::make_shared<Signal>();
    recv_waiters_.Add(signal);
    ctx.done().AddSignal(signal);
    Result<std::optional<T>> result = std::optional<T>();
    for (;;) {
      bool closed = false;
      if (auto v = TryRecv(&closed)) {
        result = std::move(v);
        break;
      }
      if (closed) break;
      if (auto err = ctx.Err()) {
        result = *err;
        break;
      }
      signal->Wait();
    }
    ctx.done().RemoveSignal(signal);
    recv_waiters_.Remove(signal);
    return result;
  }

  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    recv_waiters_.NotifyAll();
    send_waiters_.NotifyAll();
  }

  bool closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }
  size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }
  size_t capacity() const { return capacity_; }

  // Waitable: signalled when an item arrives or the channel closes.
  void AddSignal(const std::shared_ptr<Signal>& s) const override { recv_waiters_.Add(s); }
  void RemoveSignal(const std::shared_ptr<Signal>& s) const override { recv_waiters_.Remove(s); }

 private:
  const size_t capacity_;
  mutable std::mutex mu_;
  std::deque<T> items_;
  bool closed_ = false;
  mutable Notifier recv_waiters_;
  mutable Notifier send_waiters_;
};

// A signal-once event: Wait returns once Fire has been called (Go's closed
// "done" channel).
class Event : public Waitable {
 public:
  void Fire() {
    {
      std::lock_guard lock(mu_);
      if (fired_) return;
      fired_ = true;
    }
    waiters_.NotifyAll();
  }
  bool Fired() const {
    std::lock_guard lock(mu_);
    return fired_;
  }
  // True when fired; false when the context ended or the timeout passed first.
  bool Wait(const Context& ctx, std::optional<Duration> timeout = std::nullopt) const;

  void AddSignal(const std::shared_ptr<Signal>& s) const override { waiters_.Add(s); }
  void RemoveSignal(const std::shared_ptr<Signal>& s) const override { waiters_.Remove(s); }

 private:
  mutable std::mutex mu_;
  bool fired_ = false;
  mutable Notifier waiters_;
};

// Waits for the first of several cases, like Go's select statement:
//
//   Selector sel;
//   sel.OnRecv(events, [&](std::optional<Event> ev) { ... });  // nullopt: closed
//   sel.OnRecv(errors, [&](std::optional<Error> e) { ... });
//   sel.OnTimeout(2s, [&] { ... });
//   TAMSO_TRY(sel.Wait(ctx));   // the context's error if it ends first
//
// Exactly one handler runs per Wait. Cases are tried in the order added.
class Selector {
 public:
  template <class T>
  Selector& OnRecv(Chan<T>& ch, std::function<void(std::optional<T>)> handler) {
    cases_.push_back(Case{&ch, [&ch, handler = std::move(handler)]() {
                            bool closed = false;
                            auto v = ch.TryRecv(&closed);
                            if (!v && !closed) return false;
                            handler(std::move(v));
                            return true;
                          }});
    return *this;
  }
  Selector& OnEvent(const Event& ev, std::function<void()> handler) {
    cases_.push_back(Case{&ev, [&ev, handler = std::move(handler)]() {
                            if (!ev.Fired()) return false;
                            handler();
                            return true;
                          }});
    return *this;
  }
  Selector& OnTimeout(Duration d, std::function<void()> handler) {
    timeout_ = d;
    on_timeout_ = std::move(handler);
    return *this;
  }
  // Runs the first ready case; the context's error when it ends first.
  Status Wait(const Context& ctx);

 private:
  struct Case {
    const Waitable* source;
    std::function<bool()> try_run;
  };
  std::vector<Case> cases_;
  std::optional<Duration> timeout_;
  std::function<void()> on_timeout_;
};

}  // namespace tamso::base
