#!/usr/bin/env bash
# Run under a virtual X server (xvfb-run): DISPLAY naming a screen the running server does not have is named and the
# app exits with 1, instead of Qt's abort; the server's own screen still starts the app (a grab of the Device tab).
set -uo pipefail
app="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
       XDG_CACHE_HOME="$work/home/.cache"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
failed=0
missing="${DISPLAY%.*}.5"
DISPLAY="$missing" "$app" >"$work/out" 2>"$work/err"
rc=$?
expected="no display: the X display $missing could not be opened"
if [ "$rc" -ne 1 ] || ! grep -qF "$expected" "$work/err"; then
    echo "DISPLAY=$missing: exit $rc, expected 1 with \"$expected\"; the app wrote:"
    cat "$work/err"
    failed=1
fi
"$app" --grab "$work/device.png" --tab device >"$work/out" 2>"$work/err"
rc=$?
if [ "$rc" -ne 0 ] || [ ! -s "$work/device.png" ]; then
    echo "DISPLAY=$DISPLAY: exit $rc, expected a grab of the Device tab; the app wrote:"
    cat "$work/err"
    failed=1
fi
[ "$failed" -eq 0 ] && echo "a missing screen is named and the server's own screen starts the app"
exit "$failed"
