// The lines of a piece: the data lines of its cells that hold data, made
// row by row into the piece's text by a loop compiled once a value format.
#pragma once

#include <cstdint>

#include "conversion/pieces.h"
#include "conversion/x_texts.h"
#include "grid/cell_centre.h"
#include "xyz/line_format.h"

namespace kovelmar {

// What every piece of one grid shares.
struct grid_layout {
    std::int32_t columns;
    std::int32_t rows;
    float cs;
    float yll;
    float nodata;
    column_centres centres;
    coordinate_format coordinates;
    bool wide_texts;  // the coordinates' texts are wide_coordinate_text
    x_texts& x;       // formatted by jobs of their own, then only read
};

// How the pieces of one grid make their lines, with the value conversion
// chosen once for the grid. run() makes the lines of a piece from p.from on
// until they are all made or its text is full (p.to and p.text_size say
// how far it got); a gap has none.
class piece_work {
public:
    piece_work(const grid_layout& grid, const line_format& format);

    void run(piece& p) const noexcept {
        if (p.gap) {
            p.to = p.count;
            p.text_size = 0;
        } else {
            make_lines_(*this, p);
        }
    }

private:
    const grid_layout& grid_;
    const line_format format_;
    void (*make_lines_)(const piece_work&, piece&) = nullptr;
};

}  // namespace kovelmar
