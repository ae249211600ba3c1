// The value column's conversion for each line format as a type of its
// own, `write(out, value)`: a loop over cells that takes it as a template
// parameter is compiled once a format, with the conversion inlined and no
// call on the way. `convert(out, value, width)` is the same conversion as a
// function to point to. For the cell conversion and the value column.
#pragma once

#include <cassert>

#include "decimal/fixed_point_format.h"
#include "decimal/general_value_format.h"
#include "xyz/line_format.h"
#include "decimal/nine_digit_format.h"

namespace kovelmar {

// %g, unpadded in the cell loop (its width in the format table is 0).
struct general_values {
    explicit general_values([[maybe_unused]] const line_format& format) { assert(format.width == 0); }
    char* write(char* out, float value) const { return decimal::write_general_value(out, value); }
    static char* convert(char* out, float value, int width) {
        return decimal::pad_left(out, decimal::write_general_value(out, value), width);
    }
};

// %W.Pf.
template <int Precision>
struct fixed_values {
    explicit fixed_values(const line_format& format) : width(format.width) {
        assert(format.precision == Precision);
    }
    int width;
    char* write(char* out, float value) const { return convert(out, value, width); }
    static char* convert(char* out, float value, int width) {
        return decimal::write_fixed<Precision>(out, value, width);
    }
};

// %W.9g.
struct nine_digit_values {
    explicit nine_digit_values(const line_format& format) : width(format.width) {}
    int width;
    char* write(char* out, float value) const { return convert(out, value, width); }
    static char* convert(char* out, float value, int width) {
        return decimal::write_nine_digits(out, value, width);
    }
};

// Calls `use(values)` with the value writer of `format` and returns what
// it returns (the same type for every writer). Each writer is made from the
// format.
template <class Use>
auto with_value_writer(const line_format& format, Use use) {
    if (format.style == value_style::fixed) {
        switch (format.precision) {
        case 0: return use(fixed_values<0>(format));
        case 1: return use(fixed_values<1>(format));
        case 2: return use(fixed_values<2>(format));
        case 3: return use(fixed_values<3>(format));
        case 4: return use(fixed_values<4>(format));
        case 5: return use(fixed_values<5>(format));
        case 6: return use(fixed_values<6>(format));
        case 7: return use(fixed_values<7>(format));
        default: assert(format.precision == 8); return use(fixed_values<8>(format));
        }
    }
    if (format.precision == 9) {
        return use(nine_digit_values(format));
    }
    assert(format.precision < 0);
    return use(general_values(format));
}

}  // namespace kovelmar
