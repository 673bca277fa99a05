"""Runs one of the scripts/check-* programs on a small tree of files made for
the case."""
import os
import subprocess
import sys
import tempfile

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")


def check_tree(script, files):
    """Writes files ({relative path: source}) under a fresh root, runs
    scripts/<script> --root on it, and returns its exit status and output."""
    with tempfile.TemporaryDirectory() as root:
        for rel, source in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(source)
        r = subprocess.run([sys.executable, os.path.join(SCRIPTS, script), "--root", root],
                           capture_output=True, text=True)
        return r.returncode, r.stdout


def check_repository(script):
    """Runs scripts/<script> on the repository itself: its exit status and
    output."""
    r = subprocess.run([sys.executable, os.path.join(SCRIPTS, script)], capture_output=True,
                       text=True)
    return r.returncode, r.stdout
