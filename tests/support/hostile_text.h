// Hostile text: words from the service that carry every kind of terminal
// control (window title, hyperlink and clipboard strings, cursor moves, screen
// clears, styles, C1 controls, DEL, bidirectional overrides, zero-width and
// other hidden characters, a long run) and the
// scenario that puts them into every name, description, error text, log line
// and message the stand-in answers.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "support/fake_explorations.h"
#include "support/fake_service.h"
#include "support/sample_org.h"

namespace tamso::harness {

// What follows each word: the controls, then a 500-character run.
const std::string& HostileSuffix();
// The word and HostileSuffix.
std::string Hostile(std::string_view word);

// Every JSON reply of svc from now on gets HostileSuffix after each line of
// each display text (a name, title, description, message, error text, log
// line); the identifiers, statuses, platforms and numbers stay as sent.
void ServeHostileText(FakeService& svc);

// The sample organisation with a module, a script, a tag, a file, global and
// launch variables, the app's knowledge graph, its annotation threads,
// explorations and a recorded run, all answered with hostile text
// (ServeHostileText).
struct HostileOrganisation {
  SampleOrganisation org;
  std::string module_id = "3a000000-0000-4000-8000-000000000001";
  std::string script_id = "3b000000-0000-4000-8000-000000000001";
  std::string session_id = "5e000000-0000-4000-8000-00000000000a";
  std::string run_task_id;                   // the recorded run
  FakeExplorations* explorations = nullptr;  // one of `served`
  std::shared_ptr<void> served;              // the fakes, kept alive with the organisation
};
HostileOrganisation ServeHostileOrganisation(FakeService& svc);

// The traces of the hostile controls in bytes a terminal got ("OSC 52
// (clipboard)", ...), one a line; empty when none is there. With
// full_screen, the controls a full-screen program writes itself (a screen
// clear) are not looked for.
std::string HostileTraces(std::string_view bytes, bool full_screen = false);
// The same for bytes that hold a JSON document, whose strings show the
// words of the controls with the controls written as \u escapes: only the
// bytes that make a control act are looked for.
std::string HostileControlTraces(std::string_view bytes);

}  // namespace tamso::harness
