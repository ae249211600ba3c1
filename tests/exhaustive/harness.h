// What the exhaustive checks of the number conversions share: the two
// references they compare with, the way they see that the code under test
// fell back to std::to_chars, and the runner that takes a range of bit
// patterns through a check on every core.
//
// The references: std::to_chars with a precision is specified to give the
// digits of printf in the "C" locale, and libstdc++ implements it apart
// from glibc's printf, so it is an independent oracle at a quarter of
// snprintf's cost. Where the code under test itself calls std::to_chars,
// comparing with std::to_chars would prove nothing: there, and for a
// sample of every range, the reference is snprintf.
#pragma once

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "xyz/line_format.h"
#include "tests/bit_patterns.h"

namespace kovelmar_exhaustive {

// Room for any text a check writes: the widest is a float in %.8f, 49
// characters.
inline constexpr std::size_t TEXT_SIZE = 128;

// The calls to std::to_chars (any floating-point overload) made on this
// thread, other than to_chars_reference's. The checker programs are linked
// with --wrap for those overloads, so every call the code under test makes
// is counted.
std::uint64_t to_chars_fallbacks();

// std::to_chars(value, style, precision), uncounted; returns the end of
// the text (no NUL).
char* to_chars_reference(char* out, double value, std::chars_format style, int precision);

// snprintf(conversion, value); returns the end of the text (no NUL).
char* printf_reference(char* out, const char* conversion, double value);

// The conversion of a value column as printf writes it, for example
// "%6.2f", made from the format's row of the table; the checks hand it to
// snprintf as its format.
inline std::string value_conversion(const kovelmar::line_format& format) {
    return kovelmar::printf_value_conversion(format).text;
}

// The same without its width, for example "%.2f": the text before padding.
inline std::string unpadded_conversion(const kovelmar::line_format& format) {
    std::string conversion = "%";
    if (format.precision >= 0) {
        conversion += "." + std::to_string(format.precision);
    }
    return conversion + static_cast<char>(format.style);
}

// Whether the reference of this pattern is also taken from snprintf, as a
// sample of every range (about one pattern in a thousand, spread over every
// binary exponent).
inline bool sampled(std::uint32_t pattern) { return pattern % 1021 == 0; }

// `sign` ("-" or "") and `text`, padded on the left with spaces to `width`
// as printf pads a number; returns the end.
char* padded(char* out, const char* sign, const char* text, const char* text_end, int width);

// What a range of patterns came to, per thread and in all.
struct tally {
    std::uint64_t conversions = 0;  // conversions whose text is proved
    std::uint64_t compared = 0;     // of them, compared here (the others are
                                    // the same conversion of the same number
                                    // as one compared before)
    std::uint64_t with_printf = 0;  // of those, with snprintf as the reference
    std::uint64_t differences = 0;

