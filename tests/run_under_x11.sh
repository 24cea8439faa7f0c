#!/bin/sh
# Runs a test on a virtual X display of its own with a window manager, so that windows get real frames and
# the manager places them as it would on a desktop. Exits 77 (skipped) where Xvfb or openbox is missing.
if ! command -v Xvfb >/dev/null 2>&1 || ! command -v openbox >/dev/null 2>&1; then
    echo "skipped: Xvfb or openbox is not installed" >&2
    exit 77
fi
work=$(mktemp -d) || exit 1
# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
tries=0
while [ ! -s "$work/display" ] && [ $tries -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
if [ ! -s "$work/display" ]; then
    cat "$work/xvfb.log" >&2
    kill $xvfb 2>/dev/null
    rm -rf "$work"
    exit 1
fi
DISPLAY=":$(cat "$work/display")"
export DISPLAY
# The test starts once openbox manages the screen: a window mapped before that (a warning shown at start-up on
# a loaded machine) would be placed by nobody and never framed.
HOME="$work" openbox --sm-disable --startup "touch $work/managing" >"$work/openbox.log" 2>&1 &
openbox=$!
tries=0
while [ ! -e "$work/managing" ] && [ $tries -lt 300 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
QT_QPA_PLATFORM=xcb "$@"
status=$?
kill $openbox $xvfb 2>/dev/null
wait $openbox $xvfb 2>/dev/null
rm -rf "$work"
exit $status
