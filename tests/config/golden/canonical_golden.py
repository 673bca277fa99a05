#!/usr/bin/python3
"""Reference values for the configuration hashes, written independently of
the C++ code: reads each fixture configuration, builds what every hash covers,
and writes the canonical JSON and the domain hashes to <fixture>.golden.json.

    canonical_golden.py DIR          write the golden files
    canonical_golden.py --check DIR  exit 1 when a golden file is out of date

Canonical JSON: compact, object members sorted by the UTF-8 bytes of their
keys, integers in decimal, and strings escaped exactly as listed in
escape_string. Domain hash: SHA-256 of b"tamso:" + domain + b":v1" + b"\\0"
+ canonical bytes, in lower-case hexadecimal.
"""

import hashlib
import json
import posixpath
import sys
import uuid

import yaml

# Fixture, repository-relative project root, execution directory.
FIXTURES = [
    ("ios_native.yaml", ".", "."),
    ("android_native.yaml", ".", "."),
    ("react_native.yaml", "apps/mobile", "apps/mobile"),
    ("expo.yaml", "packages/app", "packages/app/src"),
    ("flutter.yaml", "apps/mobile", "apps/mobile/android"),
]

SHORT_ESCAPES = {
    '"': '\\"',
    "\\": "\\\\",
    "\b": "\\b",
    "\t": "\\t",
    "\n": "\\n",
    "\f": "\\f",
    "\r": "\\r",
}


def escape_string(s, html):
    out = ['"']
    for ch in s:
        code = ord(ch)
        if ch in SHORT_ESCAPES:
            out.append(SHORT_ESCAPES[ch])
        elif code < 0x20:
            out.append("\\u%04x" % code)
        elif html and ch in "<>&":
            out.append("\\u%04x" % code)
        elif code in (0x2028, 0x2029):
            out.append("\\u%04x" % code)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def canonical(value, html=True):
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, str):
        return escape_string(value, html)
    if isinstance(value, list):
        return "[" + ",".join(canonical(v, html) for v in value) + "]"
    if isinstance(value, dict):
        keys = sorted(value, key=lambda k: k.encode("utf-8"))
        return "{" + ",".join(
            escape_string(k, html) + ":" + canonical(value[k], html) for k in keys) + "}"
    raise TypeError("no canonical form for %r" % (value,))


def domain_hash(domain, text):
    data = b"tamso:" + domain.encode() + b":v1\x00" + text.encode("utf-8")
    return hashlib.sha256(data).hexdigest()


def uuid_text(s):
    return str(uuid.UUID(s))


def first_occurrences(items):
    seen, out = set(), []
    for item in items or []:
        if item not in seen:
            seen.add(item)
            out.append(item)
    return out


def merged_caches(inherited, own):
    order, paths = [], {}
    for cache in (inherited or []) + (own or []):
        key = cache["key"]
        if key not in paths:
            order.append(key)
            paths[key] = []
        for p in cache["paths"]:
            if p not in paths[key]:
                paths[key].append(p)
    return [{"key": k, "paths": paths[k]} for k in order]


def effective_recipe(build, recipe, root):
    env = dict(build.get("env") or {})
    env.update(recipe.get("env") or {})
    out = {
        "framework": build["framework"],
        "setup_commands": list(recipe.get("setup_commands") or []),
        "build_commands": list(recipe.get("build_commands") or []),
        "selected_project_root": root,
        "execution_directory": root,
        "env": env,
        "secret_refs": first_occurrences((build.get("secrets") or []) + (recipe.get("secrets") or [])),
        "caches": merged_caches(build.get("caches"), recipe.get("caches")),
    }
    for key in ("output_path", "image", "timeout_seconds"):
        if recipe.get(key) is not None:
            out[key] = recipe[key]
    return out


