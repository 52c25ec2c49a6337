# Cross build for 32-bit ARM boards (armhf: ARMv7, hard float) with Debian's
# cross compiler (g++-arm-linux-gnueabihf) and the target's multiarch
# libraries (libgc-dev:armhf, libgtest-dev:armhf for the tests):
#
#   cmake -S . -B build-armhf -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
#
# Tests run under qemu-user (package qemu-user) with the target's own
# loader and C library (libc6:armhf), see debian-cross.cmake.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TAZU_TARGET_TRIPLET arm-linux-gnueabihf)
set(TAZU_QEMU qemu-arm)
set(TAZU_TARGET_LOADER ld-linux-armhf.so.3)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# 64-bit file offsets (readdir64, lseek64... underneath the plain names),
# as a 32-bit board needs for files past 2 GiB. Under qemu-user it is needed
# at once: the 64-bit host kernel hands out directory offsets that do not
# fit the 32-bit readdir, which then fails with EOVERFLOW.
set(CMAKE_C_FLAGS_INIT -D_FILE_OFFSET_BITS=64)
set(CMAKE_CXX_FLAGS_INIT -D_FILE_OFFSET_BITS=64)
