#!/usr/bin/env bash
# install-deps-windows.sh — everything the Windows build of the telemetry
# overlay and its client library needs, for cross building with Debian's
# mingw-w64 and testing under Wine, on Debian 12 (bookworm). Idempotent like
# install-deps.sh, whose settings and functions it uses (the private apt
# configuration for trixie sources, the source download, the build steps):
# a second run only checks and takes seconds.
#
#   bash scripts/install-deps-windows.sh
#
# What it does
#   1. Debian 12 packages (DEBIAN_PACKAGES below): the mingw-w64 cross
#      compilers (posix thread model), Wine, Xvfb and the build tools.
#   2. FreeType, SDL3, SDL3_ttf, SDL3_image and GoogleTest built from Debian
#      source packages with the toolchain file cmake/mingw-w64-x86_64.cmake as
#      static libraries into their own prefix: the same versions as the Linux
#      build's, so SDL3 & co. from trixie (install-deps.sh's versions),
#      FreeType and GoogleTest from bookworm (libfreetype-dev, libgtest-dev).
#      SDL3_ttf goes without HarfBuzz here, SDL3_image reads PNG with its
#      built-in stb loader. Skipped when the prefix's stamp shows the same
#      versions, build flags and toolchain file.
#
# Environment
#   TELEM_WIN_DEPS_PREFIX  install prefix          [/opt/telemetry-overlay-deps-win64]
#   TELEM_DEPS_CACHE, TELEM_SKIP_APT, TELEM_DEPS_REBUILD, TELEM_DEPS_JOBS,
#   TELEM_DEPS_VERBOSE, TELEM_DEBIAN_MIRROR: as for install-deps.sh (the
#   cache, with its source downloads and apt lists, is shared with it)
#
# Using the result
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DCMAKE_PREFIX_PATH=/opt/telemetry-overlay-deps-win64
set -euo pipefail

WIN_SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO_DIR="$(dirname "$WIN_SCRIPT_DIR")"
# shellcheck source=install-deps.sh
source "$WIN_SCRIPT_DIR/install-deps.sh"
SCRIPT_NAME="install-deps-windows"
T_START=$(date +%s)

DEBIAN_PACKAGES=(
  # cross toolchain and build tools
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev cmake ninja-build xz-utils ca-certificates
  # dpkg-source for the trixie source packages; the keyring verifies them
  dpkg-dev debian-archive-keyring
  # running and looking at the Windows programs: Wine (64-bit), a display
  wine wine64 xvfb xauth x11-utils imagemagick procps
)

FREETYPE_UPSTREAM=2.12.1    # source package freetype, bookworm
GOOGLETEST_UPSTREAM=1.12.1  # source package googletest, bookworm

TOOLCHAIN="$REPO_DIR/cmake/mingw-w64-x86_64.cmake"
PREFIX="${TELEM_WIN_DEPS_PREFIX:-/opt/telemetry-overlay-deps-win64}"
STAMP="$PREFIX/telemetry-overlay-deps.stamp"
MARKER="$PREFIX/.managed-by-telemetry-overlay-install-deps-windows"

# Static libraries only: the programs then run under Wine without DLLs.
# The toolchain file's content is part of the stamp (flags_hash), so a change
# of it rebuilds. No test programs run at build time (no emulator).
COMMON_CMAKE_FLAGS=(
  -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_TOOLCHAIN_FILE=$TOOLCHAIN"
  -DCMAKE_CROSSCOMPILING_EMULATOR=
  "-DCMAKE_INSTALL_PREFIX=$PREFIX"
  -DCMAKE_INSTALL_LIBDIR=lib
  "-DCMAKE_PREFIX_PATH=$PREFIX"
  -DBUILD_SHARED_LIBS=OFF
)
FREETYPE_FLAGS=(
  # TrueType outlines are all the overlay's font needs
  -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
)
SDL3_FLAGS=(
  -DSDL_SHARED=OFF -DSDL_STATIC=ON
  -DSDL_TESTS=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_EXAMPLES=OFF -DSDL_INSTALL_DOCS=OFF
  # Debian's source leaves out the compiled Direct3D shaders (and bookworm's
  # mingw-w64 headers are too old for Direct3D 12): no Direct3D renderers and
  # no GPU API. The overlay renders through OpenGL, or software.
  -DSDL_RENDER_D3D=OFF -DSDL_RENDER_D3D11=OFF -DSDL_RENDER_D3D12=OFF -DSDL_GPU=OFF
)
# What SDL3's configure must have turned on (install-deps.sh's
# check_sdl3_config): the Windows video driver and the OpenGL renderer.
SDL3_MUST_ENABLE=(SDL_VIDEO_DRIVER_WINDOWS SDL_VIDEO_RENDER_OGL SDL_VIDEO_OPENGL_WGL)
SDL3_MISSING_HINT=""
SDL3_TTF_FLAGS=(
  -DSDLTTF_STRICT=ON -DSDLTTF_VENDORED=OFF
  # building HarfBuzz for mingw is left out: plain kerning is enough for the
  # overlay's Latin labels
  -DSDLTTF_HARFBUZZ=OFF -DSDLTTF_PLUTOSVG=OFF
  -DSDLTTF_SAMPLES=OFF -DSDLTTF_INSTALL_MAN=OFF
)
SDL3_IMAGE_FLAGS=(
  -DSDLIMAGE_STRICT=ON -DSDLIMAGE_VENDORED=OFF
  -DSDLIMAGE_SAMPLES=OFF -DSDLIMAGE_TESTS=OFF -DSDLIMAGE_INSTALL_MAN=OFF
  # PNG through the built-in stb loader, not WIC, so Wine and Windows decode alike
  -DSDLIMAGE_BACKEND_STB=ON -DSDLIMAGE_BACKEND_WIC=OFF -DSDLIMAGE_DEPS_SHARED=OFF
  -DSDLIMAGE_PNG=ON -DSDLIMAGE_SVG=ON
  -DSDLIMAGE_JPG=OFF -DSDLIMAGE_AVIF=OFF -DSDLIMAGE_JXL=OFF -DSDLIMAGE_TIF=OFF -DSDLIMAGE_WEBP=OFF
)
GOOGLETEST_FLAGS=(
  -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
)

