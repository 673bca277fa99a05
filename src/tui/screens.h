// The hub's screens: for each view, the handler of its keys and its drawing.
#pragma once

#include <string>
#include <utility>

#include "platform/term/runtime.h"

namespace tamso::platform::term {
struct KeyMsg;
}  // namespace tamso::platform::term

namespace tamso::tui {

struct hubModel;

struct hubScreen {
  int id = 0;
  std::pair<hubModel, platform::term::Cmd> (*key)(const hubModel&,
                                                  const platform::term::KeyMsg&) = nullptr;
  std::string (*render)(const hubModel&) = nullptr;
};

// The screen of a view; null for a view that has none.
const hubScreen* findScreen(int id);

}  // namespace tamso::tui
