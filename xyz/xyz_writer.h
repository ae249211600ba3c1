// Writing the ASCII x-y-z file: six ARC/Info-style header lines, then one
// "x<TAB>y<TAB>value" line per cell with data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "grid/grid_reader.h"
#include "xyz/line_format.h"
#include "decimal/number_format.h"

namespace kovelmar {

// Lines of the output file end in CR LF on Windows and in LF elsewhere, as
// a text-mode stream writes them there. The file is opened in binary mode
// (OUTPUT_FILE_MODE) and the writer puts the line ends in itself, so no
// byte-by-byte translation happens on the way to the disk.
#if defined(_WIN32)
inline constexpr char LINE_END[] = "\r\n";
#else
inline constexpr char LINE_END[] = "\n";
#endif
inline constexpr std::size_t LINE_END_LENGTH = sizeof LINE_END - 1;
inline constexpr char OUTPUT_FILE_MODE[] = "wb";

// The value column of a data line as a line_format asks for it: the
// conversion, chosen once, padded on the left to its minimum width.
class value_column {
public:
    explicit value_column(const line_format& format);
    // Writes the padded value; `out` needs MAX_NUMBER_LENGTH bytes of room
    // (bytes past the returned end may be overwritten).
    char* write(char* out, float value) const;

private:
    float_converter convert_;
    int width_;
};

// A coordinate of a data line, formatted once (%g and the tab after it) so
// that it can go into many lines.
struct coordinate_text {
    double value;
    char text[16];  // the text, then unused bytes; text[15] holds the length
};
coordinate_text make_coordinate_text(double value);

// One line at most: two coordinates with their tabs (copied as 16 bytes
// each), the value and the line end.
inline constexpr std::size_t MAX_LINE_LENGTH =
    2 * sizeof(coordinate_text::text) + MAX_NUMBER_LENGTH + LINE_END_LENGTH;

// A coordinate and its tab: its text copied (`out` needs 16 bytes of
// room), or its value converted in place.
inline char* put_coordinate(char* out, const coordinate_text& coordinate) {
    std::memcpy(out, coordinate.text, sizeof coordinate.text);
    return out + static_cast<unsigned char>(coordinate.text[sizeof coordinate.text - 1]);
}
inline char* put_coordinate(char* out, double coordinate) {
    out = format_coordinate(out, coordinate);
    *out++ = '\t';
    return out;
}

// One data line, "x<TAB>y<TAB>value" and the line end, at `at`, which needs
// MAX_LINE_LENGTH bytes of room; returns its end. `Values` is value_column
// or a writer of value_writers.h; x comes as its text (coordinate_text) or
// as its value (double), to be converted in the line.
template <class X, class Values>
char* put_data_line(char* at, const X& x, const coordinate_text& y, float value,
                    const Values& values) {
    at = put_coordinate(at, x);
    at = put_coordinate(at, y);
    at = values.write(at, value);
    std::memcpy(at, LINE_END, LINE_END_LENGTH);
    return at + LINE_END_LENGTH;
}

#ifdef KOVELMAR_PRINTF_FORMATTER
// The reference build: every data line through the C library's printf,
// from the values of the coordinates.
struct printf_values {
    printf_format format;
};
char* put_data_line(char* at, const coordinate_text& x, const coordinate_text& y, float value,
                    const printf_values& values);
char* put_data_line(char* at, double x, const coordinate_text& y, float value,
                    const printf_values& values);
#endif

// Writes the x-y-z file to a stream: the header block, then text that is
// already made of whole data lines. Every write to the stream is checked;
// once one fails, nothing more is written and every later call returns
// false. It allocates nothing.
class xyz_writer {
public:
    xyz_writer(std::FILE* out, const line_format& format);
    xyz_writer(const xyz_writer&) = delete;
    xyz_writer& operator=(const xyz_writer&) = delete;

    // The format of the data lines.
    const line_format& format() const { return format_; }

    // The six header lines, from the floats of the header.
    bool write_header_block(const grid_header& header);

    // One data line: x, y and the value (a float widened to double by the
    // format).
    bool write_data_line(double x, double y, float value);

    // Hands `size` bytes of data lines to the stream.
    bool write_lines(const char* text, std::size_t size);

    // Whether every write so far succeeded, the stream's error flag
    // included (some streams report a failed write only there).
    bool good() const;

private:
    std::FILE* out_;
    line_format format_;
    bool failed_ = false;
};

}  // namespace kovelmar
