// Proves the value column of format '9': printf("%10.9g") of every float,
// both signs of every magnitude.
//
//   kovelmar_exhaustive_nine [FIRST LAST [THREADS]]
//
// FIRST and LAST bound the magnitudes (0 to 0x7fffffff); each is checked
// with its sign bit clear and set.
#include "tests/exhaustive/harness.h"
#include "decimal/nine_digit_format.h"

using namespace kovelmar_exhaustive;

int main(int argc, char* argv[]) {
    range r;
    if (!parse_range(argc, argv, 1, 0x7fffffff, r)) {
        std::fprintf(stderr, "usage: kovelmar_exhaustive_nine [FIRST LAST [THREADS]]\n");
        return 2;
    }
    const kovelmar::line_format format = kovelmar::select_line_format('9');
    const std::string conversion = value_conversion(format);
    const std::string unpadded = unpadded_conversion(format);
    return run_range("value " + conversion, "magnitudes", r, [&] {
        return [&](std::uint32_t magnitude, tally& counts, difference_report& report) {
            check_both_signs(
                magnitude, conversion.c_str(), unpadded.c_str(), format.width,
                [&](char* out, float v) {
                    return kovelmar::decimal::write_nine_digits(out, v, format.width);
                },
                [&](float v, char* out) {
                    return to_chars_reference(out, v, std::chars_format::general,
                                              format.precision);
                },
                counts, report);
        };
    });
}
