// The hub's screens: for each view, the handler of its keys, of its messages
// and its drawing.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/term/runtime.h"

namespace tamso::platform::term {
struct KeyMsg;
}  // namespace tamso::platform::term

namespace tamso::tui {

struct hubModel;

struct hubScreen {
  using result = std::pair<hubModel, platform::term::Cmd>;

  int id = 0;
  result (*key)(const hubModel&, const platform::term::KeyMsg&) = nullptr;
  // The answers of the screen's loads and actions, whatever view shows;
  // nothing for a message that is not one of them.
  std::optional<result> (*message)(const hubModel&, const platform::term::Msg&) = nullptr;
  std::string (*render)(const hubModel&) = nullptr;
  // A screen with a model of its own (a wizard, the run monitor): every
  // message while it shows and is open; nothing while it is closed. Null for
  // the other screens.
  std::optional<result> (*ownModel)(const hubModel&, const platform::term::Msg&) = nullptr;
};

// The screen of a view; null for a view that has none.
const hubScreen* findScreen(int id);

// The first screen's answer to msg, whatever view shows; nothing when msg is
// no screen's.
std::optional<hubScreen::result> screenMessage(const hubModel& m, const platform::term::Msg& msg);

}  // namespace tamso::tui
