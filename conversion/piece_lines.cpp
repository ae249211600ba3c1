#include "portable/numeric_rules.h"

#include "conversion/piece_lines.h"

#include <algorithm>
#include <cstddef>

#include "conversion/line_writers.h"
#include "conversion/nodata_scan.h"
#include "portable/compiler.h"
#include "xyz/data_line.h"
#include "xyz/value_writers.h"

namespace kovelmar {
namespace {

// Makes the lines of cells[i] to cells[end - 1] that hold data, all in one
// row, at `next`; `x` gives the x of cells[i] and moves along with the
// cells. Stops early, with `i` at the first cell whose line is not made,
// when the text has reached `limit`; returns whether it got to `end`. The
// room is checked once for as many cells as surely fit, not once a line.
//
// `Coordinates` makes the loop of each way of making coordinates a function
// of its own, which the compiler inlines into its one caller; two callers
// of one function (the %g and the %.Nf loops of a format, identical but
// for it) would each make a call to it, and that costs the default loops
// one to four instructions a line.
template <class Coordinates, class Values, class Text, class XCursor>
KOVELMAR_OWN_COPY bool make_lines(const float* cells, std::size_t& i, std::size_t end,
                                  float nodata, const Text& y, XCursor x, const Values& values,
                                  char*& next, char* limit) {
    constexpr std::size_t room = line_room<Text>;
    // Pointers in locals, so that the loop keeps them in registers.
    char* at = next;
    const float* cell = cells + i;
    const float* const row_end = cells + end;
    while (cell < row_end && at <= limit) {
        const float* const stop =
            cell + std::min(static_cast<std::size_t>(row_end - cell),
                            static_cast<std::size_t>(limit - at) / room + 1);
        while (cell < stop) {
            if (*cell > nodata) {
                at = put_data_line(at, x.x(), y, *cell, values);
                ++cell;
                x.advance(1);
            } else {
                const auto from = static_cast<std::size_t>(cell - cells);
                const std::size_t to = next_cell_with_data(
                    cells, from + 1, static_cast<std::size_t>(stop - cells), nodata);
                x.advance(to - from);
                cell = cells + to;
            }
        }
    }
    next = at;
    i = static_cast<std::size_t>(cell - cells);
    return cell == row_end;
}

// Makes the lines of the piece's cells from p.from on, row by row, until
// they are all made or the text is full; `coordinates` makes their x and y
// (general_coordinates or fixed_coordinates).
template <class Values, class Coordinates>
void make_piece_lines(const grid_layout& grid, const Values& values,
                      const Coordinates& coordinates, piece& p) {
    using Text = typename Coordinates::text_type;
    char* next = p.text;
    char* const limit = p.text + p.text_room - line_room<Text>;
    std::size_t i = p.from;
    const std::int64_t index = p.first + static_cast<std::int64_t>(i);
    // A count is at most 2147483520 (the largest float below 2^31), so the
    // row and column numbers fit.
    auto row = static_cast<std::int32_t>(index / grid.columns) + 1;
    auto column = static_cast<std::int32_t>(index % grid.columns) + 1;
    while (i < p.count) {
        const std::size_t row_end =
            std::min(p.count, i + static_cast<std::size_t>(grid.columns - column) + 1);
        const Text y = coordinates.text(cell_centre_y(row, grid.rows, grid.cs, grid.yll));
        // cells[i] is the cell of `column`.
        const std::size_t first = i;
        bool room = true;
        if (column <= grid.x.columns()) {
            const std::size_t kept_end = std::min(
                row_end, i + static_cast<std::size_t>(grid.x.columns() - column) + 1);
            room = make_lines<Coordinates>(p.cells, i, kept_end, grid.nodata, y,
                              x_text_cursor<Text>{grid.x.texts<Text>() + (column - 1)}, values,
                              next, limit);
        }
        if (room) {
            // The cell size, corner and half cell by value: read through
            // the grid they would be loaded again for every line, as the
            // lines' stores might change them.
            room = make_lines<Coordinates>(
                p.cells, i, row_end, grid.nodata, y,
                coordinates.value_cursor(grid.centres,
                                         column + static_cast<std::int32_t>(i - first)),
                values, next, limit);
        }
        if (!room) {
            break;
        }
        ++row;
        column = 1;
    }
    p.to = i;
    p.text_size = static_cast<std::size_t>(next - p.text);
}

// The value column through the format's conversion as a function, for
// the lines of wide %.Nf coordinates, which few grids need: one loop for
// every value format.
struct converted_values {
    explicit converted_values(const line_format& format)
        : convert(value_converter(format)), width(format.width) {}
    float_converter convert;
    int width;
    char* write(char* out, float value) const { return convert(out, value, width); }
};

}  // namespace

// The loop that makes a piece's lines, chosen once for the grid: one a
// value format for %g coordinates and one a format for %.Nf ones in
// 16-byte texts; one for every format for %.Nf ones in wide texts.
piece_work::piece_work(const grid_layout& grid, const line_format& format)
    : grid_(grid), format_(format) {
    if (grid.wide_texts) {
        make_lines_ = [](const piece_work& work, piece& p) {
            make_piece_lines(
                work.grid_, line_values<converted_values>(work.format_),
                line_coordinates<fixed_coordinates<wide_coordinate_text>>{
                    work.grid_.coordinates.decimals},
                p);
        };
    } else if (grid.coordinates.decimals != GENERAL_COORDINATES) {
        make_lines_ = with_value_writer(format, [](auto values) {
            using Values = line_values<decltype(values)>;
            return +[](const piece_work& work, piece& p) {
                make_piece_lines(work.grid_, Values(work.format_),
                                 line_coordinates<fixed_coordinates<coordinate_text>>{
                                     work.grid_.coordinates.decimals},
                                 p);
            };
        });
    } else {
        make_lines_ = with_value_writer(format, [](auto values) {
            using Values = line_values<decltype(values)>;
            return +[](const piece_work& work, piece& p) {
                make_piece_lines(work.grid_, Values(work.format_),
                                 line_coordinates<general_coordinates>{}, p);
            };
        });
    }
}

void piece::run() noexcept {
    if (source != nullptr) {
        std::size_t arrived = 0;
        read_status = source->read_reserved(source_offset, cells, count, arrived);
        count = arrived;
        source = nullptr;
    }
    work->run(*this);
}

}  // namespace kovelmar
