#!/usr/bin/env bash
# install-deps.sh — install everything the telemetry overlay and its telemetry
# client library need to build, test, benchmark and fuzz, on Debian 12
# (bookworm). One idempotent script for the README and for CI; a second run
# only checks and takes seconds.
#
#   bash scripts/install-deps.sh          # from the repo root, or any path to it
#
# What it does
#   1. Debian 12 packages (list: DEBIAN_PACKAGES below) via apt-get. It first
#      asks dpkg-query; apt-get (update + install) runs only if something is
#      missing.
#   2. SDL3, SDL3_ttf and SDL3_image, which bookworm lacks, built from Debian's
#      own trixie source packages libsdl3, libsdl3-ttf, libsdl3-image (versions:
#      *_UPSTREAM below; Debian's patches applied) and installed into a prefix
#      outside the clone. The trixie deb-src entry lives in a
#      private apt configuration under the cache dir; its mirror URI is read
#      from this machine's bookworm apt source, whose files are left untouched.
#      Skipped when the prefix's stamp file shows the same versions and build
#      flags and the libraries and CMake config files are there.
#
# Environment
#   TELEM_DEPS_PREFIX   install prefix of SDL3 & co.  [/opt/telemetry-overlay-deps]
#   TELEM_DEPS_CACHE    downloads, build dirs, logs, private apt state
#                                                     [/var/cache/telemetry-overlay-deps]
#   TELEM_SKIP_APT=1    skip step 1 (packages known to be installed)
#   TELEM_DEPS_REBUILD=1  rebuild SDL3 & co. even if the stamp matches
#   TELEM_DEPS_JOBS     parallel build jobs           [$(nproc)]
#   TELEM_DEPS_VERBOSE=1  show build output instead of only logging it
#   TELEM_DEBIAN_MIRROR   Debian archive URI to use for trixie sources instead
#                         of the one read from /etc/apt (rarely needed)
#
# Using the result
#   CMake:      cmake -S . -B build -DCMAKE_PREFIX_PATH=/opt/telemetry-overlay-deps
#               then find_package(SDL3), find_package(SDL3_ttf), find_package(SDL3_image)
#               (pkg-config: PKG_CONFIG_PATH=/opt/telemetry-overlay-deps/lib/pkgconfig)
#   Run time:   the shared libraries are in <prefix>/lib (libSDL3.so.0,
#               libSDL3_ttf.so.0, libSDL3_image.so.0). Programs need that dir in
#               their rpath (the project sets CMAKE_BUILD_RPATH /
#               CMAKE_INSTALL_RPATH to it) or in LD_LIBRARY_PATH. SDL3_ttf and
#               SDL3_image carry an rpath of $ORIGIN, so they find libSDL3 next
#               to them on their own.
set -euo pipefail

SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SCRIPT_NAME="install-deps"
T_START=$(date +%s)

# ---------------------------------------------------------------------------
# Configuration
# ---------------------------------------------------------------------------

# Debian 12 packages. Everything the project needs comes from here, the
# compiler included.
DEBIAN_PACKAGES=(
  # toolchain and build tools
  build-essential g++ cmake ninja-build pkg-config git xz-utils ca-certificates
  # dpkg-dev: dpkg-source for the trixie source packages; the keyring verifies them
  dpkg-dev debian-archive-keyring
  # unit tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # libFuzzer and the sanitizers
  clang libclang-rt-14-dev
  # SDL3: X11 video driver (Xcursor, XInput2, XRandR, Xfixes, XShape/Xdbe/Xsync
  # from Xext, Xss, Xrender) and GL/GLES/EGL headers for its OpenGL renderers.
  # Wayland and KMS/DRM are left out (turned off in the SDL3 build below).
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxss-dev
  libxfixes-dev libxrender-dev libgl-dev libegl-dev libgles-dev
  # SDL3_ttf
  libfreetype-dev libharfbuzz-dev
  # SDL3_image (PNG via libpng)
  libpng-dev zlib1g-dev
  # running and checking the overlay headless, and test helpers
  xvfb xauth x11-utils imagemagick procps time woff-tools
)

