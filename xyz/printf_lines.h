// The reference build's writers of a data line's numbers: the C library's
// snprintf in the "C" locale, for the benchmarks to compare with and as a
// check of the program's own conversions. xyz/printf_lines.cpp is compiled
// only into that build; conversion/line_writers.h chooses these writers.
#pragma once

#include "xyz/data_line.h"
#include "xyz/line_format.h"

namespace kovelmar {

// The value column through snprintf, its format the conversion that
// printf_value_conversion makes from the format table's row.
struct printf_values {
    explicit printf_values(const line_format& format)
        : conversion(printf_value_conversion(format)) {}
    printf_format conversion;
    char* write(char* out, float value) const;
};

// snprintf("%g\t") of `value` where `decimals` is GENERAL_COORDINATES,
// snprintf("%.*f\t", decimals, value) otherwise, as a `Text`; the text
// must fit (fixed_coordinate_room says whether it does).
template <class Text>
Text printf_coordinate_text(double value, int decimals);
extern template coordinate_text printf_coordinate_text(double value, int decimals);
extern template wide_coordinate_text printf_coordinate_text(double value, int decimals);

}  // namespace kovelmar
