// The ends of a front end, in one set: an interrupt (SIGINT), a terminate
// request (SIGTERM), a hang-up (SIGHUP: a closed terminal or pane; not when
// the process started with it ignored, as under nohup) and a lost reader of
// its output (kOutputLost: the pipe its standard output or error writes to
// has no reader any more). Every routing of a process's ends takes all of
// them through NotifyEnds, so that on each what it started is stopped.
//
//   base::Chan<int> ends(2);
//   platform::signal::NotifyEnds(ends);
//   ... a received value is SIGINT, SIGTERM, SIGHUP or kOutputLost ...
//   platform::signal::Stop(ends);   // before the channel goes away
//
// EndTally says what each received end means: the first, the same end again,
// or an interrupt that insists.
//
// A lost output is sent to a channel once, however many writes fail after
// it. It is noticed without a write (the watched descriptors are polled),
// by a write that raises SIGPIPE, and by MarkOutputLost.
//
// Once TakeBrokenPipes has run, SIGPIPE never ends the process while an ends
// channel is registered, nor once a front end was told of the lost output:
// the front end stops what it started, and the command then ends as a broken
// pipe does (EndAsBrokenPipe) or as the front end says. A lost output that
// no front end was told of ends the process at once, as SIGPIPE would.
#pragma once

#include <chrono>
#include <csignal>
#include <initializer_list>
#include <string>

#include "base/chan.h"

namespace tamso::platform::signal {

// The end a channel receives when its output lost its reader.
inline constexpr int kOutputLost = SIGPIPE;

// Registers the channel for every end; its output is standard output and
// standard error.
void NotifyEnds(base::Chan<int>& ch);
// The same with the descriptors whose lost reader is an end (a front end
// that writes its output elsewhere, as the MCP server does).
void NotifyEnds(base::Chan<int>& ch, std::initializer_list<int> outputs);

// From now on the ends' signals are caught even when no channel is
// registered: a later one ends nothing (as after a NotifyEnds that is never
// stopped). A lost output still ends the process as said above.
void SwallowEnds();

// At the process's start: SIGPIPE is caught from now on (a started program
// still gets its default), and a lost standard output or error is handled
// as said above.
void TakeBrokenPipes();
// A write to fd failed with EPIPE: the output is lost.
void MarkOutputLost(int fd);
// Whether standard output or error has lost its reader.
bool OutputLost();
// Ends the process as a broken pipe does (by SIGPIPE, else status 141), with
// no line.
[[noreturn]] void EndAsBrokenPipe();

// The name of an end as the program says it: "interrupt", "terminated",
// "hangup", "broken pipe" (another signal: "signal N").
std::string EndName(int end);

// What each end a front end receives means, after the first. The first end,
// of whatever kind, is the end: what the process started is stopped. After
// it a hang-up, a terminate request and a lost output are that same end
// however often they come (closing a terminal whose shell is interactive
// sends two hang-ups, the kernel's and the shell's resend to its jobs); only
// an interrupt insists, and only once an end by a signal came before it (the
// first interrupt after a lost output is the one the user meant as the end).
// An insisting interrupt may force the exit, but only once the stop request
// of the first end is written, waiting for that at most kStopWriteWait and
// never for its answer.
class EndTally {
 public:
  enum class Meaning { kFirst, kSame, kInsisted };
  Meaning Take(int end);
  // Whether the first end came.
  bool Ended() const { return ended_; }

 private:
  bool ended_ = false;
  bool bySignal_ = false;
};

// The longest an insisting interrupt waits for the first end's stop request
// to be written before it forces the exit.
inline constexpr std::chrono::seconds kStopWriteWait{1};

}  // namespace tamso::platform::signal
