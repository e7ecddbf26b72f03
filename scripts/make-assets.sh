#!/usr/bin/env bash
# Regenerates every file under assets/ from pinned upstream packages.
#
#   - assets/Zain-Bold.ttf            Zain Bold (Latin subset, weight 700), SIL OFL 1.1,
#                                     converted from the WOFF in npm @fontsource/zain
#   - assets/LICENSE-Zain-OFL.txt     the font's licence, as shipped in that package
#   - assets/*.png                    light (#F0F0F0) icons on transparent background,
#                                     rasterised from npm @mdi/svg (Material Design Icons)
#   - assets/LICENSE-icons-Apache-2.0.txt  the icon package's LICENSE + Apache 2.0 text
#   - assets/README.md                which upstream file became which asset
#
# The outputs are committed, so building and running the overlay needs no network.
# This script is for regenerating them only; CI does not run it.
# Needs: apt (Debian) for librsvg2-bin, woff-tools, python3; npm as configured here.
set -euo pipefail

# ---- pinned inputs -------------------------------------------------------------
ZAIN_PKG="@fontsource/zain"
ZAIN_VER="5.3.0"
ZAIN_TGZ_SHA256="39d78bc8c29ec1ce66f711694738b3571990e85c0ffeb1cf6d381c7b9be87cce"
MDI_PKG="@mdi/svg"
MDI_VER="7.4.47"
MDI_TGZ_SHA256="de92e5dc9ce46c392ab5c53aa7190b19f82b40cb48872a083f788c7e13e91fef"

ICON_FILL="#F0F0F0"
# mdi icon name : output file (without .png) : pixel size (2x the on-screen rect)
ICONS=(
    "compass-rose:compass-arrows:64"
    "navigation:wind-arrow:48"
    "thermometer:temperature:48"
    "road-variant:track:48"
    "water-percent:humidity:48"
    "gas-station:fuel:48"
    "steering:wheel-tr:80"
)

# ---- paths ---------------------------------------------------------------------
REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$REPO/assets"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT

log() { printf '[make-assets] %s\n' "$*"; }

