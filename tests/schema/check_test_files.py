#!/usr/bin/env python3
"""Validates YAML test files against the block types that `tamso schema`
documents: the document's blockTypes become a JSON Schema (a field whose note
says "required" is required, manual step types are an enum, a variable name
takes letters, numbers, hyphens and underscores), checked with jsonschema.

Usage: check_test_files.py SCHEMA_JSON FILE...   (exit 1 when a file fails)
"""
import json
import sys

import jsonschema
import yaml


def block_schema(document):
    block_types = document["yaml_test_schema"]["blockTypes"]
    step_types = block_types["manual"]["stepTypes"]
    branches = []
    for name, block_type in sorted(block_types.items()):
        properties = {"type": {"const": name}}
        required = ["type"]
        for field, note in block_type["fields"].items():
            if field == "type":
                continue
            if "(required" in note:
                required.append(field)
            if note.startswith("array of blocks"):
                properties[field] = {"type": "array", "items": {"$ref": "#/$defs/block"}}
                if "(required" in note:
                    properties[field]["minItems"] = 1
            elif note.startswith("enum"):
                properties[field] = {"enum": step_types}
            else:
                properties[field] = {"type": "string"}
            if field == "variable_name" and "letters/numbers/hyphens/underscores" in note:
                properties[field]["pattern"] = "^[A-Za-z0-9_-]+$"
        branches.append({
            "if": {"properties": {"type": {"const": name}}, "required": ["type"]},
            "then": {"properties": properties, "required": required},
        })
    return {
        "type": "object",
        "required": ["type"],
        "properties": {"type": {"enum": sorted(block_types)}},
        "allOf": branches,
    }


def main():
    with open(sys.argv[1]) as f:
        document = json.load(f)
    schema = {
        "$schema": "https://json-schema.org/draft/2020-12/schema",
        "$defs": {"block": block_schema(document)},
        "type": "object",
        "properties": {"blocks": {"type": "array", "minItems": 1,
                                  "items": {"$ref": "#/$defs/block"}}},
        "required": ["blocks"],
    }
    validator = jsonschema.Draft202012Validator(schema)
    failed = False
    for path in sys.argv[2:]:
        with open(path) as f:
            data = yaml.safe_load(f)
        if isinstance(data, dict) and "test" in data:
            data = data["test"]
        errors = sorted(validator.iter_errors(data), key=lambda e: list(e.absolute_path))
        for error in errors:
            failed = True
            where = "/".join(str(p) for p in error.absolute_path)
            print(f"{path}: {where}: {error.message}")
        if not errors:
            print(f"{path}: valid")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
