#!/bin/sh
# Run by CTest after the suite (CTestCustom.cmake): CTest says which tests were skipped but not why, so this
# prints, for each test of the run, the reasons its output gave: "skipped: ..." from a wrapper that could not
# make its namespace or display, "SKIP   : ..." from a Qt test function that skipped itself.
log="$1/Testing/Temporary/LastTest.log.tmp"
[ -f "$log" ] || log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
tr -d '\r' <"$log" | awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3; next }
    /^skipped: / || /^SKIP   : / {
        if (!shown) { print ""; print "Skipped, and why:"; shown = 1 }
        reason = $0
        sub(/^skipped: /, "", reason)
        sub(/^SKIP   : /, "", reason)
        print "  " name ": " reason
    }'