# Debian source packages from trixie: package, upstream version. The Debian
# revision is whatever trixie serves for that upstream version (stable point
# releases add patches such as security fixes and drop the old revision from
# the mirror); the one built is recorded in the stamp file.
SOURCE_SUITE=trixie
SDL3_UPSTREAM=3.2.10        # source package libsdl3
SDL3_TTF_UPSTREAM=3.2.2     # source package libsdl3-ttf
SDL3_IMAGE_UPSTREAM=3.2.4   # source package libsdl3-image
HOST_SUITE=bookworm
KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg

PREFIX="${TELEM_DEPS_PREFIX:-/opt/telemetry-overlay-deps}"
CACHE="${TELEM_DEPS_CACHE:-/var/cache/telemetry-overlay-deps}"
JOBS="${TELEM_DEPS_JOBS:-$(nproc 2>/dev/null || echo 2)}"
STAMP="$PREFIX/telemetry-overlay-deps.stamp"
MARKER="$PREFIX/.managed-by-telemetry-overlay-install-deps"

# CMake options, one array per library (they go into the stamp, so changing
# them here triggers a rebuild). No tests, no examples, no vendored libraries.
COMMON_CMAKE_FLAGS=(
  -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_INSTALL_PREFIX=$PREFIX"
  -DCMAKE_INSTALL_LIBDIR=lib
  "-DCMAKE_PREFIX_PATH=$PREFIX"
  "-DCMAKE_INSTALL_RPATH=\$ORIGIN"   # a literal $ORIGIN for the linker
)
SDL3_FLAGS=(
  -DSDL_SHARED=ON -DSDL_STATIC=OFF
  -DSDL_TESTS=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_EXAMPLES=OFF -DSDL_INSTALL_DOCS=OFF
  -DSDL_RPATH=OFF
  # video: X11 (linked, not dlopen'ed) with GL/GLES/EGL; also the built-in
  # offscreen and dummy drivers. No Wayland, no KMS/DRM.
  -DSDL_X11=ON -DSDL_X11_SHARED=OFF -DSDL_OPENGL=ON -DSDL_OPENGLES=ON
  -DSDL_WAYLAND=OFF -DSDL_KMSDRM=OFF
  # no system audio/input/IPC libraries: keeps the build the same on every
  # machine whatever -dev packages happen to be around (dummy/disk audio remain)
  -DSDL_ALSA=OFF -DSDL_JACK=OFF -DSDL_PIPEWIRE=OFF -DSDL_PULSEAUDIO=OFF
  -DSDL_SNDIO=OFF -DSDL_OSS=OFF -DSDL_DBUS=OFF -DSDL_IBUS=OFF -DSDL_LIBUDEV=OFF
  -DSDL_LIBURING=OFF -DSDL_HIDAPI_LIBUSB=OFF
)
# What SDL3's configure must have turned on (check_sdl3_config): the X11
# driver and GL. A feature missing most likely means a missing -dev package.
SDL3_MUST_ENABLE=(
  SDL_VIDEO_DRIVER_X11 SDL_VIDEO_DRIVER_X11_XCURSOR SDL_VIDEO_DRIVER_X11_XINPUT2
  SDL_VIDEO_DRIVER_X11_XRANDR SDL_VIDEO_DRIVER_X11_XFIXES SDL_VIDEO_DRIVER_X11_XSHAPE
  SDL_VIDEO_OPENGL_GLX SDL_VIDEO_OPENGL_EGL SDL_VIDEO_RENDER_OGL SDL_VIDEO_RENDER_OGL_ES2
)
SDL3_MISSING_HINT=" (missing -dev package?)"
SDL3_TTF_FLAGS=(
  -DBUILD_SHARED_LIBS=ON -DSDLTTF_STRICT=ON -DSDLTTF_VENDORED=OFF
  -DSDLTTF_HARFBUZZ=ON
  # plutosvg (colour emoji) has no Debian source package to build it from
  -DSDLTTF_PLUTOSVG=OFF
  -DSDLTTF_SAMPLES=OFF -DSDLTTF_INSTALL_MAN=OFF
)
SDL3_IMAGE_FLAGS=(
  -DBUILD_SHARED_LIBS=ON -DSDLIMAGE_STRICT=ON -DSDLIMAGE_VENDORED=OFF
  -DSDLIMAGE_SAMPLES=OFF -DSDLIMAGE_TESTS=OFF -DSDLIMAGE_INSTALL_MAN=OFF
  # PNG through libpng, linked (not dlopen'ed); stb_image off like Debian
  -DSDLIMAGE_BACKEND_STB=OFF -DSDLIMAGE_DEPS_SHARED=OFF
  -DSDLIMAGE_PNG=ON -DSDLIMAGE_PNG_SAVE=ON
  # SVG through the built-in nanosvg; other formats that need no library stay on
  -DSDLIMAGE_SVG=ON
  # formats whose libraries are not installed
  -DSDLIMAGE_JPG=OFF -DSDLIMAGE_JPG_SAVE=OFF -DSDLIMAGE_AVIF=OFF -DSDLIMAGE_AVIF_SAVE=OFF
  -DSDLIMAGE_JXL=OFF -DSDLIMAGE_TIF=OFF -DSDLIMAGE_WEBP=OFF
)

