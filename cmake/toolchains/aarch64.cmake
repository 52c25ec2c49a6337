# Cross build for 64-bit ARM boards (aarch64) with Debian's cross compiler
# (g++-aarch64-linux-gnu) and the target's multiarch libraries
# (libgc-dev:arm64, libgtest-dev:arm64 for the tests):
#
#   cmake -S . -B build-aarch64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64.cmake
#
# Tests run under qemu-user (package qemu-user) with the target's own
# loader and C library (libc6:arm64), see debian-cross.cmake.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAZU_TARGET_TRIPLET aarch64-linux-gnu)
set(TAZU_QEMU qemu-aarch64)
set(TAZU_TARGET_LOADER ld-linux-aarch64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
