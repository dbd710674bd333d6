#!/usr/bin/env bash
# Runs ctest in a sanitizer build: ctest-sanitized.sh BUILD_DIR [CTEST ARGUMENTS...].
# LeakSanitizer's own thread walk at exit now and then crashes after a test has passed ("Tracer
# caught signal 11", "LeakSanitizer has encountered a fatal error"): a fault of the tool, not of
# the test. Tests that failed only that way run once more, and if the tool crashes again, once more
# without the leak checker; any other failure fails the run.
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
retry_log=$(mktemp) || exit 1
ctest --test-dir "$dir" --output-on-failure -R "$regex" 2>&1 | tee "$retry_log"
status=${PIPESTATUS[0]}
if [ "$status" -eq 0 ] || ! grep -q "LeakSanitizer has encountered a fatal error" "$retry_log"; then
    rm -f "$retry_log"
    exit "$status"
fi
rm -f "$retry_log"
# The tool crashed again (it walks the threads' dynamic TLS, which the GL driver's libraries leave
# in a state it cannot read): every other check still runs, the leak checker alone is left out.
echo "== the leak checker crashed again; once more without it (AddressSanitizer and UBSan still on):"
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" ctest --test-dir "$dir" --output-on-failure -R "$regex"
