// Proves the value column in plain %g: printf("%g") of every float, both
// signs of every magnitude.
//
//   kovelmar_exhaustive_general [FIRST LAST [THREADS]]
//
// FIRST and LAST bound the magnitudes (0 to 0x7fffffff); each is checked
// with its sign bit clear and set.
#include "tests/exhaustive/harness.h"
#include "decimal/general_value_format.h"

using namespace kovelmar_exhaustive;

int main(int argc, char* argv[]) {
    range r;
    if (!parse_range(argc, argv, 1, 0x7fffffff, r)) {
        std::fprintf(stderr, "usage: kovelmar_exhaustive_general [FIRST LAST [THREADS]]\n");
        return 2;
    }
    return run_range("value %g", "magnitudes", r, [] {
        return [](std::uint32_t magnitude, tally& counts, difference_report& report) {
            check_both_signs(
                magnitude, "%g", "%g", 0, kovelmar::decimal::write_general_value,
                [](float v, char* out) {
                    return to_chars_reference(out, v, std::chars_format::general, 6);
                },
                counts, report);
        };
    });
}
