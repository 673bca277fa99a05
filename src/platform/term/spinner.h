// An animated glyph for full-screen programs. Each spinner has an identity of
// its own (kept by copies), so a tick meant for one spinner never advances
// another, and a tick that arrives late for its spinner starts no second
// chain of ticks.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "platform/term/runtime.h"
#include "platform/term/style.h"

namespace tamso::platform::term {

struct SpinnerTickMsg {
  int id = 0;
  int tag = 0;
};

class Spinner {
 public:
  Spinner(std::vector<std::string> frames, base::Duration interval, Style style = {});

  int ID() const { return id_; }
  // The command that delivers this spinner's next tick after the interval.
  Cmd Tick() const;
  // A tick of this spinner (and of its current chain) shows the next frame
  // and returns the following tick; any other message changes nothing.
  Cmd Update(const Msg& msg);
  // The current frame in the spinner's style.
  std::string View() const;

 private:
  std::vector<std::string> frames_;
  base::Duration interval_;
  Style style_;
  int id_;
  int tag_ = 0;
  size_t frame_ = 0;
};

}  // namespace tamso::platform::term
