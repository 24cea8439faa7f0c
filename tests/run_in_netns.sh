#!/bin/sh
# Runs a test inside a private network namespace whose only interface is loopback, with multicast routed
# over it, so that multicast datagrams never leave this machine. Exits 77 (skipped) where namespaces
# cannot be made.
if ! unshare --net true 2>/dev/null || ! command -v ip >/dev/null 2>&1; then
    echo "skipped: network namespaces are not available here" >&2
    exit 77
fi
exec unshare --net sh -c '
    ip link set lo up &&
    ip link set lo multicast on &&
    ip route add 239.255.0.0/16 dev lo &&
    exec "$@"' sh "$@"
