#!/bin/sh
# Runs a test inside a private network namespace linked by a veth pair to a second one, the peer, where the test
# can start other programs (nsenter --net="$ORVEL_PEER_NETNS"): m0 10.3.0.1/24 here, m1 10.3.0.2/24 there, and
# the E1.31 groups routed over the link both ways. Nothing leaves the two namespaces. Exits 77 (skipped) where
# namespaces or veth links cannot be made.
if ! unshare --net true 2>/dev/null || ! command -v ip >/dev/null 2>&1 || ! command -v nsenter >/dev/null 2>&1; then
    echo "skipped: network namespaces are not available here" >&2
    exit 77
fi
exec unshare --net sh -c '
    set -e
    ip link set lo up
    if ! ip link add m0 type veth peer name m1; then
        echo "skipped: veth links cannot be made here" >&2
        exit 77
    fi
    # The peer: a namespace of its own, held open by a process that waits until the test is over.
    unshare --net sleep 86400 &
    peer=$!
    # When the test is over, whatever it started in the peer and left behind (a test that crashed cannot stop
    # its daemon) ends with the peer.
    cleanup() {
        peerns=$(readlink /proc/$peer/ns/net)
        for task in /proc/[0-9]*; do
            if [ "$(readlink "$task/ns/net" 2>/dev/null)" = "$peerns" ]; then
                kill "${task#/proc/}" 2>/dev/null
            fi
        done
    }
    trap cleanup EXIT
    while [ "$(readlink /proc/$peer/ns/net)" = "$(readlink /proc/self/ns/net)" ]; do sleep 0.05; done
    ip link set m1 netns "$peer"
    ip addr add 10.3.0.1/24 brd + dev m0
    ip link set m0 up
    ip route add 239.255.0.0/16 dev m0
    nsenter --net=/proc/$peer/ns/net sh -c "
        ip link set lo up &&
        ip addr add 10.3.0.2/24 brd + dev m1 &&
        ip link set m1 up &&
        ip route add 239.255.0.0/16 dev m1"
    export ORVEL_PEER_NETNS=/proc/$peer/ns/net
    set +e
    "$@"
    exit $?' sh "$@"
