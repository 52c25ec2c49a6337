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

# Test programs run under qemu-user. Its -L prefix (QEMU_LD_PREFIX) decides
# where the target's dynamic loader comes from. Debian's multiarch C library
# (libc6:<arch>, which libgc1:<arch> pulls in) provides the loader and the
# libraries the loader searches first, so the prefix is / when that loader
# is installed. The cross toolchain's own copies in /usr/<triplet> are for
# linking: its loader is a different build of the C library than the
# multiarch libc.so.6 it would then load, and that pair hangs or crashes at
# the first pthread_create. Without the multiarch loader, /usr/<triplet> is
# the prefix. TAZU_QEMU_LD_PREFIX overrides the choice.
find_program(TAZU_QEMU_PROGRAM ${TAZU_QEMU})
if(NOT DEFINED TAZU_QEMU_LD_PREFIX)
  if(EXISTS /lib/${TAZU_TARGET_LOADER})
    set(TAZU_QEMU_LD_PREFIX /)
  else()
    set(TAZU_QEMU_LD_PREFIX /usr/${TAZU_TARGET_TRIPLET})
  endif()
endif()
if(TAZU_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAZU_QEMU_PROGRAM} -L ${TAZU_QEMU_LD_PREFIX})
endif()
