// Proves the coordinates of the data lines: printf("%g") of the x and y of
// cell centres, built from every float as the grid's corner exactly as the
// cell loop builds them.
//
//   kovelmar_exhaustive_coordinates CELLSIZE [FIRST LAST [THREADS]]
//
// FIRST and LAST bound the bit patterns of the corner (0 to 0xffffffff).
// The x and the y are those of a cell whose number is taken from the
// pattern (1 to 4096, so neighbouring corners meet different ones), with
// the row count that makes row_count - row the same.
//
// A cell centre far from the origin is the corner itself, widened to
// double (from a corner of 2^45 or so on, the cell's offset and the half
// cell both round away): that conversion is the same at every cell size,
// and kovelmar_exhaustive_corners proves it for every float once. A
// coordinate equal to one compared shortly before on the same thread
// (cells near a tiny corner are the same few thousand numbers) is the same
// conversion of the same number. Both are counted, not compared again.
#include <cstdlib>

#include "tests/exhaustive/harness.h"
#include "grid/cell_centre.h"
#include "decimal/number_format.h"

using namespace kovelmar_exhaustive;

namespace {

// Compares format_coordinate(coordinate) with printf("%g").
void check_coordinate(std::uint32_t pattern, double coordinate, tally& counts,
                      difference_report& report) {
    char ours[TEXT_SIZE];
    const std::uint64_t before = to_chars_fallbacks();
    char* const ours_end = kovelmar::format_coordinate(ours, coordinate);
    const bool fell_back = to_chars_fallbacks() != before;
    char reference[TEXT_SIZE];
    char* reference_end;
    if (fell_back || sampled(pattern)) {
        reference_end = printf_reference(reference, "%g", coordinate);
        ++counts.with_printf;
        if (!fell_back) {
            char oracle[TEXT_SIZE];
            char* const oracle_end =
                to_chars_reference(oracle, coordinate, std::chars_format::general, 6);
            if (!same_text(oracle, oracle_end, reference, reference_end)) {
                ++counts.differences;
                report.report(pattern, "oracle against snprintf", oracle, oracle_end, reference,
                              reference_end);
            }
        }
    } else {
        reference_end = to_chars_reference(reference, coordinate, std::chars_format::general, 6);
    }
    compare(pattern, "%g", ours, ours_end, reference, reference_end, counts, report);
}

std::uint64_t bits_of(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The coordinates a thread compared lately, by their bits: a direct-mapped
// table. No coordinate is a NaN, so EMPTY matches none.
class recent_coordinates {
public:
    recent_coordinates() : bits_(SIZE, EMPTY) {}

    // Whether `value` is in the table; puts it there if not.
    bool seen(double value) {
        const std::uint64_t bits = bits_of(value);
        std::uint64_t& entry = bits_[(bits * 0x9e3779b97f4a7c15ULL) >> (64 - SIZE_BITS)];
        if (entry == bits) {
            return true;
        }
        entry = bits;
        return false;
    }

private:
    static constexpr int SIZE_BITS = 15;
    static constexpr std::size_t SIZE = std::size_t{1} << SIZE_BITS;
    static constexpr std::uint64_t EMPTY = ~std::uint64_t{0};
    std::vector<std::uint64_t> bits_;
};

int usage() {
    std::fprintf(stderr, "usage: kovelmar_exhaustive_coordinates CELLSIZE [FIRST LAST [THREADS]]\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    range r;
    if (argc < 2 || !parse_range(argc, argv, 2, 0xffffffff, r)) {
        return usage();
    }
    const std::string mode = argv[1];
    char* end = nullptr;
    const float cs = std::strtof(argv[1], &end);
    if (*end != '\0' || !(cs > 0)) {
        return usage();
    }
    return run_range("coordinate %g, cell size " + mode, "patterns", r, [cs] {
        return [cs, recent = recent_coordinates()](std::uint32_t pattern, tally& counts,
                                                   difference_report& report) mutable {
            const float corner = kovelmar_test::float_from_bits(pattern);
            if (corner - corner != 0) {
                return;
            }
            const auto cell = static_cast<std::int32_t>((pattern * 2654435761u) >> 20) + 1;
            const double coordinates[2] = {kovelmar::cell_centre_x(cell, cs, corner),
                                           kovelmar::cell_centre_y(1, cell + 1, cs, corner)};
            const std::uint64_t corner_bits = bits_of(static_cast<double>(corner));
            for (const double coordinate : coordinates) {
                ++counts.conversions;
                if (bits_of(coordinate) != corner_bits && !recent.seen(coordinate)) {
                    check_coordinate(pattern, coordinate, counts, report);
                }
            }
        };
    });
}
