#!/usr/bin/env python3
"""Reads a ctest JUnit file and prints the passed and failed counts of the tests, then of the
journeys (the tests named journey.*): four numbers on one line."""
import sys
import xml.etree.ElementTree as ET

counts = [0, 0, 0, 0]
try:
    cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
except (OSError, ET.ParseError):
    cases = []
for case in cases:
    journey = case.get("name", "").startswith("journey.")
    status = case.get("status", "run")
    if status in ("notrun", "disabled"):
        continue
    failed = case.find("failure") is not None or case.find("error") is not None or status == "fail"
    counts[(2 if journey else 0) + (1 if failed else 0)] += 1
print(*counts)
