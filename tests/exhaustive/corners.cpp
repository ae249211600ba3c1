// Proves the coordinates that are a float corner itself: printf("%g") of
// every finite float widened to double, as format_coordinate writes it.
//
//   kovelmar_exhaustive_corners [FIRST LAST [THREADS]]
//
// FIRST and LAST bound the bit patterns (0 to 0xffffffff).
//
// A cell centre far from the origin is the grid's corner itself (see
// kovelmar_exhaustive_coordinates), whatever the cell size. The reference
// here is the value column's %g of the same float, write_general_value,
// which kovelmar_exhaustive_general proves equal to printf("%g") for every
// float: the two conversions take different ways (a double of any
// significand against a float), and comparing them costs no oracle call.
// A difference is shown with snprintf's text.
#include "tests/exhaustive/harness.h"
#include "decimal/general_value_format.h"
#include "decimal/number_format.h"

using namespace kovelmar_exhaustive;

int main(int argc, char* argv[]) {
    range r;
    if (!parse_range(argc, argv, 1, 0xffffffff, r)) {
        std::fprintf(stderr, "usage: kovelmar_exhaustive_corners [FIRST LAST [THREADS]]\n");
        return 2;
    }
    return run_range("coordinate %g of the corners, against value %g", "patterns", r, [] {
        return [](std::uint32_t pattern, tally& counts, difference_report& report) {
            const float corner = kovelmar_test::float_from_bits(pattern);
            if (corner - corner != 0) {
                return;  // not finite: no grid has it as its corner
            }
            char ours[TEXT_SIZE];
            char* const ours_end = kovelmar::format_coordinate(ours, static_cast<double>(corner));
            char value[TEXT_SIZE];
            char* const value_end = kovelmar::decimal::write_general_value(value, corner);
            ++counts.conversions;
            ++counts.compared;
            if (!same_text(ours, ours_end, value, value_end)) {
                char printed[TEXT_SIZE];
                char* const printed_end =
                    printf_reference(printed, "%g", static_cast<double>(corner));
                ++counts.with_printf;
                ++counts.differences;
                report.report(pattern, "%g (value %g, then snprintf)", ours, ours_end, printed,
                              printed_end);
                report.report(pattern, "%g value against snprintf", value, value_end, printed,
                              printed_end);
            }
        };
    });
}
