#!/usr/bin/env bash
# The X server goes while glasses are connected: Qt's xcb platform says "The X11 connection broke" and calls exit(1)
# from the UI thread. The app must then end within a bound, with no sanitizer report, for a model whose link keeps
# the kit's stores (live) and for one that does not (g1); and a stream running then is stopped as the quit path stops
# it, with the glasses' answer heard (the driver's tables of the link, first built after start, are still there).
set -uo pipefail
app="$1"
work="$2"
command -v Xvfb >/dev/null || { echo "Xvfb missing: skipped"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# A display of its own, apart from xvfb-run's (from 99) and the screens' shards (200-240).
display=""
for n in $(seq 400 449); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display="$n"
        break
    fi
done
[ -n "$display" ] || { echo "no free X display in 400-449: skipped"; exit 77; }

# Polls (0.1 s steps, at most $1 tenths) until the command in the rest of the arguments succeeds.
poll() {
    local tenths="$1"
    shift
    for _ in $(seq 1 "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}
app_ended() { ! kill -0 "$pid" 2>/dev/null; }
connected() { grep -q "handleDeviceReady" "$log" || app_ended; }

# A case that cannot reach the X server's loss: says why, and ends its app and X server.
give_up() {
    echo "$case: $1; the app wrote:"
    tail -20 "$log"
    failed=1
    kill -KILL "$pid" "$xvfb" 2>/dev/null
    wait "$pid" "$xvfb" 2>/dev/null
    xvfb=""
}

xvfb=""
trap '[ -n "$xvfb" ] && kill -KILL "$xvfb" 2>/dev/null; [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null' EXIT
failed=0
# The camera glasses of the stream's case start on a network they joined before, as real ones keep it: their own
# first report says so. Set in the kit's store instead, it would race that report, which could undo it for good.
joined='{"wifiSsid": "Home"}'
wifi_said='Updating WiFi status - connected: true, ssid: Home'
for case in live g1 live-stream; do
    model="${case%%-*}"
    home="$work/$case"
    log="$home/err"
    mkdir -p "$home"
    extra=()
    if [ "$case" = live-stream ]; then
        if ! command -v xdotool >/dev/null; then
            echo "$case: xdotool missing: skipped"
            continue
        fi
        extra=(--tab stream)
        mkdir -p "$home/.config/VorlenExample"
        echo "$joined" >"$home/.config/VorlenExample/simulated-live.json"
    fi
    Xvfb ":$display" -screen 0 1024x900x24 -nolisten tcp >"$home/xvfb.log" 2>&1 &
    xvfb=$!
    if ! poll 300 test -S "/tmp/.X11-unix/X$display"; then
        echo "$case: Xvfb :$display did not start"
        cat "$home/xvfb.log"
        exit 1
    fi
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
        DISPLAY=":$display" "$app" --simulate "$model" --save-simulated-default "${extra[@]}" >"$home/out" 2>"$log" &
    pid=$!
    poll 900 connected
    if ! grep -q "handleDeviceReady" "$log"; then
        give_up "the app did not connect the simulated glasses"
        continue
    fi
    if [ "$case" = live-stream ]; then
        # Start stream, once the glasses' Wi-Fi report has put the button in its place, tapped until the glasses are
        # asked. Each tap is given time to reach the kit, or a second one would end the stream it started.
        if ! poll 600 grep -q -- "$wifi_said" "$log"; then
            give_up "the glasses did not report their network"
            continue
        fi
        for _ in $(seq 1 20); do
            DISPLAY=":$display" xdotool mousemove 195 267 click 1 2>/dev/null
            poll 100 grep -q "MAN: startStream" "$log" && break
        done
        if ! poll 300 grep -q 'type=stream_status payload={"status":"initializing"' "$log"; then
            give_up "the stream did not start"
            continue
        fi
    fi
    kill -KILL "$xvfb"
    wait "$xvfb" 2>/dev/null
    xvfb=""
    if ! poll 600 app_ended; then
        echo "$case: the app was still running 60 s after its X server went; it wrote:"
        tail -20 "$log"
        kill -KILL "$pid"
        failed=1
    fi
    wait "$pid"
    rc=$?
    pid=""
    if ! grep -q "The X11 connection broke" "$log"; then
        echo "$case: exit $rc without Qt noticing the X server's loss; the app wrote:"
        tail -20 "$log"
        failed=1
    elif grep -qE "AddressSanitizer|LeakSanitizer|runtime error" "$log"; then
        echo "$case: a sanitizer reported at exit (status $rc):"
        grep -m1 -A30 -E "AddressSanitizer|LeakSanitizer|runtime error" "$log"
        failed=1
    elif [ "$case" = live-stream ] && ! grep -q "Stream ended before quit" "$log"; then
        echo "$case: the stream's stop at exit was not confirmed; the app wrote:"
        grep -E "quit\]|Unhandled" "$log" | tail -5
        failed=1
    elif [ "$rc" -ne 1 ]; then
        echo "$case: exit $rc, expected Qt's 1 after the X server went; the app wrote:"
        tail -20 "$log"
        failed=1
    else
        echo "$case: the app ended with Qt's status 1 after its X server went"
    fi
done
exit "$failed"
