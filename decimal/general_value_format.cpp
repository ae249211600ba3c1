// printf("%g", value) for the float values of a data line, as functions to
// call (the cell loop inlines general_value_format.h instead).
#include "decimal/general_value_format.h"

namespace kovelmar {

char* format_general_value(char* out, float value) {
    return decimal::write_general_value(out, value);
}

char* format_general_value_padded(char* out, float value, int width) {
    return decimal::pad_left(out, decimal::write_general_value(out, value), width);
}

}  // namespace kovelmar
