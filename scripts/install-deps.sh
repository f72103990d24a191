#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need.
# Idempotent and quiet: only what is missing is installed.
# Usage: scripts/install-deps.sh [linux|windows|all]   (default: linux)
set -euo pipefail

linux_packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcurl4-openssl-dev libcpp-httplib-dev
  libjpeg62-turbo-dev libgif-dev libpng-dev libtiff-dev libswscale-dev
  libpixman-1-dev libvips-tools
  clang libclang-rt-14-dev ccache valgrind time
  libssl-dev openssl osslsigncode libgcab-dev gcab libmspack-dev
  nginx-light squid python3 curl tmux imagemagick
  # The installation benchmark's pipeline and its flush counts.
  cabextract strace
)
windows_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-tools
  wine wine64 libwine-dev xvfb
  fonts-wqy-microhei python3 openssl osslsigncode
  # The system's AVI splitter under Wine plays through GStreamer.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # 32-bit Wine for the i686 deliverables, with the GStreamer its processes load.
  wine32:i386 gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386
)

case "${1:-linux}" in
  linux) wanted=("${linux_packages[@]}") ;;
  windows) wanted=("${windows_packages[@]}") ;;
  all) wanted=("${linux_packages[@]}" "${windows_packages[@]}") ;;
  *) echo "usage: $0 [linux|windows|all]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Packages of another architecture (":i386") need it enabled before the package lists
# are read.
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
# Another checkout's run may be installing at the same moment: wait for its lock.
apt_options=(-o DPkg::Lock::Timeout=600)
"${sudo_cmd[@]}" apt-get "${apt_options[@]}" update -qq
"${sudo_cmd[@]}" apt-get "${apt_options[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
