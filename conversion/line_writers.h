// The writers of a grid's data lines, chosen here and nowhere else: the
// program's own conversions, or, in the reference build
// (KOVELMAR_PRINTF_FORMATTER), the C library's snprintf for every number
// of a line. The line loops and the x texts take whatever is chosen here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "conversion/x_texts.h"
#include "grid/cell_centre.h"
#include "xyz/line_format.h"
#include "xyz/printf_lines.h"

namespace kovelmar {

// The reference build's coordinates: every x and y text made by snprintf,
// %g (decimals GENERAL_COORDINATES, the default) or %.Nf, in a `Text`; the
// x of the columns without a text too, in each line.
template <class Text>
struct printf_coordinates {
    using text_type = Text;
    struct x_cursor {
        column_centres centres;
        std::int32_t column;
        int decimals;
        Text x() const { return printf_coordinate_text<Text>(centres(column), decimals); }
        void advance(std::size_t cells) { column += static_cast<std::int32_t>(cells); }
    };
    int decimals = GENERAL_COORDINATES;
    Text text(double value) const { return printf_coordinate_text<Text>(value, decimals); }
    x_cursor value_cursor(const column_centres& centres, std::int32_t column) const {
        return {centres, column, decimals};
    }
};

// line_values<Own>: the value writer of a grid's lines, where `Own` is the
// program's writer of its format. line_coordinates<Own>: the maker of its
// coordinates, where `Own` is general_coordinates or fixed_coordinates;
// made as `Own` is, from nothing (%g) or from the decimals.
#ifdef KOVELMAR_PRINTF_FORMATTER
template <class Own>
using line_values = printf_values;
template <class Own>
using line_coordinates = printf_coordinates<typename Own::text_type>;
#else
template <class Own>
using line_values = Own;
template <class Own>
using line_coordinates = Own;
#endif

}  // namespace kovelmar
