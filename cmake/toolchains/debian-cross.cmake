# Shared part of the Debian cross toolchain files: included by aarch64.cmake
# and armhf.cmake after they set TAZU_TARGET_TRIPLET and TAZU_QEMU.
#
# Compilers are <triplet>-gcc/g++. Libraries and headers for the target are
# Debian's multiarch packages under /usr/lib/<triplet>, which CMake finds by
# itself; pkg-config is pointed at the target's .pc files only, so bdw-gc
# resolves to the target's collector. Test programs run through qemu-user.
set(CMAKE_C_COMPILER ${TAZU_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TAZU_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TAZU_TARGET_TRIPLET})

set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${TAZU_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig")

# qemu's -L names the prefix in which the target's dynamic loader and C
# library are looked up first (the same as QEMU_LD_PREFIX).
find_program(TAZU_QEMU_PROGRAM ${TAZU_QEMU})
if(TAZU_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAZU_QEMU_PROGRAM} -L /usr/${TAZU_TARGET_TRIPLET})
endif()
