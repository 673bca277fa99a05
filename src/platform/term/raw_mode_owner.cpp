/*
 * Keeps one weak reference under a mutex and makes it strong only while a restore runs.
 */
#include "platform/term/raw_mode_owner.h"

#include <mutex>

namespace tamso::platform::term {

namespace {

// The one owner a forced exit reaches, with its lock.
struct OwnerSlot {
  std::mutex mu;
  std::weak_ptr<RawModeOwner> owner;
};

OwnerSlot& ownerSlot() {
  static OwnerSlot slot;
  return slot;
}

}  // namespace

void SetRawModeOwner(std::weak_ptr<RawModeOwner> owner) {
  OwnerSlot& slot = ownerSlot();
  std::lock_guard lock(slot.mu);
  slot.owner = std::move(owner);
}

void RestoreRawModeOwner() {
  std::shared_ptr<RawModeOwner> owner;
  {
    OwnerSlot& slot = ownerSlot();
    std::lock_guard lock(slot.mu);
    owner = slot.owner.lock();
  }
  // Called with the lock released, so RestoreTerminal may use the slot itself; the shared_ptr
  // keeps the owner alive meanwhile.
  if (owner) owner->RestoreTerminal();
}

}  // namespace tamso::platform::term
