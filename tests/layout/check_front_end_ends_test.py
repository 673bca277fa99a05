#!/usr/bin/env python3
"""scripts/check-front-end-ends on small trees of its own: which routings of
a process's ends it finds, what it says they leave out, and which sources it
lets pass."""
import unittest

from small_tree import check_repository, check_tree


def check(files):
    return check_tree("check-front-end-ends", files)


class CheckFrontEndEnds(unittest.TestCase):
    def test_a_routing_by_hand_fails_and_says_what_it_leaves_out(self):
        faults = [
            ("src/execution/x.cpp", "platform::signal::Notify(signals, {SIGINT, SIGTERM});",
             "leaves out a hang-up, a lost reader"),
            ("src/firstbuild/x.cpp", "platform::signal::Notify(signals_, {SIGINT});",
             "leaves out a terminate request, a hang-up, a lost reader"),
            ("src/mcp/x.cpp", "Notify(signals,\n    {SIGTERM, SIGINT, SIGHUP});",
             "leaves out a lost reader"),
            ("src/tui/x.cpp", "platform::signal::Notify(s, {SIGHUP, SIGTERM});",
             "leaves out an interrupt, a lost reader"),
            ("src/cmd/device/x.cpp", "platform::signal::Swallow({SIGINT, SIGTERM});",
             "leaves out a hang-up, a lost reader"),
            ("src/devloop/x.cpp", "platform::signal::Notify(pipes, {SIGPIPE});",
             "leaves out an interrupt, a terminate request, a hang-up"),
            ("src/interactive/x.cpp", "::sigaction(SIGTERM, &sa, nullptr);",
             "leaves out an interrupt, a hang-up, a lost reader"),
            ("src/cmd/x.cpp", "std::signal(SIGPIPE, SIG_IGN);",
             "leaves out an interrupt, a terminate request, a hang-up"),
            ("src/cmd/x.h", "Notify(ch, {SIGINT, SIGTERM, SIGHUP, SIGPIPE});",
             "leaves out nothing, by hand"),
        ]
        for rel, code, said in faults:
            with self.subTest(rel=rel, code=code):
                rc, out = check({rel: "void f() {\n" + code + "\n}\n"})
                self.assertEqual(rc, 1, out)
                self.assertIn(rel + ":2:", out)
                self.assertIn(said, out)

    def test_the_set_other_signals_and_mere_mentions_pass(self):
        passes = [
            ("src/execution/x.cpp", "platform::signal::NotifyEnds(signals);"),
            ("src/mcp/x.cpp", "platform::signal::NotifyEnds(signals, {streams.out_fd});"),
            ("src/cmd/device/x.cpp", "platform::signal::SwallowEnds();"),
            ("src/devloop/x.cpp", "platform::signal::Notify(rebuild, {RebuildSignal()});"),
            ("src/devloop/x.cpp", "(void)::kill(pid, SIGTERM);"),
            ("src/devloop/x.cpp", "auto signal = [&](int sig) {}; signal(SIGTERM);"),
            ("src/mcp/x.cpp", "sigaddset(&pipe_set, SIGPIPE);"),
            ("src/tui/x.cpp", "if (got == SIGINT) return;"),
            ("src/tui/x.cpp", "// not platform::signal::Notify(s, {SIGINT}) itself"),
            ("src/tui/x.cpp", "/* Notify(s, {SIGINT}) */ int x = 0;"),
            ("src/tui/x.cpp", 'const char* t = "Notify(s, {SIGINT})";'),
            ("src/platform/term/x.cpp", "::sigaction(SIGINT, &ignore, &old_int);"),
            ("src/platform/signal/x.cpp", "reg.signals.insert({SIGINT, SIGTERM, SIGPIPE});"),
        ]
        for rel, code in passes:
            with self.subTest(rel=rel, code=code):
                rc, out = check({rel: "void f() {\n" + code + "\n}\n"})
                self.assertEqual(rc, 0, out)

    def test_the_tree_itself_passes(self):
        rc, out = check_repository("check-front-end-ends")
        self.assertEqual(rc, 0, out)


if __name__ == "__main__":
    unittest.main()
