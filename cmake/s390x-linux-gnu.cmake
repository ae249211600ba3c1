# Cross build for Linux on s390x, a big-endian machine (Debian:
# g++-s390x-linux-gnu), so that the byte-order paths of the reader and of
# the number conversions run somewhere. The programs are linked statically
# and the tests run under qemu-user when it is installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(KOVELMAR_QEMU qemu-s390x)
if(KOVELMAR_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KOVELMAR_QEMU})
endif()
