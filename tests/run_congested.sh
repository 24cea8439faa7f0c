#!/bin/sh
# Runs a test inside a private network namespace whose loopback is shaped to a trickle (40 kbit/s), so the
# sender's socket buffer fills and every further send waits for room in it, as on a congested link.
# Nothing leaves the namespace. Exits 77 (skipped) where namespaces or the shaper cannot be made.
if ! unshare --net true 2>/dev/null || ! command -v tc >/dev/null 2>&1; then
    echo "skipped: network namespaces or tc are not available here" >&2
    exit 77
fi
exec unshare --net sh -c '
    ip link set lo up || exit 77
    if ! tc qdisc add dev lo root tbf rate ${ORVEL_SHAPED_RATE:-40kbit} burst 1600 limit 3000000; then
        echo "skipped: the traffic shaper is not available here" >&2
        exit 77
    fi
    exec "$@"' sh "$@"
