// The text forms of the service's raw evidence documents: screens,
// screenshot groups, neighbours and flows.
#include <fmt/format.h>

#include "appgraph/values.h"
#include "base/json/value.h"
#include "cmd/tovra/tovra_print.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

using appgraph::member;
using appgraph::stringMember;

// A group with six items shows the first four and then "... 2 more".
constexpr size_t kRawGroupItems = 4;

// The kind is checked along with emptiness, so callers can return before they print a heading for
// an object, a string or null.
bool nonEmptyRawList(const tovraValue& value) {
  return value.is_array() && !value.empty();
}

// A link line for the member when it is a non-empty string.
void printRawLink(std::string_view label, const tovraValue& item, std::string_view key) {
  if (std::string address = stringMember(item, key); !address.empty()) {
    ui::PrintLink(label, address);
  }
}

}  // namespace

// An empty string counts as missing, so an edge with an empty action_label and an action_type of
// "tap" gives "tap". The result is never empty.
std::string tovraEdgeLabel(const tovraValue& value) {
  for (const char* key : {"action_label", "action_type"}) {
    if (std::string text = stringMember(value, key); !text.empty()) return text;
  }
  return "transition";
}

void printTovraScreens(const tovraValue& value) {
  if (!nonEmptyRawList(value)) return;
  ui::Println();
  ui::PrintInfo("Screens:");
  for (const tovraValue& item : value) {
    // Entries that are not objects are passed over, and the rest keep their order.
    if (item.is_object()) printTovraScreen(item);
  }
}

void printTovraScreen(const tovraValue& value) {
  if (!value.is_object() || value.empty()) return;
  std::string name;
  // The first non-empty member wins. A screen with only an id therefore shows that id twice, once
  // in each column, and one with none of the three leaves the second column empty.
  for (const char* key : {"label", "semantic_name", "id"}) {
    name = stringMember(value, key);
    if (!name.empty()) break;
  }
  ui::PrintDim(fmt::format("  {}  {}", stringMember(value, "id"), name));
  printRawLink("    screenshot", value, "screenshot_url");
  printRawLink("    viewer", value, "viewer_url");
}

void printTovraGroups(const tovraValue& value) {
  if (!value.is_object() || value.empty()) return;
  ui::Println();
  ui::PrintInfo("Screenshot groups:");
  for (auto it = value.begin(); it != value.end(); ++it) {
    const tovraValue& items = it.value();
    // The check comes before the group's name is printed, so an empty or malformed group leaves no
    // bare name behind.
    if (!nonEmptyRawList(items)) continue;
    ui::PrintDim(fmt::format("  {}:", it.key()));
    for (size_t i = 0; i < items.size() && i < kRawGroupItems; ++i) {
      const tovraValue& item = items[i];
      // The observation's own id is preferred; the plain id stands in when it is absent or empty.
      std::string id = stringMember(item, "observation_id");
      if (id.empty()) id = stringMember(item, "id");
      ui::PrintDim("    " + id);
      printRawLink("      screenshot", item, "screenshot_url");
      printRawLink("      viewer", item, "viewer_url");
    }
    // The subtraction is unsigned and stays correct only under this check.
    if (items.size() > kRawGroupItems) {
      ui::PrintDim(fmt::format("    ... {} more", items.size() - kRawGroupItems));
    }
  }
}

void printTovraNeighbors(const tovraValue& value) {
  if (!nonEmptyRawList(value)) return;
  ui::Println();
  ui::PrintInfo("Neighbors:");
  for (const tovraValue& item : value) {
    if (!item.is_object()) continue;
    ui::PrintDim(fmt::format("  {} via {}", stringMember(item, "direction"),
                             tovraEdgeLabel(member(item, "edge"))));
    // The edge line is already out by now, so a neighbour without a screen object still shows its
    // direction and label.
    if (const tovraValue& screen = member(item, "screen"); screen.is_object()) {
      printTovraScreen(screen);
    }
  }
}

void printTovraFlows(const tovraValue& value) {
  if (!nonEmptyRawList(value)) return;
  ui::Println();
  ui::PrintInfo("Flows:");
  for (const tovraValue& item : value) {
    if (!item.is_object()) continue;
    // The support member is handed over as a JSON value, while id and label are read as strings.
    ui::PrintDim(fmt::format("  {}  {}  support={}", stringMember(item, "id"),
                             stringMember(item, "label"),
                             appgraph::tovraDefaultText(member(item, "support"))));
    printRawLink("    viewer", item, "viewer_url");
  }
}

}  // namespace tamso::cmd
