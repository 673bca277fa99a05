#!/usr/bin/env python3
"""scripts/check-terminal-writes on small trees of its own: which writes it
finds, where they are allowed, and what the baseline lets pass."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-terminal-writes")


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def check(root, *args):
    r = subprocess.run([sys.executable, SCRIPT, "--root", root, *args], capture_output=True,
                       text=True)
    return r.returncode, r.stdout


class CheckTerminalWrites(unittest.TestCase):
    def test_each_direct_write_is_found_outside_the_kit(self):
        writes = [
            'std::cout << name << "\\n";',
            'std::cerr << err.text();',
            'std::clog << x;',
            'printf("%s\\n", name.c_str());',
            'std::printf("%s", s);',
            'puts(name);',
            'fprintf(stderr, "x %s", s);',
            'std::fprintf(stdout, "x");',
            'fputs(text.c_str(), stderr);',
            'std::fwrite(d.data(), 1,\n    d.size(), stdout);',
            'fmt::print("{}", text);',
            'fmt::print(stderr, "{}", text);',
            'write(1, p, n);',
            '::write(STDERR_FILENO, p, n);',
            '::write(STDOUT_FILENO, p, n);',
            '::write(fileno(stdout), p, n);',
            'dprintf(2, "%s", s);',
            'std::wcout << name;',
            'std::wcerr << name;',
            'fmt::println("{}", text);',
            'fmt::println(stdout, "{}", text);',
            'std::print("{}", text);',
            'std::println(stderr, "{}", text);',
            '(void)ui::StderrW()->Write(text);',
            'auto w = StderrW();',
        ]
        for code in writes:
            with self.subTest(code=code), tempfile.TemporaryDirectory() as root:
                write(root, "src/cmd/x.cpp", "void f() {\n  " + code + "\n}\n")
                rc, out = check(root)
                self.assertEqual(rc, 1, out)
                self.assertIn("src/cmd/x.cpp:", out)

    def test_files_sockets_comments_strings_and_flushes_pass(self):
        safe = [
            'fprintf(file, "x");',
            'std::fwrite(d.data(), 1, d.size(), out);',
            'write(fd, p, n);',
            '::write(sock_, p, n);',
            'fmt::print(out, "{}", x);',
            'snprintf(buf, sizeof buf, "%d", n);',
            'out.write(p, n);',
            '// std::cout << name;',
            '/* printf("x"); */',
            'const char* help = "use std::cout or printf(";',
            'std::cout.flush();',
            'std::cout << std::flush;',
            'cmd.Out() << name << "\\n";',
            'std::ostream& out = cmd.Out();',
            'cmd.Err() << name << "\\n";',
            'cmd.StyledOut() << help;',
            'cmd.DocumentOut() << text;',
            'writeJSONText(command->DocumentOut(), text);',
            'ui::SetStderrW(nullptr);',
            'fmt::println(out, "{}", x);',
            'std::print(file, "{}", x);',
            'dprintf(fd, "%s", s);',
            '::write(fileno(file), p, n);',
        ]
        with tempfile.TemporaryDirectory() as root:
            write(root, "src/cmd/x.cpp", "void f() {\n" + "\n".join(safe) + "\n}\n")
            rc, out = check(root)
            self.assertEqual((rc, out), (0, ""))

    def test_the_kit_the_terminal_platform_and_the_standard_streams_may_write(self):
        with tempfile.TemporaryDirectory() as root:
            for rel in ["src/ui/output.cpp", "src/platform/term/renderer.cpp",
                        "src/cli/standard_streams.cpp"]:
                write(root, rel, "void f() { std::cout << x; ::write(1, p, n); StderrW(); }\n")
            self.assertEqual(check(root), (0, ""))
            # The JSON writers of the commands are not among them.
            write(root, "src/cmd/json_output.cpp", "void f() { std::cout << x; }\n")
            self.assertEqual(check(root)[0], 1)

    def test_the_baseline_needs_a_reason_and_reports_stale_lines(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "src/base/fatal.cpp", 'void f() {\n  std::fputs("fatal\\n", stderr);\n}\n')
            self.assertEqual(check(root, "--update")[0], 0)
            rc, out = check(root)
            self.assertEqual(rc, 1, out)  # a new line has no reason yet
            self.assertIn("without a real reason", out)
            path = os.path.join(root, "scripts", "terminal-writes-baseline.txt")
            with open(path, encoding="utf-8") as f:
                text = f.read().replace("# TODO", "# a fixed text before abort")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text + "src/gone.cpp: std::cout << x; # was here\n")
            rc, out = check(root)
            self.assertEqual(rc, 0, out)
            self.assertIn("stale baseline line (remove it): src/gone.cpp", out)
            # Another write in the same file is not covered by the line.
            write(root, "src/base/fatal.cpp",
                  'void f() {\n  std::fputs("fatal\\n", stderr);\n  std::cerr << why;\n}\n')
            rc, out = check(root)
            self.assertEqual(rc, 1, out)
            self.assertIn("std::cerr << why;", out)


if __name__ == "__main__":
    unittest.main()
