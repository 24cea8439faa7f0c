#!/bin/bash
# Runs a Windows test executable under Wine (the `windows` preset's CMAKE_CROSSCOMPILING_EMULATOR), in a private
# network namespace whose only interface is loopback (multicast on), so nothing it sends leaves the machine. Wine's
# sockets live in wineserver, so wineserver is started inside that namespace and stopped after the test: tests run
# one at a time. Exits 77 (skipped) where Wine or namespaces are missing.
set -u
deps=${ORVEL_WINDOWS_DEPS:-$HOME/.cache/orvel-windows}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
if [ ! -x "$wine" ]; then
    echo "skipped: Wine is not installed (Debian package wine64)"
    exit 77
fi
if ! unshare --net true 2>/dev/null || ! command -v ip >/dev/null 2>&1; then
    echo "skipped: network namespaces are not available here, and a test under Wine runs only in one"
    exit 77
fi

to_windows() { printf 'Z:%s' "$1" | tr / '\\'; }
gcc_runtime=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix | head -n 1)
export WINEPREFIX=$deps/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The Qt and MinGW runtime DLLs are found through WINEPATH, so build trees need no copies of them.
WINEPATH="$(to_windows "$deps/qt-mingw/bin");$(to_windows "$gcc_runtime");$(to_windows /usr/x86_64-w64-mingw32/lib)"
export WINEPATH
# Wine drops Unix variables named QT_*, and passes WINEQT_X on as QT_X.
while IFS='=' read -r name value; do
    export "WINE${name}=${value}"
done < <(env | grep '^QT_')
export WINEQT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Without it Qt Test writes to the debugger channel, which Wine does not show.
export WINEQT_FORCE_STDERR_LOGGING=1
export WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu'

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$wine" wineboot --init >/dev/null 2>&1 || true
    "$wineserver" -w
fi
"$wineserver" -k 2>/dev/null
"$wineserver" -w 2>/dev/null
# Multicast to E1.31's groups stays on loopback there, as in tests/run_in_netns.sh.
exec unshare --net bash -c '
    ip link set lo up
    ip link set lo multicast on
    ip route add 239.255.0.0/16 dev lo
    "$0" "$@"
    rc=$?
    /usr/lib/wine/wineserver -k 2>/dev/null
    exit $rc' "$wine" "$@"
