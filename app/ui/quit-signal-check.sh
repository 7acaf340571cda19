#!/usr/bin/env bash
# Run under a virtual X server (xvfb-run): SIGTERM, as Ctrl+C's SIGINT, ends the app through its quit path (what runs
# on the glasses is stopped first, then the kit closes) with exit status 0, instead of killing it on the spot. For every
# simulated model, the glasses are let go before their Bluetooth: nothing reconnects or meets a lost link as the app
# ends. Last, with the leak check on, a stream to this computer runs at the signal, and then a photo's preview is on the
# Camera tab: the pictures the window showed and the scene graph's textures of them must all be freed by the end.
set -uo pipefail
app="$1"
work="$2"
rm -rf "$work"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# What a driver logs when its link goes from under it, and what follows: a reconnection, a new device manager.
lost='Reconnection attempt|Attempting reconnection|Reconnecting|The specified device has disconnected from us|MAN: init\(\)'
failed=0
# A case that cannot reach the signal: says why and ends its app.
give_up() {
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    echo "$model: $1; it wrote:"
    tail -20 "$home/err"
    failed=1
}
# Once the kit logs $3 (the glasses' first Wi-Fi report, which sets where the button is), taps at x y until it logs
# $4, each tap given time to reach the kit (a second one would undo what the first began), then waits for $5 and gives
# the picture it tells of time to reach the window. A tap that comes before the window has laid out the report meets
# no button, so it is made again. Fails without $3, $4 or $5, each waited for within a generous bound, and names in
# $missed the one that did not come.
tap_until_shown() {
    wait_for "$3" 600 || return 1
    for _ in $(seq 1 6); do
        xdotool mousemove "$1" "$2" click 1 2>/dev/null
        wait_for "$4" 200 && break
    done
    wait_for "$4" 1 && wait_for "$5" 600 || return 1
    sleep 3
}
# Waits for the app to log $1, up to $2 tenths of a second; false when it did not, or ended first.
wait_for() {
    missed="$1"
    for _ in $(seq 1 "$2"); do
        grep -q -- "$1" "$home/err" && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -q -- "$1" "$home/err"
}
# The camera glasses of the stream's case start on a network they joined before, as real ones keep it: their own
# first report says so. Set in the kit's store instead, it would race that report, which could undo it for good.
joined='{"wifiSsid": "Home"}'
wifi_said='Updating WiFi status - connected:'
for model in live g1 g2 nimo ar99 r1 simulated live-stream live-photo; do
    home="$work/$model"
    mkdir -p "$home"
    extra=()
    asan="${ASAN_OPTIONS:-}"
    lsan="${LSAN_OPTIONS:-}"
    if [ "$model" = live-stream ] || [ "$model" = live-photo ]; then
        if ! command -v xdotool >/dev/null; then
            echo "$model: xdotool missing: skipped"
            continue
        fi
        extra=(--tab stream)
        [ "$model" = live-photo ] && extra=(--tab camera)
        if [ "$model" = live-stream ]; then
            mkdir -p "$home/.config/VorlenExample"
            echo "$joined" >"$home/.config/VorlenExample/simulated-live.json"
        fi
        asan="${asan:+$asan:}detect_leaks=1"
        # OpenSSL keeps per-thread state of GStreamer's DTLS threads still alive at the end, which a leak report may
        # name: only the picture's own leaks decide here, so a report alone does not fail the exit (a sanitizer error
        # is then looked for by its words below, as this exit code covers it too).
        lsan="${lsan:+$lsan:}exitcode=0"
    fi
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
        ASAN_OPTIONS="$asan" LSAN_OPTIONS="$lsan" "$app" --simulate "${model%%-*}" --save-simulated-default "${extra[@]}" \
        >"$home/out" 2>"$home/err" &
    pid=$!
    # The signal goes once the kit's loop has connected the saved glasses.
    for _ in $(seq 1 600); do
        grep -q "handleDeviceReady" "$home/err" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! grep -q "handleDeviceReady" "$home/err"; then
        give_up "the app did not connect the simulated glasses"
        continue
    fi
    # Start stream ("Use cloud server" is off: the glasses publish to this computer); pictures reach the Stream tab.
    if [ "$model" = live-stream ] &&
        ! tap_until_shown 195 267 "$wifi_said true, ssid: Home" "MAN: startStream" \
            'type=stream_status payload={"resolvedConfig"'; then
        give_up "the stream to this computer did not start (no \"$missed\")"
        continue
    fi
    # Capture photo, below the notice of the glasses' Wi-Fi being off: it reaches the phone's receiver over Bluetooth,
    # and the Camera tab's preview.
    if [ "$model" = live-photo ] &&
        ! tap_until_shown 195 425 "$wifi_said false" "VorlenBluetoothSdk.requestPhoto requestId=" \
            "Photo uploaded successfully for"; then
        give_up "the photo did not reach the phone's receiver (no \"$missed\")"
        continue
    fi
    kill -TERM "$pid"
    for _ in $(seq 1 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        wait "$pid" 2>/dev/null
        echo "$model: the app was still running 30 s after SIGTERM"
        failed=1
        continue
    fi
    wait "$pid"
    rc=$?
    if grep -q "ERROR: AddressSanitizer" "$home/err"; then
        echo "$model: a sanitizer error:"
        grep -A20 "ERROR: AddressSanitizer" "$home/err" | head -30
        failed=1
    elif grep -q "LeakSanitizer" "$home/err" &&
        sed -n '/LeakSanitizer/,$p' "$home/err" |
        grep -qE "copyVideoFrame|StreamFrameStore|PhoneReceiverImageProvider|CameraPhotoImageProvider|QSGTexture"; then
        echo "$model: a picture the window showed outlived the app:"
        sed -n '/LeakSanitizer/,$p' "$home/err" | grep -B2 -A12 -E "copyVideoFrame|QImageData|QSGTexture" | head -40
        failed=1
    elif [ "$rc" -ne 0 ] || ! grep -q "quitting on SIGTERM" "$home/err"; then
        echo "$model: SIGTERM: exit $rc, expected 0 after \"quitting on SIGTERM\"; the app wrote:"
        tail -20 "$home/err"
        failed=1
    elif sed -n '/quitting on SIGTERM/,$p' "$home/err" | grep -qE "$lost"; then
        echo "$model: the glasses' link was lost, not ended, as the app quit:"
        sed -n '/quitting on SIGTERM/,$p' "$home/err" | grep -E "$lost" | head -5
        failed=1
    else
        echo "$model: SIGTERM quits the app through its quit path"
    fi
done
exit "$failed"
