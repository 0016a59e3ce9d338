#!/usr/bin/env python3
"""Fails a test run whose skipped tests skipped for a reason cmake/allowed-skips.txt does not
allow (in CI, a missing fixture folder or display is a failure, not a skip).

    check-skips.py JUNIT_XML ALLOWED_FILE
"""
import re
import sys
import xml.etree.ElementTree as ET


def reason(output):
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped") and i + 1 < len(lines):
            return lines[i + 1].strip()
    return "(no reason printed)"


def main():
    allowed = [re.compile(line.strip()) for line in open(sys.argv[2])
               if line.strip() and not line.startswith("#")]
    bad = []
    skipped = 0
    for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
        if case.find("skipped") is None:
            continue
        skipped += 1
        out = case.findtext("system-out") or ""
        why = reason(out)
        if not any(a.search(why) for a in allowed):
            bad.append((case.get("name"), why))
    for name, why in bad:
        print(f"check-skips: {name}: skipped: {why}", file=sys.stderr)
    if bad:
        print(f"check-skips: {len(bad)} of {skipped} skipped tests skipped for a reason CI does "
              "not allow (cmake/allowed-skips.txt)", file=sys.stderr)
        return 1
    print(f"check-skips: {skipped} skipped, each for an allowed reason")
    return 0


if __name__ == "__main__":
    sys.exit(main())
