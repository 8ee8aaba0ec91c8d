#!/usr/bin/python3
"""Checks record logs against the schema: every line one JSON object that
the schema accepts, the last line ended. Prints each fault with its file and
line number; exits 1 when there is any."""

import json
import sys

import jsonschema


def main():
    with open(sys.argv[1], encoding="utf-8") as schema_file:
        validator = jsonschema.Draft202012Validator(json.load(schema_file))
    faults = 0
    for path in sys.argv[2:]:
        with open(path, "rb") as log:
            content = log.read()
        if content and not content.endswith(b"\n"):
            print(f"{path}: the last line is not ended")
            faults += 1
        for number, line in enumerate(content.split(b"\n")[:-1], start=1):
            try:
                record = json.loads(line.decode("utf-8"))
            except ValueError as error:
                print(f"{path}:{number}: not JSON: {error}")
                faults += 1
                continue
            for error in validator.iter_errors(record):
                print(f"{path}:{number}: {error.message}")
                faults += 1
    sys.exit(1 if faults else 0)


main()
