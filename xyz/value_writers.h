// The value column's conversion for each line format as a type of its
// own, `write(out, value)`: a loop over cells that takes it as a template
// parameter is compiled once a format, with the conversion inlined and no
// call on the way. `convert(out, value, width)` is the same conversion as a
// function to point to. with_value_writer is the one place that picks the
// conversion of a format; value_converter gives it as a function.
#pragma once

#include <cassert>

#include "decimal/fixed_point_format.h"
#include "decimal/general_value_format.h"
#include "xyz/line_format.h"
#include "decimal/nine_digit_format.h"
#include "decimal/number_format.h"

namespace kovelmar {

// %g, unpadded in the cell loop (its width in the format table is 0).
struct general_values {
    explicit general_values([[maybe_unused]] const line_format& format) {
        assert(format.width == 0);
    }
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

// A value conversion as a function to point to: the value at `out`, padded
// on the left to `width` (0 to MAX_PADDED_WIDTH); returns its end.
using float_converter = char* (*)(char* out, float value, int width);

// The conversion of `format`'s value column as a function (for the header
// block and the tests; the cell loop takes the writer itself). The width
// is the caller's to pass.
inline float_converter value_converter(const line_format& format) {
    return with_value_writer(
        format, [](auto values) -> float_converter { return &decltype(values)::convert; });
}

}  // namespace kovelmar
