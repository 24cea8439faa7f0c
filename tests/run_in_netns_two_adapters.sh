#!/bin/sh
# Runs a test inside a private network namespace with two adapters besides loopback: veth pairs a0/a1
# (a0 10.1.0.1/24) and b0/b1 (b0 10.2.0.1/24), all up, the peers without addresses. E1.31 multicast is routed
# by b0, so the system's choice differs from the first adapter, and 10.2.0.2 is a neighbour on b0 with a fixed
# link address, so unicast to it leaves at once. Whatever leaves a0 or b0 ends at its peer, inside the
# namespace. Exits 77 (skipped) where namespaces or veth links cannot be made.
if ! unshare --net true 2>/dev/null || ! command -v ip >/dev/null 2>&1; then
    echo "skipped: network namespaces are not available here" >&2
    exit 77
fi
exec unshare --net sh -c '
    set -e
    ip link set lo up
    if ! ip link add a0 type veth peer name a1; then
        echo "skipped: veth links cannot be made here" >&2
        exit 77
    fi
    ip link add b0 type veth peer name b1
    for link in a0 a1 b0 b1; do ip link set "$link" up; done
    ip addr add 10.1.0.1/24 dev a0
    ip addr add 10.2.0.1/24 dev b0
    ip route add 239.255.0.0/16 dev b0
    ip neigh add 10.2.0.2 lladdr 02:00:00:00:00:22 dev b0
    exec "$@"' sh "$@"
