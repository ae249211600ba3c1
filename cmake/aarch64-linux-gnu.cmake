# Cross build for Linux on AArch64 (Debian: g++-aarch64-linux-gnu), where
# fused multiply-add is an instruction of every core and compilers contract
# a multiplication and an addition into it unless told not to: the build
# that shows the digits do not depend on it. The programs are linked
# statically and the tests run under qemu-user when it is installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(KOVELMAR_QEMU qemu-aarch64)
if(KOVELMAR_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KOVELMAR_QEMU})
endif()
