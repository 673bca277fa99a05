#!/usr/bin/env python3
"""Parses the front matter of every SKILL.md and every agents/openai.yaml
below a skills tree with PyYAML and checks their keys.

Usage: check_front_matter.py SKILLS_DIR   (exit 1 on the first problem)
"""
import os
import sys

import yaml


def fail(message):
    print(message)
    sys.exit(1)


def main():
    root = sys.argv[1]
    packages = sorted(d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)))
    if len(packages) != 12:
        fail(f"expected 12 packages, found {len(packages)}")
    for name in packages:
        with open(os.path.join(root, name, "SKILL.md")) as f:
            text = f.read()
        if not text.startswith("---\n"):
            fail(f"{name}: no front matter")
        front, _, body = text[4:].partition("\n---\n")
        meta = yaml.safe_load(front)
        allowed = {"name", "description", "disable-model-invocation"}
        if not isinstance(meta, dict) or set(meta) - allowed:
            fail(f"{name}: unexpected front matter {meta!r}")
        if meta.get("name") != name:
            fail(f"{name}: name is {meta.get('name')!r}")
        if not isinstance(meta.get("description"), str) or "\n" in meta["description"]:
            fail(f"{name}: description is not one line of text")
        if "disable-model-invocation" in meta and meta["disable-model-invocation"] is not True:
            fail(f"{name}: disable-model-invocation is not true")
        if not body.startswith("\n# "):
            fail(f"{name}: the body does not open with a level-one heading")
        with open(os.path.join(root, name, "agents", "openai.yaml")) as f:
            agent = yaml.safe_load(f)
        if set(agent) != {"interface", "policy"}:
            fail(f"{name}: openai.yaml keys {sorted(agent)}")
        if set(agent["interface"]) != {"display_name", "short_description"}:
            fail(f"{name}: interface keys {sorted(agent['interface'])}")
        if set(agent["policy"]) != {"allow_implicit_invocation"}:
            fail(f"{name}: policy keys {sorted(agent['policy'])}")
        implicit = agent["policy"]["allow_implicit_invocation"]
        if not isinstance(implicit, bool) or implicit == ("disable-model-invocation" in meta):
            fail(f"{name}: allow_implicit_invocation {implicit!r} disagrees with the front matter")
        print(f"{name}: ok")


if __name__ == "__main__":
    main()
