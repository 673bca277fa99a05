/*
 * Animates through a loop of commands: Tick captures the current id and tag, the timer returns
 * them in a message, and Update accepts only a matching pair before it asks for the next tick.
 */
#include "platform/term/spinner.h"

#include <atomic>

namespace tamso::platform::term {
namespace {

int NextSpinnerID() {
  // Only hands out identities; nothing else depends on it.
  static std::atomic<int> last{0};
  return ++last;
}

}  // namespace

Spinner::Spinner(std::vector<std::string> frames, base::Duration interval, Style style)
    : frames_(std::move(frames)), interval_(interval), style_(style), id_(NextSpinnerID()) {
  // View and the modulo in Update both need at least one frame.
  if (frames_.empty()) frames_.push_back("");
}

Cmd Spinner::Tick() const {
  int id = id_;
  int tag = tag_;
  return term::Tick(interval_, [id, tag]() -> Msg { return SpinnerTickMsg{id, tag}; });
}

Cmd Spinner::Update(const Msg& msg) {
  const auto* tick = std::any_cast<SpinnerTickMsg>(&msg);
  if (!tick || tick->id != id_ || tick->tag != tag_) return nullptr;
  frame_ = (frame_ + 1) % frames_.size();
  // From here a duplicate of the tick just taken no longer matches.
  ++tag_;
  return Tick();
}

std::string Spinner::View() const {
  return style_.Render(frames_[frame_]);
}

}  // namespace tamso::platform::term
