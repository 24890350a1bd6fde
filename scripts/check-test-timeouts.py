#!/usr/bin/env python3
"""Fails when a test of the suite has no time limit.

Reads `ctest --show-only=json-v1` on standard input. A test without a TIMEOUT property runs
under CTest's default of 1500 s, or none at all, so a test caught in a loop would hang CI
instead of failing with its name.

A listing this script does not know (another kind or major version, no test list) or one with
no tests at all fails too: a gate that checks nothing must not pass.
"""
import json
import sys

KNOWN_KIND = "ctestInfo"
KNOWN_MAJOR_VERSION = 1


def listing_problem(listing):
    """Why the listing cannot be checked, or None."""
    if not isinstance(listing, dict):
        return "the listing is not a JSON object"
    if listing.get("kind") != KNOWN_KIND:
        return "the listing's kind is %r, not %r" % (listing.get("kind"), KNOWN_KIND)
    version = listing.get("version")
    if not isinstance(version, dict) or version.get("major") != KNOWN_MAJOR_VERSION:
        return "the listing's version is %r, not major version %d" % (version, KNOWN_MAJOR_VERSION)
    tests = listing.get("tests")
    if not isinstance(tests, list):
        return "the listing has no list of tests"
    if not tests:
        return "the listing names no tests"
    for test in tests:
        if not isinstance(test, dict) or not isinstance(test.get("name"), str):
            return "a test of the listing has no name"
        if not isinstance(test.get("properties", []), list):
            return "the properties of test %s are not a list" % test["name"]
    return None


def time_limit(test):
    for prop in test.get("properties", []):
        if isinstance(prop, dict) and prop.get("name") == "TIMEOUT":
            value = prop.get("value")
            # JSON true/false are ints to Python; a flag is no time limit.
            if isinstance(value, (int, float)) and not isinstance(value, bool):
                return value
    return None


def main(stdin=sys.stdin, stdout=sys.stdout, stderr=sys.stderr):
    try:
        listing = json.load(stdin)
    except ValueError as error:
        print("check-test-timeouts: the listing is not JSON: %s" % error, file=stderr)
        return 1
    problem = listing_problem(listing)
    if problem:
        print("check-test-timeouts: cannot check the time limits: %s" % problem, file=stderr)
        return 1
    unlimited = [t["name"] for t in listing["tests"] if not (time_limit(t) or 0) > 0]
    if unlimited:
        print("Tests without a time limit (TIMEOUT):", file=stderr)
        for name in unlimited:
            print("  " + name, file=stderr)
        return 1
    print("check-test-timeouts: all %d tests have a time limit" % len(listing["tests"]), file=stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
