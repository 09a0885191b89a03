#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  cmake ninja-build g++ pkg-config \
  qt6-base-dev libgl-dev qt6-svg-dev qt6-image-formats-plugins \
  libmagick++-6.q16-dev libemf2svg-dev \
  libtiff-dev libgeotiff-dev libproj-dev \
  libgtest-dev libgmock-dev \
  imagemagick netpbm xvfb xauth parallel \
  gdal-bin libtiff-tools \
  ffmpeg python3-pil libwpg-tools \
  >/dev/null
if [ "${1:-}" = "--bench" ]; then
  $SUDO apt-get install -y -qq --no-install-recommends hyperfine libvips-tools time >/dev/null
fi
if [ "${1:-}" = "--fuzz" ]; then
  $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-dev libclang-rt-14-dev >/dev/null
fi
