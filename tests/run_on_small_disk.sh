#!/bin/sh
# Runs a test in a private mount namespace holding a small file system of its own (a 1 MiB tmpfs) whose path
# is in ORVEL_SMALL_DISK, so the test can fill it to the last block without touching any other disk. The
# file system goes with the namespace. Exits 77 (skipped) where mount namespaces or tmpfs cannot be made.
if ! unshare --mount true 2>/dev/null; then
    echo "skipped: mount namespaces are not available here" >&2
    exit 77
fi
disk=$(mktemp -d) || exit 1
unshare --mount sh -c '
    if ! mount -t tmpfs -o size=1m,mode=0700 orvel-small-disk "$0"; then
        echo "skipped: a tmpfs cannot be mounted here" >&2
        exit 77
    fi
    ORVEL_SMALL_DISK="$0" exec "$@"' "$disk" "$@"
status=$?
rmdir "$disk"
exit $status