def session_projection(session, root):
    out = {}
    if not session:
        return out
    if session.get("idle_timeout_seconds") is not None:
        out["idle_timeout_seconds"] = session["idle_timeout_seconds"]
    before = session.get("before_script")
    if before is not None:
        b = {}
        if before.get("script_path") is not None:
            cleaned = posixpath.normpath(before["script_path"])
            placed = posixpath.normpath(root + "/" + cleaned)
            assert placed != ".." and not placed.startswith("../"), "script path escapes"
            b["script_path"] = cleaned
        if before.get("timeout_seconds") is not None:
            b["timeout_seconds"] = before["timeout_seconds"]
        out["before_script"] = b
    bypass = session.get("auth_bypass")
    if bypass is not None:
        a = {"launch_vars": first_occurrences(bypass.get("launch_vars"))}
        if bypass.get("deep_link") is not None:
            a["deep_link"] = bypass["deep_link"]
        out["auth_bypass"] = a
    return out


def review_projection(review):
    triggers = review.get("review_triggers")
    build = review["build"]
    out_build = {"kind": build["kind"]}
    if build.get("profile") is not None:
        out_build["profile"] = build["profile"]
    if build.get("app_ids") is not None:
        out_build["app_ids"] = {
            p: uuid_text(build["app_ids"][p]) for p in ("ios", "android")
            if build["app_ids"].get(p) is not None}
    proof = review.get("proof_of_changes")
    out_proof = None
    if proof is not None:
        out_proof = {
            "enabled": bool(proof.get("enabled", False)),
            "always_verify": first_occurrences(proof.get("always_verify")),
        }
        if proof.get("harness") is not None:
            out_proof["harness"] = {"kind": proof["harness"]["kind"]}
            if proof["harness"].get("model_id") is not None:
                out_proof["harness"]["model_id"] = proof["harness"]["model_id"]
        if proof.get("system_prompt") is not None:
            out_proof["system_prompt"] = proof["system_prompt"]
    strict = review.get("strict_ci_check")
    return {
        "enabled": review.get("enabled", True) is not False,
        "review_triggers": {
            "paths": first_occurrences((triggers or {}).get("paths")),
            "labels": first_occurrences((triggers or {}).get("labels")),
            "drafts": bool((triggers or {}).get("drafts", False)),
        },
        "build": out_build,
        "proof_of_changes": out_proof,
        "workflow_ids": first_occurrences(uuid_text(w) for w in review.get("workflow_ids") or []),
        "strict_build_check": strict["build"] if strict is not None else True,
    }


def authored_recipe(recipe):
    out = {
        "setup_commands": list(recipe.get("setup_commands") or []),
        "build_commands": list(recipe.get("build_commands") or []),
        "env": dict(recipe.get("env") or {}),
        "secrets": list(recipe.get("secrets") or []),
        "caches": [{"key": c["key"], "paths": c["paths"]} for c in recipe.get("caches") or []],
    }
    if recipe.get("app_id") is not None:
        out["app_id"] = uuid_text(recipe["app_id"])
    for key in ("output_path", "image", "timeout_seconds"):
        if recipe.get(key) is not None:
            out[key] = recipe[key]
    return out


