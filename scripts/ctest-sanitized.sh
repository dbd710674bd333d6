#!/usr/bin/env bash
# Runs ctest in a sanitizer build: ctest-sanitized.sh BUILD_DIR [CTEST ARGUMENTS...].
# LeakSanitizer's own thread walk at exit now and then crashes after a test has passed ("Tracer
# caught signal 11", "LeakSanitizer has encountered a fatal error"): a fault of the tool, not of
# the test. Tests that failed only that way run once more; any other failure fails the run.
set -uo pipefail
dir=$1
shift
junit="$PWD/$dir/Testing/sanitized-junit.xml"
ctest --test-dir "$dir" --output-on-failure --output-junit "$junit" "$@" && exit 0

# One line per failed test: "tracer NAME" when its output holds the tool's crash, "other NAME" else.
verdicts=$(python3 - "$junit" <<'PY'
import sys
import xml.etree.ElementTree as ET
SIGNATURE = "LeakSanitizer has encountered a fatal error"
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.get("status") in ("run", "notrun", "disabled") or case.find("failure") is None:
        continue
    out = "".join(e.text or "" for e in case.iter("system-out"))
    print(("tracer " if SIGNATURE in out else "other ") + case.get("name"))
PY
) || exit 1
if [ -z "$verdicts" ] || grep -q '^other ' <<<"$verdicts"; then
    exit 1
fi
names=$(sed -n 's/^tracer //p' <<<"$verdicts")
echo "== the leak checker itself crashed after these tests; running them once more:"
echo "$names"
regex=$(python3 -c 'import re,sys; print("^(" + "|".join(re.escape(n) for n in sys.argv[1:]) + ")$")' $names)
ctest --test-dir "$dir" --output-on-failure -R "$regex"
