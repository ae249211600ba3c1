// printf("%*.*f", width, precision, value) for the float values of a
// data line, precision 0 to 8, as functions to call (the cell loop inlines
// fixed_point_format.h instead).
#include "decimal/fixed_point_format.h"

namespace kovelmar {
namespace {

template <int Precision>
char* fixed_float(char* out, float value, int width) {
    return decimal::write_fixed<Precision>(out, value, width);
}

}  // namespace

float_converter fixed_float_converter(int precision) {
    switch (precision) {
    case 0: return fixed_float<0>;
    case 1: return fixed_float<1>;
    case 2: return fixed_float<2>;
    case 3: return fixed_float<3>;
    case 4: return fixed_float<4>;
    case 5: return fixed_float<5>;
    case 6: return fixed_float<6>;
    case 7: return fixed_float<7>;
    case 8: return fixed_float<8>;
    default: assert(false && "precision 0 to 8"); return fixed_float<6>;
    }
}

}  // namespace kovelmar
