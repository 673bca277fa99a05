/*
 * Builds a tree of cancellation nodes and a separate linked list of values, which copies of a
 * Context share. Cancelling a node stores its error, wakes the waiters, runs the registered
 * functions and then descends to the children. One background thread turns deadlines into
 * cancellations. A Context without a node can't end, and its methods answer accordingly. Sleep
 * waits on the node's notifier until the time is up or the context ends.
 */
#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tamso::base {

const Error& Canceled() {
  static const Error* err = new Error("context canceled");
  return *err;
}

const Error& DeadlineExceeded() {
  static const Error* err = new Error("context deadline exceeded");
  return *err;
}

namespace detail {

struct CancelNode : Waitable, std::enable_shared_from_this<CancelNode> {
  mutable std::mutex mu;
  std::optional<Error> err;
  std::optional<SteadyTime> deadline;
  // Weak, so a long-lived parent does not keep finished children in memory; Adopt clears out the
  // expired entries.
  std::vector<std::weak_ptr<CancelNode>> children;
  std::vector<std::pair<uint64_t, std::function<void()>>> after;
  uint64_t next_after_id = 1;
  mutable Notifier notifier;

  void AddSignal(const std::shared_ptr<Signal>& s) const override { notifier.Add(s); }
  void RemoveSignal(const std::shared_ptr<Signal>& s) const override { notifier.Remove(s); }

  // The first cause wins: a later call returns at the check of err. Both lists are swapped out
  // under the lock and used after it is released, so a callback may call Err() or an unregister
  // function on this same node without deadlocking. Callbacks run on the cancelling thread, before
  // the children are cancelled.
  void Cancel(const Error& why) {
    std::vector<std::weak_ptr<CancelNode>> kids;
    std::vector<std::pair<uint64_t, std::function<void()>>> fns;
    {
      std::lock_guard lock(mu);
      if (err) return;
      err = why;
      kids.swap(children);
      fns.swap(after);
    }
    notifier.NotifyAll();
    for (auto& f : fns)
      f.second();
    for (auto& k : kids) {
      if (auto child = k.lock()) child->Cancel(why);
    }
  }

  std::optional<Error> Err() const {
    std::lock_guard lock(mu);
    return err;
  }

  // Links child under this node; cancels it at once if this node has ended.
  void Adopt(const std::shared_ptr<CancelNode>& child) {
    std::optional<Error> already;
    {
      // The check and the insertion share one lock. A parent that ends at the same moment either
      // finds the child in its list or is seen here as ended, so the child can't slip between the
      // two.
      std::lock_guard lock(mu);
      if (err) {
        already = err;
      } else {
        // Shorter lists skip the scan for expired children.
        if (children.size() >= 64) {
          std::erase_if(children, [](const std::weak_ptr<CancelNode>& w) { return w.expired(); });
        }
        children.push_back(child);
      }
    }
    if (already) child->Cancel(*already);
  }
};

struct ValueNode {
  std::shared_ptr<const ValueNode> parent;
  const void* key;
  std::any value;
};

namespace {

// One thread that fires context deadlines.
class DeadlineTimer {
 public:
  static DeadlineTimer& Get() {
    static DeadlineTimer* timer = new DeadlineTimer();  // lives for the process
    return *timer;
  }

