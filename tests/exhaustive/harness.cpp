/*
 * Takes the reference texts from std::to_chars or snprintf, and counts the std::to_chars calls
 * made by the code under test. check_both_signs reads that count before and after a conversion; if
 * it moved, the reference comes from snprintf, since std::to_chars would be compared with itself.
 * padded then builds the texts of both signs from the one positive text, and a mismatch goes to
 * difference_report. The program has to be linked with --wrap for each wrapped symbol, or the
 * __real_ names stay undefined.
 */
#include "tests/exhaustive/harness.h"

#include <cstdlib>

namespace {

// Counted by the wrappers below; one count a thread, so no check sees
// another's.
thread_local std::uint64_t fallbacks = 0;

}  // namespace

// GNU ld's --wrap sends the program's calls of a symbol to __wrap_<symbol>
// and makes __real_<symbol> the original. The checker programs wrap each
// floating-point std::to_chars of libstdc++ (mangled names: float, double
// and long double, shortest and with a precision).
#define KOVELMAR_WRAP(symbol, ...)                                                   \
    extern "C" std::to_chars_result __real_##symbol(char*, char*, __VA_ARGS__);      \
    extern "C" std::to_chars_result __wrap_##symbol(char* first, char* last, __VA_ARGS__)
// Uses the parameter names `first` and `last` that KOVELMAR_WRAP declares, so it only works as the
// body right after it.
#define KOVELMAR_COUNT_AND_CALL(symbol, ...) \
    {                                        \
        ++fallbacks;                         \
        return __real_##symbol(first, last, __VA_ARGS__); \
    }

KOVELMAR_WRAP(_ZSt8to_charsPcS_f, float value) KOVELMAR_COUNT_AND_CALL(_ZSt8to_charsPcS_f, value)
KOVELMAR_WRAP(_ZSt8to_charsPcS_fSt12chars_format, float value, std::chars_format style)
KOVELMAR_COUNT_AND_CALL(_ZSt8to_charsPcS_fSt12chars_format, value, style)
KOVELMAR_WRAP(_ZSt8to_charsPcS_fSt12chars_formati, float value, std::chars_format style,
              int precision)
KOVELMAR_COUNT_AND_CALL(_ZSt8to_charsPcS_fSt12chars_formati, value, style, precision)
KOVELMAR_WRAP(_ZSt8to_charsPcS_d, double value) KOVELMAR_COUNT_AND_CALL(_ZSt8to_charsPcS_d, value)
KOVELMAR_WRAP(_ZSt8to_charsPcS_dSt12chars_format, double value, std::chars_format style)
KOVELMAR_COUNT_AND_CALL(_ZSt8to_charsPcS_dSt12chars_format, value, style)
KOVELMAR_WRAP(_ZSt8to_charsPcS_dSt12chars_formati, double value, std::chars_format style,
              int precision)
KOVELMAR_COUNT_AND_CALL(_ZSt8to_charsPcS_dSt12chars_formati, value, style, precision)
KOVELMAR_WRAP(_ZSt8to_charsPcS_e, long double value)
KOVELMAR_COUNT_AND_CALL(_ZSt8to_charsPcS_e, value)
KOVELMAR_WRAP(_ZSt8to_charsPcS_eSt12chars_format, long double value, std::chars_format style)
KOVELMAR_COUNT_AND_CALL(_ZSt8to_charsPcS_eSt12chars_format, value, style)
KOVELMAR_WRAP(_ZSt8to_charsPcS_eSt12chars_formati, long double value, std::chars_format style,
              int precision)
KOVELMAR_COUNT_AND_CALL(_ZSt8to_charsPcS_eSt12chars_formati, value, style, precision)

namespace kovelmar_exhaustive {

// A running total that is never reset: callers compare two readings taken on the same thread.
std::uint64_t to_chars_fallbacks() { return fallbacks; }

// Calls the __real_ symbol directly, so the oracle's own work does not count as a fallback.
char* to_chars_reference(char* out, double value, std::chars_format style, int precision) {
    const std::to_chars_result result =
        __real__ZSt8to_charsPcS_dSt12chars_formati(out, out + TEXT_SIZE, value, style, precision);
    if (result.ec != std::errc()) {
        std::fprintf(stderr, "to_chars failed\n");
        std::abort();
    }
    return result.ptr;
}

char* printf_reference(char* out, const char* conversion, double value) {
    const int length = std::snprintf(out, TEXT_SIZE, conversion, value);
    // snprintf returns the length the whole text needs, without its NUL, so 127 characters still
    // fit and a result of 128 already means a cut text.
    if (length < 0 || static_cast<std::size_t>(length) >= TEXT_SIZE) {
        std::fprintf(stderr, "snprintf failed\n");
        std::abort();
    }
    return out + length;
}

char* padded(char* out, const char* sign, const char* text, const char* text_end, int width) {
    const bool negative = *sign != '\0';
    // For "1.5" with a minus sign and width 10 this is 10 - 1 - 3 = 6 spaces. A text wider than
    // `width` makes the count negative: no space is written and nothing is cut.
    for (std::ptrdiff_t padding = width - (negative ? 1 : 0) - (text_end - text); padding > 0;
         --padding) {
        *out++ = ' ';
    }
    if (negative) {
        *out++ = '-';
    }
    while (text != text_end) {
        *out++ = *text++;
    }
    return out;
}

void difference_report::report(std::uint32_t pattern, const char* conversion, const char* ours,
                               const char* ours_end, const char* reference,
                               const char* reference_end) {
    // Held over both the count and the print, so threads cannot exceed the limit of ten between
    // them.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (reported_++ < 10) {
        // The texts carry no NUL, so each is printed with its length as the precision, which
        // printf takes as an int.
        std::printf("0x%08" PRIx32 " %s: ours \"%.*s\", reference \"%.*s\"\n", pattern,
                    conversion, static_cast<int>(ours_end - ours), ours,
                    static_cast<int>(reference_end - reference), reference);
    }
}

// With `at` 1, argc may be 1, 3 or 4: FIRST without LAST is refused. `r` is overwritten even when
// the result is false, so use it only after true.
bool parse_range(int argc, char* argv[], int at, std::uint64_t limit, range& r) {
    if (argc != at && argc != at + 2 && argc != at + 3) {
        return false;
    }
    char* end = nullptr;
    r.first = 0;
    r.last = limit;
    if (argc > at) {
        // Base 0 also reads a leading 0 as octal: 010 is 8.
        r.first = std::strtoull(argv[at], &end, 0);
        if (*end != '\0') {
            return false;
        }
        r.last = std::strtoull(argv[at + 1], &end, 0);
        if (*end != '\0') {
            return false;
        }
    }
    // hardware_concurrency may return 0 when the count is unknown.
    r.threads = std::max(1u, std::thread::hardware_concurrency());
    if (argc > at + 2) {
        r.threads = static_cast<unsigned>(std::strtoul(argv[at + 2], &end, 10));
        if (*end != '\0') {
            return false;
        }
    }
    // The limit on `last` bounds `first` too. strtoull wraps "-1" to its largest value, which the
    // 0x7fffffff limit then refuses.
    return r.first <= r.last && r.last <= limit && r.threads >= 1 && r.threads <= 256;
}

}  // namespace kovelmar_exhaustive

