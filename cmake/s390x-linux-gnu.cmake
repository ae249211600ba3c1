# Cross build for Linux on s390x, a big-endian machine (Debian:
# g++-s390x-linux-gnu), so that the byte-order paths of the reader and of
# the number conversions run somewhere.
set(KOVELMAR_CROSS_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(KOVELMAR_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
