#include "xyz/xyz_writer.h"

#include <cstddef>
#include <cstring>

#include "decimal/number_format.h"
#include "system/line_end.h"
#include "xyz/value_writers.h"

namespace kovelmar {

xyz_writer::xyz_writer(file& out, const line_format& format, coordinate_format coordinates)
    : out_(out), format_(format), coordinates_(coordinates) {}

void xyz_writer::hold_header_block(const grid_header& header) {
    // The same exact conversions as the data lines, so the header reads the
    // same on every platform. Counts are the floats rounded ("%.0f"), not
    // the truncated counts the conversion uses.
    const float_converter rounded = value_converter({0, 0, value_style::fixed});
    const float_converter general = value_converter(select_line_format('-'));
    const float_converter exact = value_converter({0, 9, value_style::general});  // %.9g
    const float_converter place =
        coordinates_.decimals == GENERAL_COORDINATES ? general : exact;
    const struct {
        const char* key;  // padded to KEY_WIDTH characters
        float value;
        float_converter convert;
    } lines[] = {
        {"ncols        ", header.ncols, rounded},   {"nrows        ", header.nrows, rounded},
        {"xllcorner    ", header.xll, place},       {"yllcorner    ", header.yll, place},
        {"cellsize     ", header.cs, place},        {"nodata_value ", header.nodata, general},
    };
    char* end = header_;
    for (const auto& line : lines) {
        std::memcpy(end, line.key, KEY_WIDTH);
        end = line.convert(end + KEY_WIDTH, line.value, 0);
        std::memcpy(end, LINE_END, LINE_END_LENGTH);
        end += LINE_END_LENGTH;
    }
    header_size_ = static_cast<std::size_t>(end - header_);
}

bool xyz_writer::write_lines(const byte_span* texts, std::size_t count) {
    return flush() && write(texts, count);
}

bool xyz_writer::flush() {
    const byte_span held{header_, header_size_};
    header_size_ = 0;
    return held.size == 0 ? good() : write(&held, 1);
}

bool xyz_writer::write(const byte_span* texts, std::size_t count) {
    if (failed_) {
        return false;
    }
    const write_outcome outcome = out_.write(texts, count);
    std::size_t text = 0;  // the text the failed write stopped in
    std::size_t before = 0;
    while (text < count && before + texts[text].size <= outcome.written) {
        before += texts[text++].size;
    }
    if (text < count) {
        failed_ = true;
        error_ = outcome.error;
        // The texts are whole lines: what went out of the last one after
        // its last line end is a cut line.
        std::size_t whole = outcome.written - before;
        while (whole > 0 && texts[text].data[whole - 1] != '\n') {
            --whole;
        }
        if (whole != outcome.written - before) {
            out_.cut_back(outcome.written - before - whole);
        }
    }
    return good();
}

}  // namespace kovelmar