# Files that must exist in the prefix for it to count as installed.
PREFIX_FILES=(
  lib/libSDL3.so lib/libSDL3_ttf.so lib/libSDL3_image.so
  lib/cmake/SDL3/SDL3Config.cmake
  lib/cmake/SDL3_ttf/SDL3_ttfConfig.cmake
  lib/cmake/SDL3_image/SDL3_imageConfig.cmake
  include/SDL3/SDL.h include/SDL3_ttf/SDL_ttf.h include/SDL3_image/SDL_image.h
)

# ---------------------------------------------------------------------------
# Helpers
# ---------------------------------------------------------------------------

STEP="start-up"
LAST_LOG=""
say()  { printf '%s: %s\n' "$SCRIPT_NAME" "$*"; }
step() { STEP="$*"; printf '==> %s\n' "$*"; }
die()  { printf '%s: error: %s\n' "$SCRIPT_NAME" "$*" >&2; exit 1; }

on_exit() {
  local rc=$?
  if [ "$rc" -ne 0 ]; then
    printf '%s: FAILED (exit %d) in step: %s\n' "$SCRIPT_NAME" "$rc" "$STEP" >&2
    [ -n "$LAST_LOG" ] && printf '%s: full log: %s\n' "$SCRIPT_NAME" "$LAST_LOG" >&2
  fi
}
trap on_exit EXIT

# run_logged LOGFILE CMD...: run CMD with its output in LOGFILE; on failure
# show the end of the log. TELEM_DEPS_VERBOSE=1 shows everything.
run_logged() {
  local logf=$1; shift
  LAST_LOG=$logf
  printf '\n$ %s\n' "$*" >>"$logf"
  if [ "${TELEM_DEPS_VERBOSE:-0}" = 1 ]; then
    "$@" 2>&1 | tee -a "$logf"
  elif ! "$@" >>"$logf" 2>&1; then
    printf -- '---- last lines of %s ----\n' "$logf" >&2
    tail -n 40 "$logf" >&2
    return 1
  fi
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else die "need root for: $* (run as root, or install sudo)"; fi
}

elapsed() { echo "$(( $(date +%s) - T_START ))s"; }

# ---------------------------------------------------------------------------
# Step 1: Debian packages
# ---------------------------------------------------------------------------

missing_packages() {
  # dpkg-query prints nothing (and fails) for a package it has never seen
  local installed
  installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${DEBIAN_PACKAGES[@]}" 2>/dev/null \
              | awk '$2 == "ii" { print $1 }' || true)
  local p
  for p in "${DEBIAN_PACKAGES[@]}"; do
    grep -qxF "$p" <<<"$installed" || printf '%s\n' "$p"
  done
}

