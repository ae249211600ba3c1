// Proves the value columns of formats '0' to '8': printf("%6.0f") to
// printf("%10.8f") of every float, both signs of every magnitude, the nine
// formats in one pass.
//
//   kovelmar_exhaustive_fixed [FIRST LAST [THREADS]]
//
// FIRST and LAST bound the magnitudes (0 to 0x7fffffff); each is checked
// with its sign bit clear and set, in all nine formats.
//
// The nine references of a magnitude mostly come from one call of the
// oracle: a float of 2^23 or more is a whole number, so its %.Pf is its
// %.0f, a point and P zeros; and when %.8f of a magnitude is
// "0.00000000", the magnitude is at most 5e-9 and rounds to zero with any
// fewer decimals as well.
#include <array>
#include <utility>

#include "decimal/fixed_point_format.h"
#include "tests/exhaustive/harness.h"

using namespace kovelmar_exhaustive;

namespace {

constexpr int FORMATS = 9;

using fixed_conversion = char* (*)(char* out, float value, int width);

// The conversion under test at each precision.
template <std::size_t... Precision>
constexpr std::array<fixed_conversion, sizeof...(Precision)> fixed_conversions(
    std::index_sequence<Precision...>) {
    return {&kovelmar::decimal::write_fixed<static_cast<int>(Precision)>...};
}
constexpr auto FIXED_CONVERSIONS = fixed_conversions(std::make_index_sequence<FORMATS>());

struct fixed_format {
    kovelmar::line_format format;
    std::string conversion;           // "%6.2f"
    std::string unpadded_conversion;  // "%.2f"
    fixed_conversion convert;
};

// Whether a finite magnitude is a whole number because it is 2^23 or more.
bool whole_float(double magnitude) { return magnitude >= 8388608.0 && magnitude - magnitude == 0; }

// The unpadded text of a magnitude in every format, from to_chars, or from
// snprintf where the code under test itself called to_chars.
struct texts {
    char text[FORMATS][TEXT_SIZE];
    char* end[FORMATS];
};

void whole_number_texts(const char* whole, const char* whole_end, texts& out) {
    for (int precision = 0; precision < FORMATS; ++precision) {
        char* end = std::copy(whole, whole_end, out.text[precision]);
        if (precision > 0) {
            *end++ = '.';
            end = std::fill_n(end, precision, '0');
        }
        out.end[precision] = end;
    }
}

void oracle_texts(float value, texts& out) {
    const double magnitude = static_cast<double>(value);
    char* const eight = out.text[8];
    out.end[8] = to_chars_reference(eight, magnitude, std::chars_format::fixed, 8);
    if (same_text(eight, out.end[8], "0.00000000", "0.00000000" + 10)) {
        for (int precision = 0; precision < 8; ++precision) {
            out.end[precision] = std::copy(eight, eight + (precision == 0 ? 1 : 2 + precision),
                                           out.text[precision]);
        }
        return;
    }
    if (whole_float(magnitude)) {
        char whole[TEXT_SIZE];
        whole_number_texts(whole,
                           to_chars_reference(whole, magnitude, std::chars_format::fixed, 0), out);
        return;
    }
    for (int precision = 0; precision < 8; ++precision) {
        out.end[precision] =
            to_chars_reference(out.text[precision], magnitude, std::chars_format::fixed, precision);
    }
}

void printf_texts(float value, const fixed_format (&formats)[FORMATS], texts& out) {
    const double magnitude = static_cast<double>(value);
    if (whole_float(magnitude)) {
        char whole[TEXT_SIZE];
        whole_number_texts(whole, printf_reference(whole, "%.0f", magnitude), out);
        return;
    }
    for (int precision = 0; precision < FORMATS; ++precision) {
        out.end[precision] = printf_reference(
            out.text[precision], formats[precision].unpadded_conversion.c_str(), magnitude);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    range r;
    if (!parse_range(argc, argv, 1, 0x7fffffff, r)) {
        std::fprintf(stderr, "usage: kovelmar_exhaustive_fixed [FIRST LAST [THREADS]]\n");
        return 2;
    }
    fixed_format formats[FORMATS];
    for (int precision = 0; precision < FORMATS; ++precision) {
        const kovelmar::line_format format =
            kovelmar::select_line_format(static_cast<char>('0' + precision));
        formats[precision] = {format, value_conversion(format),
                              unpadded_conversion(format),
                              FIXED_CONVERSIONS[static_cast<std::size_t>(precision)]};
    }
    return run_range("value %6.0f to %10.8f", "magnitudes", r, [&] {
        return [&](std::uint32_t magnitude, tally& counts, difference_report& report) {
            const float value = kovelmar_test::float_from_bits(magnitude);
            if (value != value) {
                return;  // NaN is never written
            }
            const float signed_values[2] = {value, -value};
            char ours[FORMATS][2][TEXT_SIZE];
            char* ours_end[FORMATS][2];
            const std::uint64_t before = to_chars_fallbacks();
            for (int precision = 0; precision < FORMATS; ++precision) {
                for (int sign = 0; sign < 2; ++sign) {
                    ours_end[precision][sign] = formats[precision].convert(
                        ours[precision][sign], signed_values[sign], formats[precision].format.width);
                }
            }
            const bool fell_back = to_chars_fallbacks() != before;
            counts.conversions += 2 * FORMATS;
            texts unpadded;
            if (fell_back) {
                printf_texts(value, formats, unpadded);
                counts.with_printf += 2 * FORMATS;
            } else {
                oracle_texts(value, unpadded);
            }
            for (int precision = 0; precision < FORMATS; ++precision) {
                const fixed_format& format = formats[precision];
                for (int sign = 0; sign < 2; ++sign) {
                    const std::uint32_t pattern = magnitude | (sign == 0 ? 0u : 0x80000000u);
                    char expected[TEXT_SIZE];
                    char* const expected_end =
                        padded(expected, sign == 0 ? "" : "-", unpadded.text[precision],
                               unpadded.end[precision], format.format.width);
                    if (!fell_back && sampled(magnitude)) {
                        // The derivations and the padding against printf itself.
                        char printed[TEXT_SIZE];
                        char* const printed_end = printf_reference(
                            printed, format.conversion.c_str(),
                            static_cast<double>(signed_values[sign]));
                        ++counts.with_printf;
                        if (!same_text(expected, expected_end, printed, printed_end)) {
                            ++counts.differences;
                            report.report(pattern, "oracle against snprintf", expected,
                                          expected_end, printed, printed_end);
                        }
                    }
                    compare(pattern, format.conversion.c_str(), ours[precision][sign],
                            ours_end[precision][sign], expected, expected_end, counts, report);
                }
            }
        };
    });
}
