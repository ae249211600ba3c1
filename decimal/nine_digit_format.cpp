// printf("%*.9g", width, value) for the float values of a data line, as a
// function to call (the cell loop inlines nine_digit_format.h instead).
#include "decimal/nine_digit_format.h"

namespace kovelmar {

char* format_nine_digits(char* out, float value, int width) {
    return decimal::write_nine_digits(out, value, width);
}

}  // namespace kovelmar
