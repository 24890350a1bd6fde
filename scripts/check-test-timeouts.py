#!/usr/bin/env python3
"""Fails when a test of the suite has no time limit.

Reads `ctest --show-only=json-v1` on standard input. A test without a TIMEOUT property runs
under CTest's default of 1500 s, or none at all, so a test caught in a loop would hang CI
instead of failing with its name.
"""
import json
import sys


def main() -> int:
    listing = json.load(sys.stdin)
    unlimited = []
    for test in listing.get("tests", []):
        properties = {p.get("name"): p.get("value") for p in test.get("properties", [])}
        timeout = properties.get("TIMEOUT")
        if not isinstance(timeout, (int, float)) or timeout <= 0:
            unlimited.append(test.get("name", "?"))
    if unlimited:
        print("Tests without a time limit (TIMEOUT):", file=sys.stderr)
        for name in unlimited:
            print("  " + name, file=sys.stderr)
        return 1
    print("check-test-timeouts: all %d tests have a time limit" % len(listing.get("tests", [])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
