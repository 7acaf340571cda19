#!/usr/bin/env bash
# Starts the app on a virtual display with no session bus given and fails when it tried to launch one: libdbus finds
# dbus-launch on PATH, so a stand-in there records every start. (A launched bus outlives the app, and the fork that
# launches it can hang the first window for good.)
set -euo pipefail
app="$1"
work="$2"
command -v xvfb-run >/dev/null || { echo "xvfb-run missing: skipped"; exit 77; }
rm -rf "$work"
mkdir -p "$work/bin" "$work/home"
cat >"$work/bin/dbus-launch" <<SH
#!/bin/sh
echo "\$0 \$*" >>"$work/launched"
exit 1
SH
chmod +x "$work/bin/dbus-launch"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
       XDG_CACHE_HOME="$work/home/.cache" PATH="$work/bin:$PATH"
unset DBUS_SESSION_BUS_ADDRESS
xvfb-run -a -s "-screen 0 1024x900x24" "$app" --grab "$work/device.png" --tab device
if [ -e "$work/launched" ]; then
    echo "the app launched a session bus:"
    cat "$work/launched"
    exit 1
fi
echo "no session bus launched"
