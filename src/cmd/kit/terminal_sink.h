// The command line's printer of what engines report: the output kit, with its
// styles, streams, quiet and debug switches. A start shows the banner, a
// step a spinner, reading keys puts the kit's stream in raw mode; a dev
// loop's events are laid out by cmd/kit/dev_loop_layout.h, a run's by
// cmd/kit/run_layout.h, the first build's by cmd/kit/first_build_layout.h,
// and a ready loop opens its page in the browser when the command was asked
// to.
#pragma once

namespace tamso::progress {
class Sink;
}

namespace tamso::cmd {

// Whether a wait for the developer opens its page in the user's browser.
enum class BrowserChoice { kKeepClosed, kOpen };

// Stateless; lives as long as the process.
progress::Sink& TerminalSink(BrowserChoice browser = BrowserChoice::kKeepClosed);

}  // namespace tamso::cmd
