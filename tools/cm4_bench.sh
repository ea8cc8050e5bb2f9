#!/bin/sh
# Benchmark of the firmware on the Cortex-M4 (not a test): instructions of one sample's
# handling and of one control step, counted under QEMU with -icount, and the flash and
# RAM use of the board image. Needs gcc-arm-none-eabi, libnewlib-arm-none-eabi,
# libstdc++-arm-none-eabi-newlib, qemu-system-arm and ninja-build.
#   tools/cm4_bench.sh [build-dir]      (default: build/cm4-bench)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/cm4-bench}

cmake -S "$root/tests/board/arm" -B "$out/qemu" -G Ninja \
  --toolchain "$root/cmake/arm-none-eabi.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build "$out/qemu" --target oryx_cm4_bench >/dev/null

echo "== instructions on the Cortex-M4 (QEMU mps2-an386, -icount shift=0)"
qemu-system-arm -M mps2-an386 -display none -monitor none -serial none \
  -semihosting-config enable=on,target=native -icount shift=0,align=off,sleep=off \
  -kernel "$out/qemu/oryx_cm4_bench.elf" </dev/null

echo "== board image (stm32g474 preset)"
(cd "$root" && cmake --preset stm32g474 -B "$out/image" >/dev/null)
cmake --build "$out/image" >/dev/null
elf="$out/image/oryx.elf"
arm-none-eabi-size -A -d "$elf" | awk '
  $1 == ".isr_vector" || $1 == ".text" || $1 == ".rodata" || $1 ~ /^\.ARM/ ||
  $1 ~ /_array$/ { flash += $2 }
  $1 == ".data" { flash += $2; ram += $2 }
  $1 == ".bss" { ram += $2 }
  $1 == "._user_heap_stack" { reserves = $2 }
  END {
    printf "flash: %d bytes of 524288 (%.1f %%)\n", flash, 100 * flash / 524288
    printf "RAM:   %d bytes of data and zero-initialised data, %d with the heap and stack reserves, of 131072 (%.1f %%)\n",
           ram, ram + reserves, 100 * (ram + reserves) / 131072
  }'
