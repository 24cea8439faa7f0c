#!/bin/sh
# Runs a test in a private mount namespace where libftdi1.so.2 cannot be loaded (an empty file is mounted over
# it), as on a machine installed without the recommended libftdi1-2; everywhere else it stays as it is. The
# test starts virtual X displays of its own. Exits 77 (skipped) where Xvfb is missing or mount namespaces
# cannot be made.
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "skipped: Xvfb is not installed" >&2
    exit 77
fi
if ! unshare --mount true 2>/dev/null; then
    echo "skipped: mount namespaces are not available here" >&2
    exit 77
fi
library=$(ldconfig -p 2>/dev/null | awk '$1 == "libftdi1.so.2" { print $NF; exit }')
exec unshare --mount sh -c '
    if [ -n "$0" ] && ! mount --bind /dev/null "$(readlink -f "$0")"; then
        echo "skipped: libftdi1.so.2 cannot be hidden here" >&2
        exit 77
    fi
    exec "$@"' "$library" "$@"
