#!/bin/sh
# On a machine without GoogleTest, a configuration that leaves the tests to
# their default builds the program alone and says that the tests were left
# out; one that asks for the tests stops and says how to get GoogleTest.
# GoogleTest is hidden from CMake here, wherever it is installed.
#   configure_without_googletest.sh CMAKE CXX_COMPILER SOURCE_DIR
cmake=$1
compiler=$2
source=$3
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
failures=0

configure() {
  build=$1
  shift
  "$cmake" -S "$source" -B "$dir/$build" -DCMAKE_CXX_COMPILER="$compiler" \
    -DKOVELMAR_GTEST_SOURCE_DIR="$dir/no-googletest" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    "$@" >"$dir/$build.log" 2>&1
}

if ! configure default; then
  echo "the default configuration failed without GoogleTest:"
  cat "$dir/default.log"
  failures=$((failures + 1))
elif ! grep -q 'GoogleTest not found: the tests are left out, the program is built' \
    "$dir/default.log"; then
  echo "the default configuration did not say that the tests were left out:"
  cat "$dir/default.log"
  failures=$((failures + 1))
elif ! grep -q '^kovelmar:' "$dir/default/Makefile" 2>/dev/null &&
    ! grep -q 'build kovelmar' "$dir/default/build.ninja" 2>/dev/null; then
  echo "the default configuration has no target for the program"
  failures=$((failures + 1))
elif [ -e "$dir/default/tests/CTestTestfile.cmake" ] &&
    grep -q 'kovelmar_unit_tests' "$dir/default/tests/CTestTestfile.cmake"; then
  echo "the default configuration still lists the tests"
  failures=$((failures + 1))
fi

if configure asked -DKOVELMAR_BUILD_TESTS=ON; then
  echo "asked for the tests, the configuration went on without GoogleTest"
  failures=$((failures + 1))
elif ! grep -q 'apt-get install googletest' "$dir/asked.log"; then
  echo "asked for the tests, the configuration did not say how to get GoogleTest:"
  cat "$dir/asked.log"
  failures=$((failures + 1))
fi
exit "$failures"
