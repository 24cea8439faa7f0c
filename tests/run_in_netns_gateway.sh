#!/bin/sh
# Runs a test inside a private network namespace holding a switched-off veth pair d0/d1, then a veth
# pair v0/v1 (v0 first by interface index among the links that are up, with three addresses, one
# labelled v0:1, and two default routes), a tun link t0 where tun devices can be made, and a private mount namespace whose /etc/resolv.conf is netns_resolv.conf beside
# this script. The adapter table the test reads is thus known in full, and nothing it could send leaves
# the namespace. Exits 77 (skipped) where namespaces or veth links cannot be made.
here=$(cd "$(dirname "$0")" && pwd)
if ! unshare --net --mount true 2>/dev/null || ! command -v ip >/dev/null 2>&1 || [ ! -e /etc/resolv.conf ]; then
    echo "skipped: network and mount namespaces are not available here" >&2
    exit 77
fi
exec unshare --net --mount sh -c '
    set -e
    ip link set lo up
    if ! ip link add v0 index 4 address 02:00:00:00:00:01 type veth \
            peer name v1 index 5 address 02:00:00:00:00:02; then
        echo "skipped: veth links cannot be made here" >&2
        exit 77
    fi
    # A pair left switched off, before v0 by index: no adapter, so it must not hide the gateway of v0.
    ip link add d0 index 2 type veth peer name d1 index 3
    ip link set v0 up
    ip link set v1 up
    ip addr add 10.9.8.7/24 dev v0
    ip addr add 10.19.0.7/16 dev v0
    ip addr add 10.29.0.7/16 dev v0 label v0:1
    ip route add default via 10.9.8.1 dev v0
    ip route add default via 10.19.0.1 dev v0 metric 10
    ip tuntap add mode tun name t0 2>/dev/null && ip link set t0 up || true
    mount --bind "$0/netns_resolv.conf" /etc/resolv.conf
    exec "$@"' "$here" "$@"