install_packages() {
  step "Debian packages (${#DEBIAN_PACKAGES[@]} listed)"
  if [ "${TELEM_SKIP_APT:-0}" = 1 ]; then
    say "TELEM_SKIP_APT=1: not checking Debian packages"
    return 0
  fi
  command -v dpkg-query >/dev/null 2>&1 || die "dpkg-query not found: this script is for Debian 12"
  local missing
  missing=$(missing_packages)
  if [ -z "$missing" ]; then
    say "all installed"
    return 0
  fi
  say "missing: $(tr '\n' ' ' <<<"$missing")"
  local logf
  if [ "$(id -u)" -eq 0 ]; then
    mkdir -p "$CACHE/logs"; logf="$CACHE/logs/apt.log"
  else
    logf=$(mktemp -t install-deps-apt.XXXXXX)
  fi
  local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -y -o DPkg::Lock::Timeout=600)
  STEP="apt-get update"
  say "apt-get update"
  as_root "${apt[@]}" update >>"$logf" 2>&1 || { LAST_LOG=$logf; tail -n 20 "$logf" >&2; return 1; }
  STEP="apt-get install"
  say "apt-get install (log: $logf)"
  # shellcheck disable=SC2086
  as_root "${apt[@]}" install --no-install-recommends $missing >>"$logf" 2>&1 \
    || { LAST_LOG=$logf; tail -n 30 "$logf" >&2; return 1; }
  missing=$(missing_packages)
  [ -z "$missing" ] || die "still not installed after apt-get: $(tr '\n' ' ' <<<"$missing")"
  say "installed"
}

# ---------------------------------------------------------------------------
# Step 2: SDL3, SDL3_ttf, SDL3_image from trixie sources
# ---------------------------------------------------------------------------

flags_hash() { printf '%s\n' "${COMMON_CMAKE_FLAGS[@]}" "$@" | sha256sum | cut -c1-16; }

# The part of the stamp that must match for the prefix to count as current.
expected_stamp() {
  echo "telemetry-overlay-deps stamp v1"
  echo "prefix $PREFIX"
  echo "libsdl3 $SDL3_UPSTREAM flags:$(flags_hash "${SDL3_FLAGS[@]}")"
  echo "libsdl3-ttf $SDL3_TTF_UPSTREAM flags:$(flags_hash "${SDL3_TTF_FLAGS[@]}")"
  echo "libsdl3-image $SDL3_IMAGE_UPSTREAM flags:$(flags_hash "${SDL3_IMAGE_FLAGS[@]}")"
}

prefix_is_current() {
  [ -f "$STAMP" ] || return 1
  [ "$(grep -v '^#' "$STAMP")" = "$(expected_stamp)" ] || return 1
  local f
  for f in "${PREFIX_FILES[@]}"; do [ -e "$PREFIX/$f" ] || return 1; done
}

# Print the archive URI of this machine's bookworm entry (not -security,
# -updates) from deb822 .sources files, then one-line .list files.
host_mirror_uri() {
  local f uri
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -r "$f" ] || continue
    uri=$(awk -v suite="$HOST_SUITE" '
      function flush() {
        if (!found && uris != "" && tolower(enabled) != "no" &&
            (" " types " ") ~ / deb(-src)? / && (" " suites " ") ~ (" " suite " ")) {
          split(uris, u, " "); print u[1]; found = 1
        }
        types = suites = uris = enabled = cur = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[^ \t][^:]*:/ {
        cur = tolower(substr($0, 1, index($0, ":") - 1))
        val = substr($0, index($0, ":") + 1)
      }
      /^[ \t]/ { val = $0 }
      {
        gsub(/[ \t]+/, " ", val); sub(/^ /, "", val); sub(/ $/, "", val)
        if (cur == "types") types = types " " val
        else if (cur == "suites") suites = suites " " val
        else if (cur == "uris") uris = uris " " val
        else if (cur == "enabled") enabled = val
      }
      END { flush() }' "$f")
    [ -n "$uri" ] && { printf '%s\n' "$uri"; return 0; }
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -r "$f" ] || continue
    uri=$(awk -v suite="$HOST_SUITE" '
      /^[ \t]*#/ { next }
      $1 == "deb" || $1 == "deb-src" {
        i = 2
        if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) == suite) { print $i; exit }
      }' "$f")
    [ -n "$uri" ] && { printf '%s\n' "$uri"; return 0; }
  done
  return 1
}

APTDIR="$CACHE/apt"
APT_PRIV=()
APT_UPDATED=0

