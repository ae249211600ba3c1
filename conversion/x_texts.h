// The x of every cell centre in a row, as text: each column's x formatted
// once, on the pipeline's workers before the first piece, and copied into
// every line of that column; beyond the columns that have a text, x is
// converted in its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "grid/cell_centre.h"
#include "grid/grid_reader.h"
#include "pipeline/ordered_pipeline.h"
#include "xyz/data_line.h"

namespace kovelmar {

// The columns that have an x text at most; wider grids convert the x of
// the columns beyond in each line.
inline constexpr std::int32_t X_TEXT_COLUMNS = std::int32_t{1} << 20;

// The x text of every column up to X_TEXT_COLUMNS, formatted once and read
// by every piece, all of it brought into memory when it is made. Should
// the memory not be had, no column has its text and x is converted in each
// line.
class x_texts {
public:
    explicit x_texts(const grid_header& header);

    // Columns 1 to columns() have their text, at texts()[column - 1].
    std::int32_t columns() const { return columns_; }
    const coordinate_text* texts() const { return texts_.get(); }

    // Formats the texts of `count` columns from `first` (counted from 1) on.
    void format(std::int32_t first, std::int32_t count);

private:
    const column_centres centres_;
    std::int32_t columns_;
    std::unique_ptr<coordinate_text[]> texts_;
};

// Formats the x texts on the pipeline, a job a run of columns, and takes
// every job back before it returns. It must end before the first piece is
// handed out: workers take jobs as they come, and a piece may read the x
// text of any column.
void format_x_texts(ordered_pipeline& pipeline, x_texts& x);

// The x of one cell after another in a row, moved along with the cell:
// its text, or its value to be converted in the line (for columns without
// a text).
struct x_text_cursor {
    const coordinate_text* text;
    const coordinate_text& x() const { return *text; }
    void advance(std::size_t cells) { text += cells; }
};
struct x_value_cursor {
    column_centres centres;
    std::int32_t column;
    double x() const { return centres(column); }
    void advance(std::size_t cells) { column += static_cast<std::int32_t>(cells); }
};

}  // namespace kovelmar
