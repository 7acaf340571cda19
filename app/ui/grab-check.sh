#!/usr/bin/env bash
# Grabs the Device, Camera (photo and video mode), Stream, Console and System tabs under xvfb-run and fails when an
# image is missing or of one colour. There Mesa draws OpenGL on the processor, so the app draws with Qt Quick's software
# renderer; the Device tab is grabbed once more on OpenGL, as the app draws when QSG_RHI_BACKEND asks for it. The System tab
# is grabbed once without glasses and once on the simulated camera glasses with Wi-Fi networks and an enabled hotspot
# put in the kit's store. With a third argument, the video card grab program, it also renders the video card playing a
# local MP4, on OpenGL and with the software renderer, and fails when the picture is of one colour.
set -euo pipefail
app="$1"
out="$2"
video_grab="${3:-}"
command -v xvfb-run >/dev/null || { echo "xvfb-run missing: skipped"; exit 77; }
# A fresh settings folder each run; with the kit built the app then connects to the simulated glasses once they are
# saved as the default.
rm -rf "$out/home"
mkdir -p "$out/home"
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_DATA_HOME="$out/home/.local/share" \
       XDG_CACHE_HOME="$out/home/.cache"

check() {
    python3 - "$1" <<'PY'
import sys, zlib, struct
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
pos, idat, width = 8, b"", 0
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        width, height = struct.unpack(">II", body[:8])
    if kind == b"IDAT":
        idat += body
    pos += 12 + length
raw = zlib.decompress(idat)
distinct = len(set(raw[i:i + 3] for i in range(1, len(raw) - 3, 97)))
print(sys.argv[1], width, "x", height, "sampled colours:", distinct)
sys.exit(0 if width == 390 and distinct > 8 else 1)
PY
}
# grab <image name> <app arguments...>
grab() {
    local name="$1"
    shift
    xvfb-run -a -s "-screen 0 1024x900x24" "$app" --grab "$out/$name.png" "$@"
    check "$out/$name.png"
}

# Before anything is saved: no glasses.
grab system-offline --tab system
# Then on the simulated camera glasses, as scripts/run starts the app: the model that every tab has something for.
for tab in device camera stream console; do
    grab "$tab" --save-simulated-default --simulate live --tab "$tab"
done
QSG_RHI_BACKEND=opengl grab device-opengl --save-simulated-default --simulate live --tab device
grab camera-video --save-simulated-default --simulate live --tab camera --camera-mode video
grab system --save-simulated-default --simulate live --tab system --grab-delay 3500 \
    --store 'glasses.hotspotEnabled=true' --store 'glasses.hotspotSsid="VorlenLive-7F"' \
    --store 'glasses.hotspotPassword="glasses-pass"' --store 'glasses.hotspotGatewayIp="192.168.43.1"' \
    --store 'bluetooth.wifiScanResults=[{"ssid":"Studio","requiresPassword":true,"signalStrength":-48},
{"ssid":"Cafe Guest","requiresPassword":false,"signalStrength":-67},{"ssid":"","requiresPassword":true,"signalStrength":-80},
{"ssid":"Lab 5G","requiresPassword":true,"signalStrength":-71}]'
if [ -n "$video_grab" ]; then
    xvfb-run -a -s "-screen 0 1024x900x24" "$video_grab" "$out/video-card.png" "$out/video-work"
    QT_QUICK_BACKEND=software QT_XCB_GL_INTEGRATION=none xvfb-run -a -s "-screen 0 1024x900x24" "$video_grab" \
        "$out/video-card-software.png" "$out/video-work-software"
fi
