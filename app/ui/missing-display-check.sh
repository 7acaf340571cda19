#!/usr/bin/env bash
# Starts the app with DISPLAY naming an X display that does not exist, on Qt's default platform and on xcb by name:
# it says which display could not be opened and exits with 1, as it does without any display, instead of Qt's abort.
set -uo pipefail
app="$1"
work="$2"
display=":4711"
rm -rf "$work"
mkdir -p "$work"
# Nothing must answer there; a lock or socket of a real server would make the case meaningless.
if [ -e "/tmp/.X11-unix/X${display#:}" ] || [ -e "/tmp/.X${display#:}-lock" ]; then
    echo "an X server holds $display: skipped"
    exit 77
fi
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
       XDG_CACHE_HOME="$work/home/.cache"
failed=0
for platform in "" xcb; do
    if [ -z "$platform" ]; then
        env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY="$display" "$app" >"$work/out" 2>"$work/err"
    else
        env -u WAYLAND_DISPLAY QT_QPA_PLATFORM="$platform" DISPLAY="$display" "$app" >"$work/out" 2>"$work/err"
    fi
    rc=$?
    expected="no display: the X display $display could not be opened"
    if [ "$rc" -ne 1 ] || ! grep -qF "$expected" "$work/err"; then
        echo "QT_QPA_PLATFORM='${platform}': exit $rc, expected 1 with \"$expected\"; the app wrote:"
        cat "$work/err"
        failed=1
    fi
done
# In a Wayland session without a compositor at WAYLAND_DISPLAY (or without Qt's Wayland plugin) Qt falls back to xcb,
# so the X display is still the one to name.
env -u QT_QPA_PLATFORM XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY="vorlen-missing-wayland-$$" DISPLAY="$display" \
    "$app" >"$work/out" 2>"$work/err"
rc=$?
if [ "$rc" -ne 1 ] || ! grep -qF "$expected" "$work/err"; then
    echo "Wayland session without a compositor: exit $rc, expected 1 with \"$expected\"; the app wrote:"
    cat "$work/err"
    failed=1
fi
# A platform chosen on the command line needs no X display: the app runs (ended here after a few seconds).
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY="$display" timeout 5 "$app" -platform offscreen \
    >"$work/out" 2>"$work/err"
rc=$?
if [ "$rc" -ne 124 ]; then
    echo "-platform offscreen beside a missing X display: exit $rc, expected it to run; the app wrote:"
    cat "$work/err"
    failed=1
fi
[ "$failed" -eq 0 ] && echo "the missing display is named and the app exits with 1"
exit "$failed"
