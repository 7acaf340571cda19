#!/usr/bin/env bash
# Run under a virtual X server (xvfb-run): SIGTERM, as Ctrl+C's SIGINT, ends the app through its quit path (what runs
# on the glasses is stopped first, then the kit closes) with exit status 0, instead of killing it on the spot.
set -uo pipefail
app="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
       XDG_CACHE_HOME="$work/home/.cache"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
"$app" --simulate simulated --save-simulated-default >"$work/out" 2>"$work/err" &
pid=$!
# The signal goes once the kit's loop has connected the saved glasses.
for _ in $(seq 1 600); do
    grep -q "handleDeviceReady" "$work/err" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q "handleDeviceReady" "$work/err"; then
    kill -KILL "$pid" 2>/dev/null
    echo "the app did not connect the simulated glasses; it wrote:"
    tail -20 "$work/err"
    exit 1
fi
kill -TERM "$pid"
for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    echo "the app was still running 30 s after SIGTERM"
    exit 1
fi
wait "$pid"
rc=$?
if [ "$rc" -ne 0 ] || ! grep -q "quitting on SIGTERM" "$work/err"; then
    echo "SIGTERM: exit $rc, expected 0 after \"quitting on SIGTERM\"; the app wrote:"
    tail -20 "$work/err"
    exit 1
fi
echo "SIGTERM quits the app through its quit path"
