// Writing the ASCII x-y-z file: six ARC/Info-style header lines, then one
// "x<TAB>y<TAB>value" line per cell with data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "grid/grid_reader.h"
#include "grid/number_format.h"

namespace kovelmar {

inline constexpr std::size_t LINE_FORMAT_SIZE = 30;

// Lines of the output file end in CR LF on Windows and in LF elsewhere, as
// a text-mode stream writes them there. The file is opened in binary mode
// (OUTPUT_FILE_MODE) and the writer puts the line ends in itself, so no
// byte-by-byte translation happens on the way to the disk.
#if defined(_WIN32)
inline constexpr char LINE_END[] = "\r\n";
#else
inline constexpr char LINE_END[] = "\n";
#endif
inline constexpr char OUTPUT_FILE_MODE[] = "wb";

// How the value column of a data line is converted, as printf would
// with "%<width>.<precision><style>"; x and y are always "%g".
enum class value_style : char {
    fixed = 'f',    // %f: `precision` decimals
    general = 'g',  // %g: `precision` significant digits
};

// The format of one data line, one row of the table that the first
// character of the decimal-places argument selects.
struct line_format {
    int width;      // minimum width of the value, padded on the left; 0: none
    int precision;  // -1: printf's default (six significant digits)
    value_style style;
};

// Picks the data-line format for the first character of the
// decimal-places argument: '0'..'8' fixed-point with that many decimals,
// '9' general with nine significant digits, anything else plain %g.
line_format select_line_format(char digit);

// The same format as the printf format of a whole data line, for example
// "%g\t%g\t%6.2f\n": for the reference build and the tests.
struct printf_format {
    char text[LINE_FORMAT_SIZE];
};
printf_format printf_format_of(const line_format& format);

// The value column of a data line as a line_format asks for it: the
// conversion, chosen once, padded on the left to its minimum width.
class value_column {
public:
    explicit value_column(const line_format& format);
    // Writes the padded value; `out` needs MAX_NUMBER_LENGTH bytes of room
    // (bytes past the returned end may be overwritten).
    char* write(char* out, float value) const;
    // Whether this is plain %g: format_general_value, no padding.
    bool is_plain_general() const;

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
// The same, written in place: no copy of bytes just written (reading them
// back whole waits for the stores to drain). The conversion may overwrite
// the COORDINATE_TEXT_SPARE slots after `slot`, so an array is filled in
// order and has that many slots to spare after its end.
inline constexpr std::size_t COORDINATE_TEXT_SPARE = 2;
void write_coordinate_text(coordinate_text* slot, double value);

// Work for the writing thread between blocks: after each block it writes
// (and none failed), the thread calls step() until it returns false (no
// more to do) or another block is handed over. A block handed over during
// a step waits for it, so a step should be short. Without a writing thread
// it is never called.
class idle_work {
public:
    virtual bool step() = 0;

protected:
    ~idle_work() = default;
};

struct xyz_writer_state;

// Everything an xyz_writer needs of memory, had when made: its two output
// blocks, allocated and touched, and the thread that writes them (or none,
// where no thread can be had). Throws std::bad_alloc when the blocks cannot
// be had, so run control makes it before it opens, and so truncates, the
// output file. An xyz_writer takes it over; it serves one writer only.
class output_blocks {
public:
    output_blocks();
    ~output_blocks();
    output_blocks(output_blocks&&) noexcept;
    output_blocks& operator=(output_blocks&&) = delete;

private:
    friend class xyz_writer;
    std::unique_ptr<xyz_writer_state> state_;
};

// Writes the header block and the data lines through two fixed-size
// blocks that go to the stream in turn. Every write to the stream is
// checked; once one fails, nothing more is written and every later call
// returns false. It allocates nothing beyond `blocks`.
class xyz_writer {
public:
    xyz_writer(std::FILE* out, const line_format& format, output_blocks blocks = {});
    ~xyz_writer();
    xyz_writer(const xyz_writer&) = delete;
    xyz_writer& operator=(const xyz_writer&) = delete;

    // The six header lines, from the floats of the header.
    bool write_header_block(const grid_header& header);

    // One data line: x, y and the value (a float widened to double by the
    // format).
    bool write_data_line(double x, double y, float value);

    // For a caller that writes many lines: it keeps the position of the
    // next line itself, writes each line with put_data_line while
    // `next <= limit`, and calls sync when the position has passed the
    // limit and before any other call to the writer.
    struct line_cursor {
        char* next;
        char* limit;  // a line of any length fits when it starts here or before
    };
    line_cursor lines();
    char* put_data_line(char* at, const coordinate_text& x, const coordinate_text& y,
                        float value) const;
    // The same with an x that is written once only: converted in place.
    char* put_data_line(char* at, double x, const coordinate_text& y, float value) const;
    // Whether the values are written with plain %g (the default format).
    // Such a writer also takes its lines from put_general_data_line, which
    // calls that conversion directly instead of through the format; a
    // caller with a loop per format saves a call and a test a line. False
    // in the printf build.
    bool writes_general_values() const;
    char* put_general_data_line(char* at, const coordinate_text& x, const coordinate_text& y,
                                float value) const;
    char* put_general_data_line(char* at, double x, const coordinate_text& y, float value) const;
    // Takes the lines up to `cursor.next`, hands the block to the stream
    // when it is full, and renews the cursor. Returns false once a write to
    // the stream has failed.
    bool sync(line_cursor& cursor);

    // Full blocks are written in the background while the next one fills,
    // so a failed write is told by the sync after the one that handed its
    // block over. settled() says, without waiting, whether every block
    // handed over so far is written; settle() waits until it is. Both are
    // false once a write has failed.
    bool settled() const;
    bool settle();

    // Sets the work the writing thread does between blocks, or none (null).
    // Returns once the work set before is not running.
    void set_idle_work(idle_work* work);

    // Hands everything buffered to the stream and waits until it is
    // written. Returns false when any write to the stream has failed.
    bool flush();

private:
    std::unique_ptr<xyz_writer_state> state_;
};

}  // namespace kovelmar
