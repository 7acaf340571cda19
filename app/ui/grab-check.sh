#!/usr/bin/env bash
# Grabs the Device, Camera (photo and video mode), Stream and Console tabs under xvfb-run (Mesa) and fails when an
# image is missing or of one colour. With a third argument, the video card grab program, it also renders the video
# card playing a local MP4 and fails when the picture is of one colour.
set -euo pipefail
app="$1"
out="$2"
video_grab="${3:-}"
command -v xvfb-run >/dev/null || { echo "xvfb-run missing: skipped"; exit 77; }
# A fresh settings folder each run; with the kit built the app then connects to the simulated glasses.
rm -rf "$out/home"
mkdir -p "$out/home"
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_DATA_HOME="$out/home/.local/share" \
       XDG_CACHE_HOME="$out/home/.cache"
for shot in device camera camera-video stream console; do
    tab="${shot%-video}"
    mode=photo
    [ "$shot" = camera-video ] && mode=video
    xvfb-run -a -s "-screen 0 1024x900x24" "$app" --save-simulated-default --grab "$out/$shot.png" --tab "$tab" \
        --camera-mode "$mode"
    python3 - "$out/$shot.png" <<'PY'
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
done
if [ -n "$video_grab" ]; then
    xvfb-run -a -s "-screen 0 1024x900x24" "$video_grab" "$out/video-card.png" "$out/video-work"
fi
