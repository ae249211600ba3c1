#!/usr/bin/env bash
# Builds and runs the whole test suite: an optimised build, as shipped; a
# build with AddressSanitizer and UndefinedBehaviorSanitizer; one with
# ThreadSanitizer (the conversion's worker threads); bounded
# fuzzing; the Windows cross build with its unit tests and the end-to-end
# suite under Wine; a big-endian build (s390x) and an AArch64 build tested
# the same way under qemu-user; and the release archives of the native and
# Windows builds, the .deb checked with lintian.
# KOVELMAR_SKIP_WINDOWS=1 leaves out the Windows part (it needs the MinGW-w64
# cross compiler and Wine), KOVELMAR_SKIP_BIG_ENDIAN=1 the big-endian one
# (it needs g++-s390x-linux-gnu and qemu-user), KOVELMAR_SKIP_AARCH64=1 the
# AArch64 one (g++-aarch64-linux-gnu and qemu-user).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
# Said before each static link of a cross build's unit tests, which makes
# the linker warn once.
static_link_note="note: the static link of the unit tests warns about 'getaddrinfo':\
 expected and harmless, GoogleTest links glibc's name lookup for\
 --gtest_stream_result_to, which no run here uses"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKOVELMAR_BUILD_TESTS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVELMAR_SANITIZE=ON \
  -DKOVELMAR_BUILD_TESTS=ON
cmake --build build-sanitize -j "$jobs"
# The differential tests check fewer random values here: this run is
# about memory and undefined behaviour, not about more digits.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  KOVELMAR_DIFFERENTIAL_SAMPLES=500000 ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# The unit tests run every conversion with 0, 1, 2 and 5 workers, the
# end-to-end tests the program with one a core: any data race ends the run.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVELMAR_THREAD_SANITIZER=ON \
  -DKOVELMAR_BUILD_TESTS=ON
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 KOVELMAR_DIFFERENTIAL_SAMPLES=200000 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs"

# The plain C++ integer steps that compilers without a 128-bit type or
# GCC's bit builtins (MSVC) take, and the rounding by adding 2^52 that
# processors other than x86-64 take, chosen here on GCC: the unit tests of
# the conversions run them.
cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=Release -DKOVELMAR_PORTABLE_INTEGERS=ON \
  -DKOVELMAR_BUILD_TESTS=ON
cmake --build build-portable -j "$jobs" --target kovelmar_unit_tests
KOVELMAR_DIFFERENTIAL_SAMPLES=1000000 build-portable/tests/kovelmar_unit_tests

# Fuzzing, bounded in time: the formatter and the whole conversion against
# snprintf, under AddressSanitizer and UBSan. Needs clang with libFuzzer.
fuzz_seconds=${KOVELMAR_FUZZ_SECONDS:-60}
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVELMAR_FUZZ=ON
cmake --build build-fuzz -j "$jobs"
for target in format conversion; do
  corpus="build-fuzz/corpus-$target"
  mkdir -p "$corpus"
  echo "fuzzing ($target) for $fuzz_seconds s"
  "build-fuzz/tests/fuzz/kovelmar_${target}_fuzzer" -max_total_time="$fuzz_seconds" \
    -max_len=4096 -print_final_stats=1 -artifact_prefix=build-fuzz/ "$corpus" 2>&1 |
    grep -E '^(stat::number_of_executed_units|stat::new_units_added|==|SUMMARY|ERROR)|Done '
  status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    echo "the $target fuzzer failed (status $status); see build-fuzz/ for the input"
    exit 1
  fi
done

# A Linux cross build (ARCH, Debian's ARCH-linux-gnu cross compiler): the
# program and its unit tests built with cmake/ARCH-linux-gnu.cmake, a check
# of the program passed as the rest of the arguments (if any), the unit
# tests under qemu-user (fewer random values: the digits are proven on the
# native build), then the native end-to-end suite driving the program
# through qemu.
cross_build_and_test() {
  local arch=$1
  shift
  cmake -S . -B "build-$arch" -DCMAKE_TOOLCHAIN_FILE="cmake/$arch-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKOVELMAR_BUILD_TESTS=ON
  echo "$static_link_note"
  cmake --build "build-$arch" -j "$jobs" --target kovelmar kovelmar_unit_tests
  [ $# -eq 0 ] || "$@"
  KOVELMAR_DIFFERENTIAL_SAMPLES=1000000 ctest --test-dir "build-$arch" --output-on-failure \
    -j "$jobs"
  KOVELMAR_BINARY="$PWD/build-$arch/kovelmar" KOVELMAR_LAUNCHER="qemu-$arch" \
    build/tests/kovelmar_e2e_tests
}

if [ "${KOVELMAR_SKIP_BIG_ENDIAN:-0}" = 1 ]; then
  echo "big-endian build and tests skipped (KOVELMAR_SKIP_BIG_ENDIAN=1)"
else
  # Big-endian: the grid's records are swapped on reading and the digits
  # of the conversions stored byte by byte, paths that no little-endian
  # build runs.
  cross_build_and_test s390x
fi

if [ "${KOVELMAR_SKIP_AARCH64:-0}" = 1 ]; then
  echo "AArch64 build and tests skipped (KOVELMAR_SKIP_AARCH64=1)"
else
  # AArch64: every core has fused multiply-add, and compilers contract a
  # product and a sum into it unless told not to, which would change the
  # cell centres' digits: the program must hold no such instruction.
  cross_build_and_test aarch64 \
    bash tests/no_fused_multiply_add.sh build-aarch64/kovelmar aarch64-linux-gnu-objdump
fi

if [ "${KOVELMAR_SKIP_WINDOWS:-0}" = 1 ]; then
  echo "Windows build and tests skipped (KOVELMAR_SKIP_WINDOWS=1)"
else
  # Windows: cross build; unit tests and the end-to-end suite under Wine.
  export WINEDEBUG=-all
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DKOVELMAR_BUILD_TESTS=ON
  cmake --build build-windows -j "$jobs"
  # The first start of Wine creates its prefix, which takes a while. Then
  # one wine server serves every run of the Windows part: left to itself,
  # a server ends a few seconds after its last program and the next program
  # may still connect to it as it goes ("wine client error:0: recvmsg:
  # Connection reset by peer"). A server left over from before is stopped
  # first, so that the one started here is the persistent one; it is
  # stopped when this script ends.
  wineboot --init >/dev/null 2>&1 || true
  wineserver -k >/dev/null 2>&1 || true
  wineserver -p
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  # The new server starts Wine's own services with its first program: here,
  # not in the first timed test.
  wineboot >/dev/null 2>&1 || true
  # The digits are proven on the native build; under Wine fewer random values
  # show that the Windows build gives the same.
  KOVELMAR_DIFFERENTIAL_SAMPLES=1000000 bash tests/ctest_under_wine.sh build-windows -j "$jobs"
  bash tests/e2e_under_wine.sh build/tests/kovelmar_e2e_tests "$PWD/build-windows/kovelmar.exe" \
    build-windows/e2e-wine.log
  (cd build-windows && cpack -B packages)
  wineserver -k >/dev/null 2>&1 || true
  trap - EXIT
fi
(cd build && cpack -B packages)
# The Debian package must be clean: lintian errors or warnings fail the run.
if command -v lintian >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "note: lintian warns that it runs as root (as CI does): expected and harmless," \
      "it only unpacks and reads the package just built here"
  fi
  lintian --fail-on error,warning build/packages/kovelmar_*.deb
  echo "lintian: no errors or warnings on the .deb"
else
  echo "lintian not installed: the .deb was not checked"
fi
