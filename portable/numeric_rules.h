// The printed digits depend on every floating-point step being rounded to
// its own type: a float product to float, a double sum to double. Included
// first by every file that computes cell centres or converts numbers, so a
// build that would break this fails to compile instead of printing other
// digits.
#pragma once

#include <cfloat>

// Doubles evaluated as doubles and floats as floats (SSE2 arithmetic, as on
// every 64-bit target), not in x87 extended precision.
#if !defined(FLT_EVAL_METHOD)
#if !(defined(_MSC_VER) && (defined(_M_X64) || defined(_M_ARM64) || \
                            (defined(_M_IX86_FP) && _M_IX86_FP >= 2)))
#error "cannot tell how floating-point expressions are evaluated; build for SSE2 arithmetic"
#endif
#else
static_assert(FLT_EVAL_METHOD == 0,
              "floating-point expressions must be evaluated in their own type: build for SSE2 "
              "arithmetic (for example -mfpmath=sse), not x87");
#endif

// No contraction of a multiplication and an addition into one fused
// multiply-add, which rounds once instead of twice: the float product of a
// cell's column and the cell size would then never be rounded to float, and
// the cell centres of wide grids would print other digits. Where fused
// multiply-add is an instruction of every core (AArch64), compilers
// contract by default. The build sets -ffp-contract=off (GCC, Clang) and
// /fp:precise (MSVC); the source says it too, for every function defined
// after this, so a build that loses the flag computes the same digits. MSVC
// before Visual Studio 2022 17.0 contracted even under /fp:precise; GCC
// ignores the standard's FP_CONTRACT pragma and takes its own.
#if defined(_MSC_VER) && !defined(__clang__)
#pragma fp_contract(off)
#elif defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif
