# Cross build for 32-bit ARM boards (armhf: ARMv7, hard float) with Debian's
# cross compiler (g++-arm-linux-gnueabihf) and the target's multiarch
# libraries (libgc-dev:armhf, libgtest-dev:armhf for the tests):
#
#   cmake -S . -B build-armhf -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
#
# Tests run under qemu-user (package qemu-user), with the cross C library
# in /usr/arm-linux-gnueabihf as its prefix.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TAZU_TARGET_TRIPLET arm-linux-gnueabihf)
set(TAZU_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
