#!/usr/bin/env bash
# Installs the Debian packages the bench and its tests need, when they are missing.
# As root it uses apt-get; otherwise it names the packages and stops.
#   tools/setup-deps.sh sim     the simulated bench (host build)
#   tools/setup-deps.sh image   the simulated bench and the board image it runs in image
#                               mode (the Cortex-M4 toolchain)
#   tools/setup-deps.sh test    everything the tests need (host, board image, QEMU,
#                               clang with its libFuzzer and sanitizer runtimes for the
#                               console fuzzer, clang-format and clang-tidy 22 for the lint,
#                               openssh-server and GNU parallel for campaigns and fuzzing
#                               over several machines, Chromium for the live view's
#                               browser tests)
set -euo pipefail

host_packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libtoml11-dev libcli11-dev
               nlohmann-json3-dev libgnuplot-iostream-dev libboost-iostreams-dev
               libboost-filesystem-dev libboost-system-dev gnuplot-nox libunicorn-dev libboost-dev)
# npm installs the live view's page assets; a Node.js from elsewhere (NodeSource) brings
# its own npm, which Debian's package would conflict with.
command -v npm >/dev/null 2>&1 || host_packages+=(npm)
image_packages=(gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib)
board_packages=("${image_packages[@]}" qemu-system-arm clang-format clang-tidy-22 clang libclang-rt-dev python3
                python3-jsonschema openssh-server openssh-client parallel chromium)

case "${1:-test}" in
  sim) wanted=("${host_packages[@]}") ;;
  image) wanted=("${host_packages[@]}" "${image_packages[@]}") ;;
  test) wanted=("${host_packages[@]}" "${board_packages[@]}") ;;
  *) echo "usage: $0 sim|image|test" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "These Debian packages are needed: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
