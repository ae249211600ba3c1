#include "xyz/xyz_writer.h"

#include <cassert>
#include <cstddef>
#include <cstring>

#include "decimal/number_format.h"
#include "xyz/value_writers.h"

namespace kovelmar {
namespace {

// Where the length of a coordinate's text is kept: after the longest text,
// 13 characters of %g and a tab.
constexpr std::size_t COORDINATE_LENGTH_AT = 15;

// A coordinate's text written into `slot` of an array; the conversion may
// run into the COORDINATE_TEXT_SPARE slots after it.
constexpr std::size_t COORDINATE_TEXT_SPARE = 2;
void write_coordinate_text(coordinate_text* slot, double value) {
    static_assert(sizeof slot->text + COORDINATE_TEXT_SPARE * sizeof(coordinate_text) >=
                      MAX_NUMBER_LENGTH,
                  "the room a conversion needs");
    slot->value = value;
    // Bytes of the array from the text on: the conversion may run into the
    // spare slots.
    char* const text = reinterpret_cast<char*>(slot) + offsetof(coordinate_text, text);
    char* end = format_coordinate(text, value);
    *end++ = '\t';
    const std::size_t length = static_cast<std::size_t>(end - text);
    assert(length <= COORDINATE_LENGTH_AT);
    text[COORDINATE_LENGTH_AT] = static_cast<char>(length);
}

}  // namespace

coordinate_text make_coordinate_text(double value) {
    coordinate_text slots[1 + COORDINATE_TEXT_SPARE] = {};
    write_coordinate_text(slots, value);
    return slots[0];
}

// The conversion the cell loop inlines for the format, as a function.
value_column::value_column(const line_format& format)
    : convert_(with_value_writer(format,
                                 [](auto values) -> float_converter {
                                     return &decltype(values)::convert;
                                 })),
      width_(format.width) {
    assert(format.width >= 0 && format.width <= MAX_PADDED_WIDTH);
}

char* value_column::write(char* out, float value) const { return convert_(out, value, width_); }

xyz_writer::xyz_writer(std::FILE* out, const line_format& format)
    : out_(out), format_(format) {}

bool xyz_writer::write_header_block(const grid_header& header) {
    // The same exact conversions as the data lines, so the header reads the
    // same on every platform. Counts are the floats rounded ("%.0f"), not
    // the truncated counts the conversion uses.
    const float_converter rounded = fixed_float_converter(0);
    const float_converter general = format_general_value_padded;
    const struct {
        const char* key;  // padded to 13 characters
        float value;
        float_converter convert;
    } lines[] = {
        {"ncols        ", header.ncols, rounded},   {"nrows        ", header.nrows, rounded},
        {"xllcorner    ", header.xll, general},     {"yllcorner    ", header.yll, general},
        {"cellsize     ", header.cs, general},      {"nodata_value ", header.nodata, general},
    };
    char text[6 * (13 + MAX_NUMBER_LENGTH + LINE_END_LENGTH)];
    char* end = text;
    for (const auto& line : lines) {
        std::memcpy(end, line.key, 13);
        end = line.convert(end + 13, line.value, 0);
        std::memcpy(end, LINE_END, LINE_END_LENGTH);
        end += LINE_END_LENGTH;
    }
    return write_lines(text, static_cast<std::size_t>(end - text));
}

bool xyz_writer::write_lines(const char* text, std::size_t size) {
    if (!failed_ && std::fwrite(text, 1, size, out_) != size) {
        failed_ = true;
    }
    return good();
}

bool xyz_writer::good() const { return !failed_ && !std::ferror(out_); }

#ifdef KOVELMAR_PRINTF_FORMATTER

char* put_data_line(char* at, const coordinate_text& x, const coordinate_text& y, float value,
                    const printf_values& values) {
    const int length = std::snprintf(at, MAX_LINE_LENGTH, values.format.text, x.value, y.value,
                                     static_cast<double>(value));
    assert(length > 0 && static_cast<std::size_t>(length) < MAX_LINE_LENGTH &&
           at[length - 1] == '\n');
    std::memcpy(at + length - 1, LINE_END, LINE_END_LENGTH);
    return at + length - 1 + LINE_END_LENGTH;
}

char* put_data_line(char* at, double x, const coordinate_text& y, float value,
                    const printf_values& values) {
    coordinate_text x_text{};
    x_text.value = x;
    return put_data_line(at, x_text, y, value, values);
}

#endif

bool xyz_writer::write_data_line(double x, double y, float value) {
#ifdef KOVELMAR_PRINTF_FORMATTER
    const printf_values values{printf_format_of(format_)};
#else
    const value_column values(format_);
#endif
    char line[MAX_LINE_LENGTH];
    const char* const end =
        put_data_line(line, make_coordinate_text(x), make_coordinate_text(y), value, values);
    return write_lines(line, static_cast<std::size_t>(end - line));
}

}  // namespace kovelmar