def authored_encoding(doc):
    out = {"project": {"id": uuid_text(doc["project"]["id"])}}
    session = doc.get("session")
    if session is not None:
        s = {}
        if session.get("idle_timeout_seconds") is not None:
            s["idle_timeout_seconds"] = session["idle_timeout_seconds"]
        before = session.get("before_script")
        if before is not None:
            s["before_script"] = {k: before[k] for k in ("script_path", "timeout_seconds")
                                  if before.get(k) is not None}
        bypass = session.get("auth_bypass")
        if bypass is not None:
            s["auth_bypass"] = {"launch_vars": list(bypass.get("launch_vars") or [])}
            if bypass.get("deep_link") is not None:
                s["auth_bypass"]["deep_link"] = bypass["deep_link"]
        out["session"] = s
    build = doc.get("build")
    if build is not None:
        profiles = {}
        for name, profile in (build.get("profiles") or {}).items():
            profiles[name] = {p: authored_recipe(profile[p]) for p in ("ios", "android")
                              if profile.get(p) is not None}
        out["build"] = {
            "framework": build["framework"],
            "env": dict(build.get("env") or {}),
            "secrets": list(build.get("secrets") or []),
            "caches": [{"key": c["key"], "paths": c["paths"]} for c in build.get("caches") or []],
            "profiles": profiles,
        }
    review = doc.get("pr_review")
    if review is not None:
        b = review["build"]
        r = {
            "enabled": review.get("enabled", True) is not False,
            "build": {"kind": b["kind"]},
            "workflow_ids": [uuid_text(w) for w in review.get("workflow_ids") or []],
        }
        if b.get("profile") is not None:
            r["build"]["profile"] = b["profile"]
        if b.get("app_ids") is not None:
            r["build"]["app_ids"] = {p: uuid_text(b["app_ids"][p]) for p in ("ios", "android")
                                     if b["app_ids"].get(p) is not None}
        triggers = review.get("review_triggers")
        if triggers is not None:
            r["review_triggers"] = {
                "paths": list(triggers.get("paths") or []),
                "labels": list(triggers.get("labels") or []),
                "drafts": bool(triggers.get("drafts", False)),
            }
        proof = review.get("proof_of_changes")
        if proof is not None:
            p = {"enabled": bool(proof.get("enabled", False)),
                 "always_verify": list(proof.get("always_verify") or [])}
            if proof.get("harness") is not None:
                p["harness"] = {k: proof["harness"][k] for k in ("kind", "model_id")
                                if proof["harness"].get(k) is not None}
            if proof.get("system_prompt") is not None:
                p["system_prompt"] = proof["system_prompt"]
            r["proof_of_changes"] = p
        if review.get("strict_ci_check") is not None:
            r["strict_ci_check"] = {"build": review["strict_ci_check"]["build"]}
        out["pr_review"] = r
    return canonical(out, html=False) + "\n"


def golden(directory, fixture, root, execution):
    with open(posixpath.join(directory, fixture), encoding="utf-8") as f:
        doc = yaml.safe_load(f)
    build = doc.get("build")
    recipes, profiles, projected_profiles = [], [], []
    if build is not None:
        for name in sorted(build.get("profiles") or {}, key=lambda k: k.encode("utf-8")):
            profile = build["profiles"][name]
            configurations = []
            for platform in ("ios", "android"):
                recipe = profile.get(platform)
                if recipe is None:
                    continue
                effective = effective_recipe(build, recipe, root)
                text = canonical(effective)
                recipes.append({"profile": name, "platform": platform, "canonical": text,
                                "build_definition_hash": domain_hash("build-definition", text)})
                app_id = recipe.get("app_id")
                configurations.append({"platform": platform,
                                       "app_id": uuid_text(app_id) if app_id is not None else None,
                                       "recipe": effective})
            text = canonical(configurations)
            profiles.append({"name": name, "canonical": text,
                             "build_profile_hash": domain_hash("build-profile", text)})
            projected_profiles.append({"name": name, "configurations": configurations})
    review = None
    review_value = None
    if doc.get("pr_review") is not None:
        review_value = review_projection(doc["pr_review"])
        text = canonical(review_value)
        review = {"canonical": text, "review_policy_hash": domain_hash("review-policy", text)}
    project_value = {
        "session": session_projection(doc.get("session"), root),
        "framework": build["framework"] if build is not None else None,
        "profiles": projected_profiles,
        "review_policy": review_value,
    }
    text = canonical(project_value)
    return {
        "fixture": fixture,
        "repository_relative_project_root": root,
        "execution_directory": execution,
        "authored_canonical": authored_encoding(doc),
        "recipes": recipes,
        "profiles": profiles,
        "review_policy": review,
        "project": {"canonical": text,
                    "project_configuration_hash": domain_hash("project-configuration", text)},
    }


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    if len(args) != 1:
        sys.stderr.write(__doc__)
        return 2
    directory = args[0]
    stale = []
    for fixture, root, execution in FIXTURES:
        text = json.dumps(golden(directory, fixture, root, execution), indent=2,
                          ensure_ascii=True) + "\n"
        path = posixpath.join(directory, fixture.replace(".yaml", ".golden.json"))
        if check:
            try:
                with open(path, encoding="utf-8") as f:
                    current = f.read()
            except OSError:
                current = None
            if current != text:
                stale.append(path)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    if stale:
        sys.stderr.write("out of date: %s\n" % " ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