PREFIX_FILES=(
  lib/libfreetype.a lib/libSDL3.a lib/libSDL3_ttf.a lib/libSDL3_image.a
  lib/libgtest.a lib/libgtest_main.a lib/libgmock.a
  lib/cmake/SDL3/SDL3Config.cmake
  lib/cmake/SDL3_ttf/SDL3_ttfConfig.cmake
  lib/cmake/SDL3_image/SDL3_imageConfig.cmake
  lib/cmake/GTest/GTestConfig.cmake
  include/freetype2/ft2build.h
  include/SDL3/SDL.h include/SDL3_ttf/SDL_ttf.h include/SDL3_image/SDL_image.h
  include/gtest/gtest.h
)

# The toolchain file counts by its content, not by where the clone is.
flags_hash() {
  { printf '%s\n' "${COMMON_CMAKE_FLAGS[@]}" "$@" | grep -v '^-DCMAKE_TOOLCHAIN_FILE='; cat "$TOOLCHAIN"; } |
    sha256sum | cut -c1-16
}

expected_stamp() {
  echo "telemetry-overlay-deps-win64 stamp v1"
  echo "prefix $PREFIX"
  echo "freetype $HOST_SUITE $FREETYPE_UPSTREAM flags:$(flags_hash "${FREETYPE_FLAGS[@]}")"
  echo "libsdl3 $SDL3_UPSTREAM flags:$(flags_hash "${SDL3_FLAGS[@]}")"
  echo "libsdl3-ttf $SDL3_TTF_UPSTREAM flags:$(flags_hash "${SDL3_TTF_FLAGS[@]}")"
  echo "libsdl3-image $SDL3_IMAGE_UPSTREAM flags:$(flags_hash "${SDL3_IMAGE_FLAGS[@]}")"
  echo "googletest $HOST_SUITE $GOOGLETEST_UPSTREAM flags:$(flags_hash "${GOOGLETEST_FLAGS[@]}")"
}

# use_suite SUITE: fetch the next sources from SUITE. Trixie's apt state is
# install-deps.sh's; another suite gets a private apt dir of its own.
use_suite() {
  SOURCE_SUITE=$1
  APTDIR="$CACHE/apt"
  [ "$1" = "$TRIXIE" ] || APTDIR="$CACHE/apt-$1"
  APT_UPDATED=0
  setup_private_apt
}
TRIXIE=$SOURCE_SUITE

install_windows_deps() {
  step "FreeType $FREETYPE_UPSTREAM, SDL3 $SDL3_UPSTREAM, SDL3_ttf $SDL3_TTF_UPSTREAM, SDL3_image $SDL3_IMAGE_UPSTREAM, GoogleTest $GOOGLETEST_UPSTREAM for Windows in $PREFIX"
  begin_install TELEM_WIN_DEPS_PREFIX cmake x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix \
    dpkg-source apt-get apt-cache sha256sum flock || return 0
  unset CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

  empty_prefix TELEM_WIN_DEPS_PREFIX scripts/install-deps-windows.sh

  step "private apt configuration for $HOST_SUITE sources"
  use_suite "$HOST_SUITE"
  build_one freetype      "$FREETYPE_UPSTREAM"   FreeType   "${FREETYPE_FLAGS[@]}"
  build_one googletest    "$GOOGLETEST_UPSTREAM" GoogleTest "${GOOGLETEST_FLAGS[@]}"
  step "private apt configuration for $TRIXIE sources"
  use_suite "$TRIXIE"
  build_one libsdl3       "$SDL3_UPSTREAM"       SDL3       "${SDL3_FLAGS[@]}"
  build_one libsdl3-ttf   "$SDL3_TTF_UPSTREAM"   SDL3_ttf   "${SDL3_TTF_FLAGS[@]}"
  build_one libsdl3-image "$SDL3_IMAGE_UPSTREAM" SDL3_image "${SDL3_IMAGE_FLAGS[@]}"

  stamp_prefix
}

check_host
install_packages
install_windows_deps
STEP="done"
say "done in $(elapsed) — CMake: -DCMAKE_TOOLCHAIN_FILE=$TOOLCHAIN -DCMAKE_PREFIX_PATH=$PREFIX"