setup_private_apt() {
  local mirror origin="the mirror of this machine's $HOST_SUITE apt source"
  if [ -n "${TELEM_DEBIAN_MIRROR:-}" ]; then
    mirror=$TELEM_DEBIAN_MIRROR origin="TELEM_DEBIAN_MIRROR"
  else
    mirror=$(host_mirror_uri) \
      || die "found no '$HOST_SUITE' entry in /etc/apt/sources.list{,.d/*} to take the Debian mirror from; set TELEM_DEBIAN_MIRROR"
  fi
  mirror=${mirror%/}
  [ -r "$KEYRING" ] || die "$KEYRING missing (package debian-archive-keyring)"
  mkdir -p "$APTDIR/sources.list.d" "$APTDIR/lists/partial" "$APTDIR/cache/archives/partial"
  : >"$APTDIR/sources.list"
  # Verification stays on: trixie's Release file is signed by keys that
  # bookworm's debian-archive-keyring ships (trixie's own and bookworm's).
  local src
  src=$(printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
        "$mirror" "$SOURCE_SUITE" "$KEYRING")
  if [ "$(cat "$APTDIR/sources.list.d/$SOURCE_SUITE-src.sources" 2>/dev/null)" != "$src" ]; then
    printf '%s\n' "$src" >"$APTDIR/sources.list.d/$SOURCE_SUITE-src.sources"
    rm -f "$APTDIR/lists/"*_"$SOURCE_SUITE"_* 2>/dev/null || true
  fi
  APT_PRIV=(
    -o "Dir::Etc::SourceList=$APTDIR/sources.list"
    -o "Dir::Etc::SourceParts=$APTDIR/sources.list.d"
    -o "Dir::State::Lists=$APTDIR/lists"
    -o "Dir::Cache=$APTDIR/cache"
    -o "Dir::Cache::archives=$APTDIR/cache/archives"
    -o Acquire::Languages=none
    -o APT::Get::Only-Source=true
  )
  say "$SOURCE_SUITE sources from $origin: $mirror"
}

private_apt_update() {
  [ "$APT_UPDATED" = 1 ] && return 0
  say "apt-get update (private $SOURCE_SUITE deb-src lists in $APTDIR)"
  run_logged "$CACHE/logs/apt-trixie.log" apt-get -q "${APT_PRIV[@]}" update --error-on=any \
    || die "could not fetch the $SOURCE_SUITE source index (mirror, network or signature problem; see log)"
  APT_UPDATED=1
}