    tally& operator+=(const tally& other) {
        conversions += other.conversions;
        compared += other.compared;
        with_printf += other.with_printf;
        differences += other.differences;
        return *this;
    }
};

// Reports the first ten differences of a run, from any thread.
class difference_report {
public:
    void report(std::uint32_t pattern, const char* conversion, const char* ours,
                const char* ours_end, const char* reference, const char* reference_end);

private:
    std::mutex mutex_;
    int reported_ = 0;
};

// Whether `text` to `end` is `expected`. A loop rather than memcmp: the
// texts are a few bytes, and a call of memcmp was a third of a check's time.
inline bool same_text(const char* text, const char* end, const char* expected,
                      const char* expected_end) {
    if (end - text != expected_end - expected) {
        return false;
    }
    for (; text != end; ++text, ++expected) {
        if (*text != *expected) {
            return false;
        }
    }
    return true;
}

// Compares the text of a conversion with its reference and counts it.
inline void compare(std::uint32_t pattern, const char* conversion, const char* ours,
                    const char* ours_end, const char* reference, const char* reference_end,
                    tally& counts, difference_report& report) {
    ++counts.compared;
    if (!same_text(ours, ours_end, reference, reference_end)) {
        ++counts.differences;
        report.report(pattern, conversion, ours, ours_end, reference, reference_end);
    }
}

// The range of a run: patterns FIRST to LAST (inclusive, decimal or 0x
// hex) from argv[at] on, then the number of threads; by default every
// pattern up to `limit` and one thread a core. False when malformed.
struct range {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    unsigned threads = 1;
};
bool parse_range(int argc, char* argv[], int at, std::uint64_t limit, range& r);

// Runs the checks over the range on its threads, handing out runs of
// patterns as the threads get through them (the two cores of a shared
// machine are seldom equally fast). `make_check()` gives each thread its
// own check, called as check(pattern, counts, report). Prints one result
// line, "<what>, <kind> FIRST-LAST: ...", and returns the exit status: 0
// without differences, 1 with.
template <class MakeCheck>
int run_range(const std::string& what, const char* kind, const range& r, MakeCheck make_check) {
    constexpr std::uint64_t RUN = 1 << 16;
    const auto started = std::chrono::steady_clock::now();
    std::atomic<std::uint64_t> next{r.first};
    std::mutex total_mutex;
    tally total;
    difference_report report;
    const auto work = [&] {
        auto check = make_check();
        tally counts;
        for (;;) {
            const std::uint64_t first = next.fetch_add(RUN);
            if (first > r.last) {
                break;
            }
            const std::uint64_t last = std::min(r.last, first + RUN - 1);
            for (std::uint64_t pattern = first; pattern <= last; ++pattern) {
                check(static_cast<std::uint32_t>(pattern), counts, report);
            }
        }
        const std::lock_guard<std::mutex> lock(total_mutex);
        total += counts;
    };
    std::vector<std::thread> pool;
    for (unsigned k = 1; k < r.threads; ++k) {
        pool.emplace_back(work);
    }
    work();
    for (std::thread& thread : pool) {
        thread.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s, %s 0x%08" PRIx64 "-0x%08" PRIx64 ": %" PRIu64 " conversions, %" PRIu64
                " compared (%" PRIu64 " with snprintf), %" PRIu64 " differences, %.0f s\n",
                what.c_str(), kind, r.first, r.last, total.conversions, total.compared,
                total.with_printf, total.differences, seconds);
    return total.differences == 0 ? 0 : 1;
}


// The references of one conversion of a positive value and of its
// negative: printf writes the negative as a minus sign and the positive's
// digits, so both come from one call of the oracle, padded to `width`
// afterwards. `oracle(value, out)` writes the positive's unpadded text.
// Where the code under test fell back to std::to_chars, the one call is
// snprintf with `unpadded_conversion`; for the sample, snprintf with
// `conversion` for each sign checks the oracle, the sign and the padding.
struct signed_references {
    char text[2][TEXT_SIZE];
    char* end[2];
};
template <class Oracle>
void reference_both_signs(std::uint32_t magnitude, float value, const char* conversion,
                          const char* unpadded_conversion, int width, bool fell_back,
                          Oracle oracle, signed_references& references, tally& counts,
                          difference_report& report) {
    char base[TEXT_SIZE];
    char* base_end;
    if (fell_back) {
        base_end = printf_reference(base, unpadded_conversion, static_cast<double>(value));
        counts.with_printf += 2;
    } else {
        base_end = oracle(value, base);
    }
    references.end[0] = padded(references.text[0], "", base, base_end, width);
    references.end[1] = padded(references.text[1], "-", base, base_end, width);
    if (!fell_back && sampled(magnitude)) {
        const double values[2] = {static_cast<double>(value), -static_cast<double>(value)};
        for (int sign = 0; sign < 2; ++sign) {
            char printed[TEXT_SIZE];
            char* const printed_end = printf_reference(printed, conversion, values[sign]);
            ++counts.with_printf;
            if (!same_text(references.text[sign], references.end[sign], printed, printed_end)) {
                ++counts.differences;
                report.report(magnitude | (sign == 0 ? 0u : 0x80000000u),
                              "oracle against snprintf", references.text[sign],
                              references.end[sign], printed, printed_end);
            }
        }
    }
}

// The check of one value column over both signs of a magnitude: `ours(out,
// value)` is the conversion under test, `oracle(value, out)` the positive's
// unpadded text (see reference_both_signs).
template <class Ours, class Oracle>
void check_both_signs(std::uint32_t magnitude, const char* conversion,
                      const char* unpadded_conversion, int width, Ours ours, Oracle oracle,
                      tally& counts, difference_report& report) {
    const float value = kovelmar_test::float_from_bits(magnitude);
    if (value != value) {
        return;  // NaN is never written
    }
    char texts[2][TEXT_SIZE];
    char* ends[2];
    const std::uint64_t before = to_chars_fallbacks();
    ends[0] = ours(texts[0], value);
    ends[1] = ours(texts[1], -value);
    counts.conversions += 2;
    signed_references references;
    reference_both_signs(magnitude, value, conversion, unpadded_conversion, width,
                         to_chars_fallbacks() != before, oracle, references, counts, report);
    for (int sign = 0; sign < 2; ++sign) {
        compare(magnitude | (sign == 0 ? 0u : 0x80000000u), conversion, texts[sign], ends[sign],
                references.text[sign], references.end[sign], counts, report);
    }
}

}  // namespace kovelmar_exhaustive
