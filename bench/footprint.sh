#!/usr/bin/env bash
# bench/footprint.sh [BUILD_ROOT] - the size of libtazu.so.1 on a board:
# builds the library alone for x86-64 and, with Debian's cross compilers,
# for aarch64 and armhf, at -O2 (RelWithDebInfo, the default) and -Os
# (MinSizeRel), strips a copy of each and prints a table of the stripped
# file sizes and of what is loaded (text, data and bss as size(1) counts
# them). The file holds padding for the segments' page alignment: 64 KiB
# on aarch64, so there the file can be larger than what it loads.
#
# Builds go to BUILD_ROOT/<target>-<type>, a temporary directory (removed
# afterwards) when none is given. A target whose compiler is missing is
# shown as such: tools/cross-test deps installs the cross compilers.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ge 1 ]; then
  root=$1
  mkdir -p "$root"
else
  root=$(mktemp -d "${TMPDIR:-/tmp}/tazu-footprint.XXXXXX")
  trap 'rm -rf "$root"' EXIT
fi
jobs=${TAZU_JOBS:-$(nproc 2>/dev/null || echo 2)}

declare -A compiler=([x86-64]=g++ [aarch64]=aarch64-linux-gnu-g++ [armhf]=arm-linux-gnueabihf-g++)
declare -A strip_tool=([x86-64]=strip [aarch64]=aarch64-linux-gnu-strip [armhf]=arm-linux-gnueabihf-strip)
declare -A toolchain=([x86-64]="" [aarch64]=cmake/toolchains/aarch64.cmake
                      [armhf]=cmake/toolchains/armhf.cmake)

measure() {  # target, build type: prints "stripped text data bss"
  local dir="$root/$1-$2" args=()
  [ -n "${toolchain[$1]}" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/${toolchain[$1]}")
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$2" -DTAZU_BUILD_TESTS=OFF \
        -DTAZU_BUILD_TOOLS=OFF "${args[@]}" >"$dir.log" 2>&1 &&
    cmake --build "$dir" --target tazu -j "$jobs" >>"$dir.log" 2>&1 || {
    echo "build failed for $1 $2, see $dir.log" >&2
    return 1
  }
  "${strip_tool[$1]}" --strip-all -o "$dir/libtazu.stripped.so" "$(readlink -f "$dir/libtazu.so.1")"
  local bytes
  bytes=$(stat -c %s "$dir/libtazu.stripped.so")
  # Berkeley format: text = code, constants and unwind tables, data =
  # initialised writable data (relocated pointers, GOT), bss = zeroed data.
  size "$dir/libtazu.stripped.so" | awk -v bytes="$bytes" 'NR == 2 { print bytes, $1, $2, $3 }'
}

printf '| target | build | stripped .so | text | data | bss |\n'
printf '|---|---|---:|---:|---:|---:|\n'
for target in x86-64 aarch64 armhf; do
  for type in RelWithDebInfo MinSizeRel; do
    label="$type ($([ $type = MinSizeRel ] && echo -Os || echo -O2))"
    if ! command -v "${compiler[$target]}" >/dev/null; then
      printf '| %s | %s | no compiler | | | |\n' "$target" "$label"
      continue
    fi
    if read -r bytes text data bss < <(measure "$target" "$type"); then
      printf '| %s | %s | %d | %d | %d | %d |\n' "$target" "$label" "$bytes" "$text" "$data" "$bss"
    else
      printf '| %s | %s | build failed | | | |\n' "$target" "$label"
    fi
  done
done
