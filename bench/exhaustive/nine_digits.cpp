// Proves the value column of format '9': printf("%10.9g") of every float,
// both signs of every magnitude.
//
//   kovelmar_exhaustive_nine [FIRST LAST [THREADS]]
//
// FIRST and LAST bound the magnitudes (0 to 0x7fffffff); each is checked
// with its sign bit clear and set.
#include "bench/exhaustive/harness.h"
#include "grid/number_format.h"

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
            const float value = kovelmar_test::float_from_bits(magnitude);
            if (value != value) {
                return;  // NaN is never written
            }
            char ours[2][TEXT_SIZE];
            char* ours_end[2];
            const std::uint64_t before = to_chars_fallbacks();
            ours_end[0] = kovelmar::format_nine_digits(ours[0], value, format.width);
            ours_end[1] = kovelmar::format_nine_digits(ours[1], -value, format.width);
            counts.conversions += 2;
            signed_references references;
            reference_both_signs(
                magnitude, value, conversion.c_str(), unpadded.c_str(), format.width,
                to_chars_fallbacks() != before,
                [&](float v, char* out) {
                    return to_chars_reference(out, v, std::chars_format::general,
                                              format.precision);
                },
                references, counts, report);
            for (int sign = 0; sign < 2; ++sign) {
                compare(magnitude | (sign == 0 ? 0u : 0x80000000u), conversion.c_str(),
                        ours[sign], ours_end[sign], references.text[sign],
                        references.end[sign], counts, report);
            }
        };
    });
}
