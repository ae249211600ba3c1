// What the compiler offers the hot paths: forced and refused inlining,
// a 128-bit integer type and bit-scan builtins, each detected here once so
// that the code that uses them tests one of the project's own macros.
#pragma once

// The per-value steps are small and run hundreds of millions of times;
// a call each would cost as much as the step.
#if defined(__GNUC__) || defined(__clang__)
#define KOVELMAR_ALWAYS_INLINE inline __attribute__((always_inline))
#define KOVELMAR_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define KOVELMAR_ALWAYS_INLINE __forceinline
#define KOVELMAR_NOINLINE __declspec(noinline)
#else
#define KOVELMAR_ALWAYS_INLINE inline
#define KOVELMAR_NOINLINE
#endif

// KOVELMAR_OWN_COPY: a function the compiler must keep apart from others
// of identical code (GCC folds them into one, whose callers then share a
// call that each would have inlined).
#if defined(__GNUC__) && !defined(__clang__)
#define KOVELMAR_OWN_COPY __attribute__((no_icf))
#else
#define KOVELMAR_OWN_COPY
#endif

// KOVELMAR_PORTABLE_INTEGERS: the plain C++ ways of compilers without a
// 128-bit type or GCC's bit builtins (MSVC), and of processors without
// x86-64's rounding conversion (KOVELMAR_SSE2_ROUNDING below), chosen on
// GCC and Clang too by the build option of that name, so that the tests
// run them.
#if defined(__SIZEOF_INT128__) && !defined(KOVELMAR_PORTABLE_INTEGERS)
#define KOVELMAR_INT128 1
#endif
#if (defined(__GNUC__) || defined(__clang__)) && !defined(KOVELMAR_PORTABLE_INTEGERS)
#define KOVELMAR_BIT_BUILTINS 1
#endif

// KOVELMAR_SSE2_ROUNDING: x86-64, where one instruction converts a double
// to the nearest integer in the current rounding mode. The portable build
// takes the plain C++ way there too, so that the tests run it.
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(KOVELMAR_PORTABLE_INTEGERS)
#define KOVELMAR_SSE2_ROUNDING 1
#endif

// KOVELMAR_UNLIKELY(condition): the condition, with the hint that it seldom
// holds, so that the compiler lays out the path where it does not as the
// straight one; KOVELMAR_LIKELY(condition), with the hint that it mostly
// holds.
#if defined(__GNUC__) || defined(__clang__)
#define KOVELMAR_UNLIKELY(condition) __builtin_expect(static_cast<bool>(condition), 0)
#define KOVELMAR_LIKELY(condition) __builtin_expect(static_cast<bool>(condition), 1)
#else
#define KOVELMAR_UNLIKELY(condition) (condition)
#define KOVELMAR_LIKELY(condition) (condition)
#endif