# upstream_of DEBIAN_VERSION -> 3.2.10 for 3.2.10+ds-1
upstream_of() { local v=${1#*:}; v=${v%-*}; printf '%s\n' "${v%%+*}"; }

# resolve_version SRCPKG UPSTREAM: print trixie's newest version of SRCPKG
# whose upstream part is UPSTREAM.
resolve_version() {
  local pkg=$1 up=$2 v best=""
  for v in $(apt-cache "${APT_PRIV[@]}" showsrc "$pkg" 2>/dev/null | awk '/^Version:/ { print $2 }'); do
    [ "$(upstream_of "$v")" = "$up" ] || continue
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done
  [ -n "$best" ] && printf '%s\n' "$best"
}

# dsc_complete DSC: all files the .dsc lists are next to it with the right
# size (an interrupted download is fetched again; dpkg-source checks hashes).
dsc_complete() {
  local dir; dir=$(dirname "$1")
  awk '/^Files:/ { f = 1; next } /^[^ ]/ { f = 0 } f && NF == 3 { print $2, $3 }' "$1" |
  while read -r size name; do
    [ "$(stat -c %s "$dir/$name" 2>/dev/null)" = "$size" ] || exit 1
  done
}

# fetch_source SRCPKG UPSTREAM: make sure the .dsc and its files for SRCPKG
# UPSTREAM are in $CACHE/sources (downloaded once, reused by later rebuilds);
# set SRC_DSC and SRC_VERSION.
fetch_source() {
  local pkg=$1 up=$2 dsc ver
  local dl="$CACHE/sources"
  mkdir -p "$dl"
  # _apt (apt's download sandbox user) must be able to write there
  if id _apt >/dev/null 2>&1; then chown _apt "$dl" 2>/dev/null || true; fi
  # shellcheck disable=SC2012  # Debian file names, sorted
  dsc=$(ls -1 "$dl/${pkg}_${up}"[+-]*.dsc "$dl/${pkg}_${up}.dsc" 2>/dev/null | tail -n 1 || true)
  if [ -n "$dsc" ] && ! dsc_complete "$dsc"; then dsc=""; fi
  if [ -z "$dsc" ]; then
    ver=$(resolve_version "$pkg" "$up" || true)
    if [ -z "$ver" ] && [ "$APT_UPDATED" = 0 ]; then
      private_apt_update
      ver=$(resolve_version "$pkg" "$up" || true)
    fi
    if [ -z "$ver" ]; then
      local have
      have=$(apt-cache "${APT_PRIV[@]}" showsrc "$pkg" 2>/dev/null | awk '/^Version:/ { printf "%s ", $2 }' || true)
      [ -n "$have" ] || die "$pkg is not in the $SOURCE_SUITE source index (see $CACHE/logs/apt-trixie.log)"
      die "$SOURCE_SUITE has no $pkg $up any more (it has: $have); update the version in $SCRIPT_DIR/install-deps.sh"
    fi
    say "downloading $pkg $ver"
    ( cd "$dl" && run_logged "$CACHE/logs/download.log" apt-get -q "${APT_PRIV[@]}" source --download-only "$pkg=$ver" ) \
      || die "apt-get source $pkg=$ver failed"
    dsc="$dl/${pkg}_${ver#*:}.dsc"
    [ -f "$dsc" ] || die "apt-get source did not leave $dsc"
  fi
  SRC_DSC=$dsc
  SRC_VERSION=$(awk '/^Version:/ { print $2; exit }' "$dsc")
}

# build_one SRCPKG UPSTREAM NAME FLAGS...: unpack (dpkg-source applies
# Debian's patches), configure, build, install into $PREFIX.
BUILT_VERSIONS=()
build_one() {
  local pkg=$1 up=$2 name=$3; shift 3
  step "$name $up: fetch Debian source ($pkg, $SOURCE_SUITE)"
  fetch_source "$pkg" "$up"
  local ver=$SRC_VERSION
  BUILT_VERSIONS+=("$pkg $ver")
  local src="$CACHE/build/$pkg-src" bld="$CACHE/build/$pkg-build" logf="$CACHE/logs/$pkg.log"
  : >"$logf"
  step "$name $up: unpack $pkg $ver"
  rm -rf "$src" "$bld"
  mkdir -p "$CACHE/build"
  # dpkg-source checks the .dsc checksums and applies debian/patches
  # (upstream fixes, e.g. security fixes in trixie point releases)
  run_logged "$logf" dpkg-source --no-copy -x "$SRC_DSC" "$src"
  step "$name $up: configure"
  local gen=()
  command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
  local extra=()
  [ "$pkg" = libsdl3 ] && extra=("-DSDL_VENDOR_INFO=Debian $pkg $ver")
  run_logged "$logf" cmake -S "$src" -B "$bld" "${gen[@]}" "${COMMON_CMAKE_FLAGS[@]}" "$@" "${extra[@]}"
  if [ "$pkg" = libsdl3 ]; then check_sdl3_config "$bld"; fi
  step "$name $up: build (-j$JOBS)"
  run_logged "$logf" cmake --build "$bld" -j "$JOBS"
  step "$name $up: install into $PREFIX"
  run_logged "$logf" cmake --install "$bld"
  rm -rf "$src" "$bld"
}

# Fail early if SDL3's configure quietly dropped a feature of SDL3_MUST_ENABLE.
check_sdl3_config() {
  local hdr want
  hdr=$(find "$1" -name SDL_build_config.h -print -quit)
  [ -n "$hdr" ] || die "SDL_build_config.h not found in $1"
  for want in "${SDL3_MUST_ENABLE[@]}"; do
    grep -q "^#define $want 1" "$hdr" || die "SDL3 configure did not enable $want$SDL3_MISSING_HINT"
  done
}

# The common start of a build into $PREFIX: checks the paths, takes the
# cache's lock (one build at a time per cache dir) and checks the tools.
# Returns 1 when the prefix is current already, also after waiting for a
# concurrent run. Usage: begin_install NAME_OF_PREFIX_VARIABLE TOOL...
begin_install() {
  local prefix_var=$1 tool; shift
  case $PREFIX in /*) ;; *) die "$prefix_var must be an absolute path: $PREFIX" ;; esac
  case $CACHE in /*) ;; *) die "TELEM_DEPS_CACHE must be an absolute path: $CACHE" ;; esac
  [ "$PREFIX" != / ] || die "refusing to use / as prefix"
  if [ "${TELEM_DEPS_REBUILD:-0}" != 1 ] && prefix_is_current; then
    say "up to date ($(grep '^# built' "$STAMP" | sed 's/^# built //' | paste -sd, - | sed 's/,/, /g'))"
    return 1
  fi

  mkdir -p "$CACHE/logs" || die "cannot create $CACHE (run as root or set TELEM_DEPS_CACHE)"
  exec 9>"$CACHE/lock" || die "cannot open $CACHE/lock"
  if ! flock -n 9; then say "waiting for another install-deps run to finish"; flock 9; fi
  if [ "${TELEM_DEPS_REBUILD:-0}" != 1 ] && prefix_is_current; then
    say "up to date (built by a concurrent run)"; return 1
  fi

  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || die "$tool not found (install the Debian packages first)"
  done
}

# Starts $PREFIX empty if it is ours (it holds $MARKER); never wipes a
# foreign directory. Usage: empty_prefix NAME_OF_PREFIX_VARIABLE SCRIPT
empty_prefix() {
  mkdir -p "$PREFIX" || die "cannot create $PREFIX (run as root or set $1)"
  if [ -e "$MARKER" ]; then
    find "$PREFIX" -mindepth 1 -maxdepth 1 ! -name "$(basename "$MARKER")" -exec rm -rf {} +
  elif [ -n "$(ls -A "$PREFIX")" ]; then
    say "warning: $PREFIX is not empty and not managed by this script; installing over it"
  else
    echo "This directory is managed by $2 of the telemetry overlay." >"$MARKER"
  fi
}

# Checks that the install left PREFIX_FILES, then writes the stamp that
# prefix_is_current compares with.
stamp_prefix() {
  step "check and stamp $PREFIX"
  local f
  for f in "${PREFIX_FILES[@]}"; do
    [ -e "$PREFIX/$f" ] || die "expected $PREFIX/$f after install"
  done
  {
    expected_stamp
    local b
    for b in "${BUILT_VERSIONS[@]}"; do echo "# built $b"; done
    echo "# from Debian $SOURCE_SUITE source packages on $(date -u +%Y-%m-%dT%H:%M:%SZ)"
  } >"$STAMP.tmp"
  mv "$STAMP.tmp" "$STAMP"
  say "installed ($(printf '%s, ' "${BUILT_VERSIONS[@]}" | sed 's/, $//'))"
}

install_sdl() {
  step "SDL3 $SDL3_UPSTREAM, SDL3_ttf $SDL3_TTF_UPSTREAM, SDL3_image $SDL3_IMAGE_UPSTREAM in $PREFIX"
  begin_install TELEM_DEPS_PREFIX cmake cc c++ dpkg-source apt-get apt-cache sha256sum flock || return 0
  # The libraries must not pick up flags meant for the project's own builds
  # (e.g. sanitizer CFLAGS in CI).
  unset CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

  step "private apt configuration for $SOURCE_SUITE sources"
  setup_private_apt

  empty_prefix TELEM_DEPS_PREFIX scripts/install-deps.sh

  build_one libsdl3       "$SDL3_UPSTREAM"       SDL3       "${SDL3_FLAGS[@]}"
  build_one libsdl3-ttf   "$SDL3_TTF_UPSTREAM"   SDL3_ttf   "${SDL3_TTF_FLAGS[@]}"
  build_one libsdl3-image "$SDL3_IMAGE_UPSTREAM" SDL3_image "${SDL3_IMAGE_FLAGS[@]}"

  stamp_prefix
}

# ---------------------------------------------------------------------------

check_host() {
  if [ -r /etc/os-release ]; then
    # shellcheck disable=SC1091
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ "$codename" = "$HOST_SUITE" ] || say "warning: made for Debian 12 ($HOST_SUITE), this is '${codename:-unknown}'"
  fi
}

# Sourced (by install-deps-windows.sh) it only brings its settings and functions.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  check_host
  install_packages
  install_sdl
  STEP="done"
  say "done in $(elapsed) — CMake: -DCMAKE_PREFIX_PATH=$PREFIX; libraries in $PREFIX/lib"
fi
