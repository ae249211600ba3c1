// Proves the value column in plain %g: printf("%g") of every float, both
// signs of every magnitude.
//
//   kovelmar_exhaustive_general [FIRST LAST [THREADS]]
//
// FIRST and LAST bound the magnitudes (0 to 0x7fffffff); each is checked
// with its sign bit clear and set.
#include "bench/exhaustive/harness.h"
#include "grid/number_format.h"

using namespace kovelmar_exhaustive;

int main(int argc, char* argv[]) {
    range r;
    if (!parse_range(argc, argv, 1, 0x7fffffff, r)) {
        std::fprintf(stderr, "usage: kovelmar_exhaustive_general [FIRST LAST [THREADS]]\n");
        return 2;
    }
    return run_range("value %g", "magnitudes", r, [] {
        return [](std::uint32_t magnitude, tally& counts, difference_report& report) {
            const float value = kovelmar_test::float_from_bits(magnitude);
            if (value != value) {
                return;  // NaN is never written
            }
            char ours[2][TEXT_SIZE];
            char* ours_end[2];
            const std::uint64_t before = to_chars_fallbacks();
            ours_end[0] = kovelmar::format_general_value(ours[0], value);
            ours_end[1] = kovelmar::format_general_value(ours[1], -value);
            counts.conversions += 2;
            signed_references references;
            reference_both_signs(
                magnitude, value, "%g", "%g", 0, to_chars_fallbacks() != before,
                [](float v, char* out) {
                    return to_chars_reference(out, v, std::chars_format::general, 6);
                },
                references, counts, report);
            for (int sign = 0; sign < 2; ++sign) {
                compare(magnitude | (sign == 0 ? 0u : 0x80000000u), "%g", ours[sign],
                        ours_end[sign], references.text[sign], references.end[sign], counts,
                        report);
            }
        };
    });
}
