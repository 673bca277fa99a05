// Go-style contexts: cancellation, deadlines and request-scoped values.
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.h"
#include "base/waitable.h"

namespace tamso::base {

using Duration = std::chrono::nanoseconds;
using SteadyTime = std::chrono::steady_clock::time_point;

// "context canceled" and "context deadline exceeded"; test with Is().
const Error& Canceled();
const Error& DeadlineExceeded();

namespace detail {
struct CancelNode;
struct ValueNode;
}  // namespace detail

using CancelFunc = std::function<void()>;

class Context {
 public:
  // The background context: never cancelled, no deadline, no values.
  Context() = default;

  // The reason the context ended (Canceled or DeadlineExceeded, or the cause
  // given to a cancel), or nothing while it is live.
  std::optional<Error> Err() const;
  bool Done() const { return Err().has_value(); }
  std::optional<SteadyTime> Deadline() const;
  // Time left before the deadline (none when there is no deadline).
  std::optional<Duration> Remaining() const;

  // The value stored under key by WithValue in this context or an ancestor.
  const std::any* Value(const void* key) const;
  template <class T>
  const T* ValueAs(const void* key) const {
    const std::any* v = Value(key);
    return v ? std::any_cast<T>(v) : nullptr;
  }

  // Registers fn to run once when the context ends (at once if it has ended).
  // Returns a function that unregisters it (Go's context.AfterFunc).
  std::function<void()> AfterFunc(std::function<void()> fn) const;

  // As a Waitable: ready when the context has ended.
  const Waitable& done() const;

 private:
  friend std::pair<Context, CancelFunc> WithCancel(const Context&);
  friend std::pair<Context, CancelFunc> WithDeadline(const Context&, SteadyTime);
  friend std::pair<Context, std::function<void(Error)>> WithCancelCause(const Context&);
  friend Context WithValue(const Context&, const void*, std::any);
  friend Context WithoutCancel(const Context&);

  std::shared_ptr<detail::CancelNode> cancel_;
  std::shared_ptr<const detail::ValueNode> values_;
};

inline Context Background() {
  return Context();
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent);
// A cancel that records a cause: Err() returns that cause.
std::pair<Context, std::function<void(Error)>> WithCancelCause(const Context& parent);
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime deadline);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Duration timeout);
Context WithValue(const Context& parent, const void* key, std::any value);
// Keeps the values of parent but none of its cancellation or deadline.
Context WithoutCancel(const Context& parent);

// Sleeps for d; returns early with the context's error when it ends.
Status Sleep(const Context& ctx, Duration d);

}  // namespace tamso::base
