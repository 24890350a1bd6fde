#!/usr/bin/env python3
"""The CI gate that every test has a time limit, run on small listings.

Each row is a listing as `ctest --show-only=json-v1` could print it (or a listing of a shape
the gate does not know), the exit status the gate must give and a piece of what it must say.
"""
import json
import os
import subprocess
import sys
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-test-timeouts.py")

VERSION = {"major": 1, "minor": 0}


def test_entry(name, timeout=None):
    properties = [{"name": "WORKING_DIRECTORY", "value": "/tmp"}]
    if timeout is not None:
        properties.append({"name": "TIMEOUT", "value": timeout})
    return {"name": name, "command": ["/bin/true"], "properties": properties}


def listing(tests, kind="ctestInfo", version=VERSION):
    return json.dumps({"kind": kind, "version": version, "backtraceGraph": {}, "tests": tests})


CASES = [
    # (what, standard input, exit status, text on stdout or stderr)
    ("every test limited", listing([test_entry("A.one", 400.0), test_entry("A.two", 1200)]), 0,
     "all 2 tests have a time limit"),
    ("one test unlimited", listing([test_entry("A.one", 400.0), test_entry("A.two")]), 1, "  A.two"),
    ("a zero limit is none", listing([test_entry("A.one", 0)]), 1, "  A.one"),
    ("a flag is no limit", listing([test_entry("A.one", True)]), 1, "  A.one"),
    ("a text is no limit", listing([test_entry("A.one", "400")]), 1, "  A.one"),
    # A gate that checks nothing must not pass.
    ("empty object", "{}", 1, "kind"),
    ("no tests", listing([]), 1, "names no tests"),
    ("tests missing", json.dumps({"kind": "ctestInfo", "version": VERSION}), 1, "no list of tests"),
    ("another kind", listing([test_entry("A.one", 400)], kind="codemodel"), 1, "kind is 'codemodel'"),
    ("another major version", listing([test_entry("A.one", 400)], version={"major": 2, "minor": 0}), 1,
     "major version 1"),
    ("no version", json.dumps({"kind": "ctestInfo", "tests": [test_entry("A.one", 400)]}), 1, "version"),
    ("a test without a name", listing([{"properties": []}]), 1, "has no name"),
    ("not an object", "[]", 1, "not a JSON object"),
    ("not JSON", "Test project /build", 1, "not JSON"),
]


class Listings(unittest.TestCase):
    def test_each_listing_gets_its_verdict(self):
        for what, stdin, status, text in CASES:
            with self.subTest(what):
                run = subprocess.run([sys.executable, SCRIPT], input=stdin, capture_output=True, text=True,
                                     timeout=60)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                self.assertIn(text, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