# ---- tools ---------------------------------------------------------------------
need_apt=()
command -v rsvg-convert >/dev/null || need_apt+=(librsvg2-bin)
command -v python3 >/dev/null || need_apt+=(python3)
command -v woff2sfnt >/dev/null || need_apt+=(woff-tools)
if ((${#need_apt[@]})); then
    log "installing: ${need_apt[*]}"
    SUDO=""
    [[ $(id -u) -eq 0 ]] || SUDO="sudo"
    $SUDO apt-get update -qq
    # woff-tools is optional: a Python fallback converter is below.
    if ! DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need_apt[@]}"; then
        required=()
        for p in "${need_apt[@]}"; do [[ $p == woff-tools ]] || required+=("$p"); done
        if ((${#required[@]})); then
            DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${required[@]}"
        fi
    fi
fi
command -v npm >/dev/null || { echo "npm is required" >&2; exit 1; }

# ---- fetch the two packages -----------------------------------------------------
log "npm pack $ZAIN_PKG@$ZAIN_VER $MDI_PKG@$MDI_VER"
(cd "$TMP" && npm pack --silent "$ZAIN_PKG@$ZAIN_VER" "$MDI_PKG@$MDI_VER" >/dev/null)
ZAIN_TGZ="$TMP/fontsource-zain-$ZAIN_VER.tgz"
MDI_TGZ="$TMP/mdi-svg-$MDI_VER.tgz"
echo "$ZAIN_TGZ_SHA256  $ZAIN_TGZ" | sha256sum -c --quiet -
echo "$MDI_TGZ_SHA256  $MDI_TGZ" | sha256sum -c --quiet -
mkdir -p "$TMP/zain" "$TMP/mdi"
tar -xzf "$ZAIN_TGZ" -C "$TMP/zain"
tar -xzf "$MDI_TGZ" -C "$TMP/mdi"
ZAIN="$TMP/zain/package"
MDI="$TMP/mdi/package"

mkdir -p "$OUT"

# ---- font: WOFF 1.0 -> TrueType ------------------------------------------------
WOFF="$ZAIN/files/zain-latin-700-normal.woff"
if command -v woff2sfnt >/dev/null; then
    log "woff2sfnt $(basename "$WOFF")"
    # woff2sfnt warns "checksum mismatch (corrected)": the WOFF's head
    # checkSumAdjustment is stale; the tool writes the correct one.
    woff2sfnt "$WOFF" >"$TMP/Zain-Bold.ttf" 2>"$TMP/woff2sfnt.log" ||
        { cat "$TMP/woff2sfnt.log" >&2; exit 1; }
else
    log "woff2sfnt not available, using the Python WOFF 1.0 converter"
    python3 - "$WOFF" "$TMP/Zain-Bold.ttf" <<'PY'
import struct, sys, zlib
src, dst = sys.argv[1], sys.argv[2]
w = open(src, "rb").read()
sig, flavor, length, ntables = struct.unpack(">4sIIH", w[:14])
assert sig == b"wOFF", "not a WOFF 1.0 file"
tables = []
for i in range(ntables):
    tag, off, clen, olen, _ = struct.unpack(">4sIIII", w[44 + 20 * i: 64 + 20 * i])
    data = w[off:off + clen]
    if clen < olen:
        data = zlib.decompress(data)
    assert len(data) == olen, tag
    tables.append((tag, data))
tables.sort(key=lambda t: t[0])
def cs(b):
    b += b"\0" * (-len(b) % 4)
    return sum(struct.unpack(">%dI" % (len(b) // 4), b)) & 0xFFFFFFFF
es = max(k for k in range(16) if (1 << k) <= ntables)
sr = (1 << es) * 16
hdr = struct.pack(">IHHHH", flavor, ntables, sr, es, ntables * 16 - sr)
off = 12 + 16 * ntables
dirent, body, head_off = b"", b"", None
for tag, data in tables:
    if tag == b"head":
        data = data[:8] + b"\0" * 4 + data[12:]
        head_off = off
    dirent += struct.pack(">4sIII", tag, cs(data), off, len(data))
    pad = data + b"\0" * (-len(data) % 4)
    body += pad
    off += len(pad)
font = bytearray(hdr + dirent + body)
if head_off is not None:
    struct.pack_into(">I", font, head_off + 8, (0xB1B0AFBA - cs(bytes(font))) & 0xFFFFFFFF)
open(dst, "wb").write(font)
PY
fi

# Validate: table checksums, checkSumAdjustment, and U+00B0 (degree) in the cmap.
python3 - "$TMP/Zain-Bold.ttf" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
ver, n = struct.unpack(">IH", d[:6])
assert ver == 0x00010000, "not a TrueType sfnt: %#x" % ver
def cs(b):
    b += b"\0" * (-len(b) % 4)
    return sum(struct.unpack(">%dI" % (len(b) // 4), b)) & 0xFFFFFFFF
tabs = {}
for i in range(n):
    tag, c, off, ln = struct.unpack(">4sIII", d[12 + 16 * i: 28 + 16 * i])
    tabs[tag] = (off, ln)
    data = d[off:off + ln]
    if tag == b"head":
        data = data[:8] + b"\0" * 4 + data[12:]
    assert off % 4 == 0 and off + ln <= len(d), tag
    assert cs(data) == c, "bad checksum for %s" % tag
for t in (b"cmap", b"glyf", b"head", b"hhea", b"hmtx", b"loca", b"maxp", b"name", b"post"):
    assert t in tabs, "missing table %s" % t
ho = tabs[b"head"][0]
adj = struct.unpack(">I", d[ho + 8: ho + 12])[0]
assert (0xB1B0AFBA - cs(d[:ho + 8] + b"\0" * 4 + d[ho + 12:])) & 0xFFFFFFFF == adj, "checkSumAdjustment"
def glyph_for(cp):
    co = tabs[b"cmap"][0]
    for i in range(struct.unpack(">H", d[co + 2: co + 4])[0]):
        p, e, o = struct.unpack(">HHI", d[co + 4 + 8 * i: co + 12 + 8 * i])
        s = co + o
        if (p, e) not in ((3, 1), (0, 3)) or struct.unpack(">H", d[s:s + 2])[0] != 4:
            continue
        seg2 = struct.unpack(">H", d[s + 6: s + 8])[0]
        ends = struct.unpack(">%dH" % (seg2 // 2), d[s + 14: s + 14 + seg2])
        st = s + 16 + seg2
        starts = struct.unpack(">%dH" % (seg2 // 2), d[st: st + seg2])
        deltas = struct.unpack(">%dh" % (seg2 // 2), d[st + seg2: st + 2 * seg2])
        ro = st + 2 * seg2
        rng = struct.unpack(">%dH" % (seg2 // 2), d[ro: ro + seg2])
        for k in range(seg2 // 2):
            if starts[k] <= cp <= ends[k]:
                if rng[k] == 0:
                    return (cp + deltas[k]) & 0xFFFF
                a = ro + 2 * k + rng[k] + 2 * (cp - starts[k])
                g = struct.unpack(">H", d[a: a + 2])[0]
                return (g + deltas[k]) & 0xFFFF if g else 0
    return 0
for cp in (0xB0, ord("%"), ord("-"), ord("0"), ord("9")):
    assert glyph_for(cp), "U+%04X not in cmap" % cp
print("[make-assets] Zain-Bold.ttf: %d tables, checksums ok, U+00B0 -> glyph %d"
      % (n, glyph_for(0xB0)))
PY
if command -v fc-scan >/dev/null; then
    fc-scan --format='[make-assets] fc-scan: %{family} %{style} %{fontformat}\n' "$TMP/Zain-Bold.ttf"
fi
install -m 0644 "$TMP/Zain-Bold.ttf" "$OUT/Zain-Bold.ttf"
install -m 0644 "$ZAIN/LICENSE" "$OUT/LICENSE-Zain-OFL.txt"

# ---- icons: recolour SVG, rasterise at 2x -------------------------------------
for spec in "${ICONS[@]}"; do
    IFS=: read -r name file px <<<"$spec"
    svg="$MDI/svg/$name.svg"
    # mdi SVGs are single <path> elements with no fill of their own.
    if grep -q 'fill=\|style=' "$svg"; then
        echo "$name.svg already sets a fill/style; recolouring would be unreliable" >&2
        exit 1
    fi
    sed "s/<path /<path fill=\"$ICON_FILL\" /g" "$svg" >"$TMP/$file.svg"
    grep -q "fill=\"$ICON_FILL\"" "$TMP/$file.svg"
    rsvg-convert --format=png --width="$px" --height="$px" \
        --output="$TMP/$file.png" "$TMP/$file.svg"
    # IHDR: width, height, bit depth 8, colour type 6 (RGBA) -> alpha channel kept.
    python3 - "$TMP/$file.png" "$px" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read(32)
w, h, depth, ctype = struct.unpack(">IIBB", d[16:26])
px = int(sys.argv[2])
assert d[:8] == b"\x89PNG\r\n\x1a\n" and (w, h) == (px, px) and ctype == 6, (w, h, ctype)
PY
    install -m 0644 "$TMP/$file.png" "$OUT/$file.png"
    log "$name.svg -> assets/$file.png (${px}x${px})"
done

# The package's LICENSE is the Pictogrammers notice, which puts the icons under
# Apache 2.0 without carrying its text; append the full text from Debian's base-files.
APACHE=/usr/share/common-licenses/Apache-2.0
[[ -r $APACHE ]] || { echo "missing $APACHE (Debian base-files)" >&2; exit 1; }
{
    echo "Icons in this folder (*.png) are rendered from $MDI_PKG $MDI_VER"
    echo "(Material Design Icons by Pictogrammers and Google), recoloured to $ICON_FILL."
    echo "Below: the package's LICENSE file verbatim, then the Apache License 2.0 text."
    echo
    echo "=============================== $MDI_PKG LICENSE ==============================="
    cat "$MDI/LICENSE"
    echo
    echo "=============================== Apache License 2.0 ============================="
    echo
    cat "$APACHE"
} >"$OUT/LICENSE-icons-Apache-2.0.txt"

{
    echo "# Overlay assets"
    echo
    echo "Generated by \`scripts/make-assets.sh\`; do not edit by hand, re-run the script."
    echo "PNGs are light ($ICON_FILL) icons on a transparent background, rendered at 2x"
    echo "the on-screen rectangle."
    echo
    echo "| file | source | licence |"
    echo "| --- | --- | --- |"
    echo "| \`Zain-Bold.ttf\` | \`$ZAIN_PKG@$ZAIN_VER\` \`files/zain-latin-700-normal.woff\`, WOFF 1.0 converted to TrueType | SIL OFL 1.1, \`LICENSE-Zain-OFL.txt\` |"
    for spec in "${ICONS[@]}"; do
        IFS=: read -r name file px <<<"$spec"
        echo "| \`$file.png\` (${px}x${px}) | \`$MDI_PKG@$MDI_VER\` \`svg/$name.svg\` | Apache 2.0, \`LICENSE-icons-Apache-2.0.txt\` |"
    done
    echo
    echo "\`wind-arrow.png\` points up in the image; the program rotates it."
} >"$OUT/README.md"

log "done: $(cd "$OUT" && ls | tr '\n' ' ')"
