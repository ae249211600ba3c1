// Reading the binary fixed-format grid: a 48-byte header of twelve
// little-endian float32 records, then one float32 per cell, top row first.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kovelmar {

// Size in bytes of every record of the grid file, header and cells alike.
inline constexpr int RECORD_SIZE = 4;
inline constexpr int HEADER_RECORDS = 12;

struct grid_header {
    float ncols = 0;
    float nrows = 0;
    float xll = 0;
    float yll = 0;
    float cs = 0;
    float nodata = 0;
    float reserved[6] = {};  // records 7 to 12: read, never interpreted
    std::int32_t column_count = 0;  // ncols truncated toward zero
    std::int32_t row_count = 0;     // nrows truncated toward zero
};

enum class read_result {
    ok,
    ended,   // the file ended before the record was complete
    failed,  // the stream reported a read error
};

// Truncates a count toward zero. A NaN or a value outside the int32 range
// becomes INT32_MIN, so it counts as "no columns" or "no rows".
std::int32_t count_from_float(float value);

// Number of cells the header promises (0 when either count is below 1).
std::int64_t expected_cell_count(const grid_header& header);

// Prints the record-size line on `console`, then reads the twelve header
// records and derives the integer counts. `header` is only complete when
// the result is read_result::ok.
read_result read_grid_header(std::FILE* in, std::FILE* console, grid_header& header);

// Reads the next cell. On anything but read_result::ok `value` is unchanged:
// a short file never yields a repeated or invented value.
read_result read_cell_value(std::FILE* in, float& value);

}  // namespace kovelmar
