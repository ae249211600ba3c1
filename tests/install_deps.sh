#!/usr/bin/env bash
# Installs, from Debian's packages, what the whole test suite needs and a
# fresh Debian machine with a C++ compiler and CMake lacks: GoogleTest,
# clang with libFuzzer and the sanitizer runtimes, the MinGW-w64 cross
# compiler and Wine, the s390x and AArch64 cross compilers and qemu-user (a
# big-endian build, and one whose cores have fused multiply-add), GDAL's
# tools and lintian. Does nothing when all are there. Runs
# apt-get as root, or through sudo.
set -euo pipefail
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v make >/dev/null || missing+=(make)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
command -v clang++ >/dev/null || missing+=(clang)
# libFuzzer and the sanitizer runtimes for clang
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
  missing+=(libclang-rt-dev)
# the Windows cross build and Wine to run it
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || missing+=(wine wine64)
# a big-endian build, an AArch64 build and qemu to run them
command -v s390x-linux-gnu-g++ >/dev/null || missing+=(g++-s390x-linux-gnu)
command -v aarch64-linux-gnu-g++ >/dev/null || missing+=(g++-aarch64-linux-gnu)
command -v qemu-s390x >/dev/null && command -v qemu-aarch64 >/dev/null || missing+=(qemu-user)
# GDAL for the test of the README's GDAL recipe; lintian for the .deb
command -v gdal_translate >/dev/null || missing+=(gdal-bin)
command -v lintian >/dev/null || missing+=(lintian)
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
# No questions while installing; the setting goes on the command line
# because sudo leaves the caller's environment behind.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo "${as_root[@]}")
fi
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q "${missing[@]}"
