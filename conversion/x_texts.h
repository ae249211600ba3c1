// The x of every cell centre in a row, as text: each column's x formatted
// once, on the pipeline's workers before the first piece, and copied into
// every line of that column; beyond the columns that have a text, x is
// converted in its line. How x and y become texts (%g, or %.Nf in a text
// of 16 or 64 bytes) is chosen once a grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "grid/cell_centre.h"
#include "grid/grid_reader.h"
#include "pipeline/ordered_pipeline.h"
#include "xyz/data_line.h"
#include "xyz/line_format.h"

namespace kovelmar {

// The memory the x texts may take: the columns that have an x text at
// most are this over a text's size, 2^20 columns of %g; wider grids
// convert the x of the columns beyond in each line.
inline constexpr std::size_t X_TEXT_BYTES = std::size_t{16} << 20;
inline constexpr std::int32_t X_TEXT_COLUMNS =
    static_cast<std::int32_t>(X_TEXT_BYTES / sizeof(coordinate_text));

// Whether the %.<decimals>f texts of some x or y of the grid may not fit
// 16 bytes, so that the grid takes wide_coordinate_text: from a bound on
// every centre's magnitude worked out from the header.
bool needs_wide_coordinate_texts(const grid_header& header, int decimals);

// The x text of every column up to the columns their memory allows,
// formatted once and read by every piece, all of it brought into memory
// when it is made: %g texts, or %.Nf ones of 16 or 64 bytes (`wide`).
// Should the memory not be had, no column has its text and x is converted
// in each line.
class x_texts {
public:
    x_texts(const grid_header& header, coordinate_format format, bool wide);

    // Columns 1 to columns() have their text, at texts<Text>()[column - 1],
    // `Text` the grid's text type.
    std::int32_t columns() const { return columns_; }
    template <class Text>
    const Text* texts() const;

    // Formats the texts of `count` columns from `first` (counted from 1) on.
    void format(std::int32_t first, std::int32_t count);

private:
    const column_centres centres_;
    const coordinate_format format_;
    std::int32_t columns_;
    std::unique_ptr<coordinate_text[]> texts_;
    std::unique_ptr<wide_coordinate_text[]> wide_texts_;
};

template <>
inline const coordinate_text* x_texts::texts<coordinate_text>() const {
    return texts_.get();
}
template <>
inline const wide_coordinate_text* x_texts::texts<wide_coordinate_text>() const {
    return wide_texts_.get();
}

// Formats the x texts on the pipeline, a job a run of columns, and takes
// every job back before it returns. It must end before the first piece is
// handed out: workers take jobs as they come, and a piece may read the x
// text of any column.
void format_x_texts(ordered_pipeline& pipeline, x_texts& x);

// The x of one cell after another in a row, moved along with the cell:
// its text, or its value to be converted in the line (for columns without
// a text).
template <class Text>
struct x_text_cursor {
    const Text* text;
    const Text& x() const { return *text; }
    void advance(std::size_t cells) { text += cells; }
};
struct x_value_cursor {
    column_centres centres;
    std::int32_t column;
    double x() const { return centres(column); }
    void advance(std::size_t cells) { column += static_cast<std::int32_t>(cells); }
};

// How the coordinates of a grid's lines are made: the type of their texts,
// y's text once a row (text()), and the x of the columns without a text
// (value_cursor()): %g in 16-byte texts, or %.Nf in texts of 16 or 64
// bytes.
struct general_coordinates {
    using text_type = coordinate_text;
    text_type text(double value) const { return make_coordinate_text(value); }
    x_value_cursor value_cursor(const column_centres& centres, std::int32_t column) const {
        return {centres, column};
    }
};
template <class Text>
struct fixed_coordinates {
    using text_type = Text;
    // x of the columns without a text, made into a text in each line.
    struct x_cursor {
        column_centres centres;
        std::int32_t column;
        int decimals;
        Text x() const { return make_fixed_coordinate_text<Text>(centres(column), decimals); }
        void advance(std::size_t cells) { column += static_cast<std::int32_t>(cells); }
    };
    int decimals;
    Text text(double value) const { return make_fixed_coordinate_text<Text>(value, decimals); }
    x_cursor value_cursor(const column_centres& centres, std::int32_t column) const {
        return {centres, column, decimals};
    }
};

}  // namespace kovelmar
