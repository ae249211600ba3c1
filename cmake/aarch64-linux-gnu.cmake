# Cross build for Linux on AArch64 (Debian: g++-aarch64-linux-gnu), where
# fused multiply-add is an instruction of every core and compilers contract
# a multiplication and an addition into it unless told not to: the build
# that shows the digits do not depend on it.
set(KOVELMAR_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KOVELMAR_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