  // The thread starts with the first entry, so a process that sets no deadlines does without it.
  // The notify makes Run look again, since the new entry may be earlier than the one it is waiting
  // for.
  void Schedule(SteadyTime when, const std::shared_ptr<CancelNode>& node) {
    {
      std::lock_guard lock(mu_);
      entries_.emplace(when, node);
      if (!started_) {
        started_ = true;
        std::thread([this] { Run(); }).detach();
      }
    }
    cv_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (entries_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = entries_.begin();
      if (std::chrono::steady_clock::now() < first->first) {
        cv_.wait_until(lock, first->first);
        continue;
      }
      std::weak_ptr<CancelNode> node = first->second;
      entries_.erase(first);
      // Unlocked during the cancellation, because Cancel runs callbacks, and one that creates a
      // new deadline comes back through Schedule, which takes mu_.
      lock.unlock();
      if (auto n = node.lock()) n->Cancel(DeadlineExceeded());
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  // Ordered by time, so begin() is the next to fire; a multimap because contexts may share a
  // deadline. An entry may outlive its context, and Run then drops it when it comes due.
  std::multimap<SteadyTime, std::weak_ptr<CancelNode>> entries_;
  bool started_ = false;
};

// The done-source of a context that can never end.
class NeverDone : public Waitable {
 public:
  void AddSignal(const std::shared_ptr<Signal>&) const override {}
  void RemoveSignal(const std::shared_ptr<Signal>&) const override {}
};

}  // namespace
}  // namespace detail

std::optional<Error> Context::Err() const {
  if (!cancel_) return std::nullopt;
  return cancel_->Err();
}

std::optional<SteadyTime> Context::Deadline() const {
  if (!cancel_) return std::nullopt;
  std::lock_guard lock(cancel_->mu);
  return cancel_->deadline;
}

std::optional<Duration> Context::Remaining() const {
  auto d = Deadline();
  if (!d) return std::nullopt;
  // Negative once the deadline has passed.
  return std::chrono::duration_cast<Duration>(*d - std::chrono::steady_clock::now());
}

const std::any* Context::Value(const void* key) const {
  // Walks from the newest value outwards, so a later WithValue hides an earlier one under the same
  // key. Keys are compared by address, not by content.
  for (const detail::ValueNode* n = values_.get(); n; n = n->parent.get()) {
    if (n->key == key) return &n->value;
  }
  return nullptr;
}

// err is checked and fn registered under one lock, so fn is either in the list that Cancel takes
// or run here, not both. When run here, it runs on the caller's thread with the lock released. The
// returned function can't stop a call once Cancel has swapped the list out.
std::function<void()> Context::AfterFunc(std::function<void()> fn) const {
  if (!cancel_) return [] {};
  uint64_t id;
  {
    std::lock_guard lock(cancel_->mu);
    if (!cancel_->err) {
      id = cancel_->next_after_id++;
      cancel_->after.emplace_back(id, std::move(fn));
      std::weak_ptr<detail::CancelNode> weak = cancel_;
      return [weak, id] {
        if (auto node = weak.lock()) {
          std::lock_guard lock(node->mu);
          std::erase_if(node->after, [id](const auto& p) { return p.first == id; });
        }
      };
    }
  }
  fn();
  return [] {};
}

const Waitable& Context::done() const {
  static const detail::NeverDone never;
  if (!cancel_) return never;
  return *cancel_;
}

namespace {

std::shared_ptr<detail::CancelNode> NewChild(const Context& parent,
                                             const std::shared_ptr<detail::CancelNode>& pnode) {
  auto node = std::make_shared<detail::CancelNode>();
  if (pnode) {
    {
      std::lock_guard lock(pnode->mu);
      node->deadline = pnode->deadline;
    }
    pnode->Adopt(node);
  }
  return node;
}

}  // namespace

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  Context ctx = parent;
  ctx.cancel_ = NewChild(parent, parent.cancel_);
  // Held weakly, so keeping the cancel function does not keep the node alive; the call does
  // nothing once the node is gone.
  std::weak_ptr<detail::CancelNode> weak = ctx.cancel_;
  return {ctx, [weak] {
            if (auto n = weak.lock()) n->Cancel(Canceled());
          }};
}

std::pair<Context, std::function<void(Error)>> WithCancelCause(const Context& parent) {
  Context ctx = parent;
  ctx.cancel_ = NewChild(parent, parent.cancel_);
  std::weak_ptr<detail::CancelNode> weak = ctx.cancel_;
  return {ctx, [weak](Error cause) {
            if (auto n = weak.lock()) n->Cancel(cause);
          }};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime deadline) {
  Context ctx = parent;
  ctx.cancel_ = NewChild(parent, parent.cancel_);
  bool schedule = false;
  {
    std::lock_guard lock(ctx.cancel_->mu);
    // Only a tighter deadline counts. Under a parent that ends in 10s, asking for 30s leaves the
    // inherited 10s in place, while asking for 5s replaces it and needs a timer entry.
    if (!ctx.cancel_->deadline || deadline < *ctx.cancel_->deadline) {
      ctx.cancel_->deadline = deadline;
      schedule = true;
    }
  }
  if (schedule) {
    // A deadline already past skips the timer thread, so the context has ended before the caller
    // receives it.
    if (deadline <= std::chrono::steady_clock::now()) {
      ctx.cancel_->Cancel(DeadlineExceeded());
    } else {
      detail::DeadlineTimer::Get().Schedule(deadline, ctx.cancel_);
    }
  }
  std::weak_ptr<detail::CancelNode> weak = ctx.cancel_;
  return {ctx, [weak] {
            if (auto n = weak.lock()) n->Cancel(Canceled());
          }};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Duration timeout) {
  return WithDeadline(parent, std::chrono::steady_clock::now() + timeout);
}

Context WithValue(const Context& parent, const void* key, std::any value) {
  Context ctx = parent;
  ctx.values_ = std::make_shared<const detail::ValueNode>(
      detail::ValueNode{parent.values_, key, std::move(value)});
  return ctx;
}

Context WithoutCancel(const Context& parent) {
  // Starts from an empty Context, not a copy of parent, so cancel_ stays null.
  Context ctx;
  ctx.values_ = parent.values_;
  return ctx;
}

Status Sleep(const Context& ctx, Duration d) {
  if (auto err = ctx.Err()) return *err;
  auto signal = std::make_shared<Signal>();
  const Waitable& done = ctx.done();
  done.AddSignal(signal);
  auto until = std::chrono::steady_clock::now() + d;
  // With d at zero or below the loop is not entered, and the context's state alone decides the
  // result.
  while (!ctx.Done() && std::chrono::steady_clock::now() < until) {
    signal->WaitUntil(until);
  }
  done.RemoveSignal(signal);
  if (auto err = ctx.Err()) return *err;
  return {};
}

}  // namespace tamso::base
