// The header of a binary grid file: its twelve records, and the counts of
// columns and rows worked out from them. On its own, so that what writes
// the header's lines needs nothing of the reader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kovelmar {

// Size in bytes of every record of the grid file, header and cells alike.
inline constexpr int RECORD_SIZE = 4;
inline constexpr int HEADER_RECORDS = 12;
inline constexpr std::size_t HEADER_BYTES = HEADER_RECORDS * RECORD_SIZE;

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

// Whether a count's float is within the int32 range: false for NaN too,
// whose comparisons are all false.
inline bool count_in_range(float value) {
    return value >= -2147483648.0f && value < 2147483648.0f;
}

// Truncates a count toward zero. A NaN or a value outside the int32 range
// becomes INT32_MIN, so it counts as "no columns" or "no rows".
std::int32_t count_from_float(float value);

// Number of cells the header promises (0 when either count is below 1).
std::int64_t expected_cell_count(const grid_header& header);

}  // namespace kovelmar
