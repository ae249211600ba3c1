#include "grid/grid_reader.h"

#include <cstring>

namespace kovelmar {
namespace {

// One record per read request, so the stream always stands at the start of
// the next unread record. The bytes are decoded as little-endian whatever
// the host's byte order.
read_result read_record(std::FILE* in, float& value) {
    unsigned char bytes[RECORD_SIZE];
    const std::size_t got = std::fread(bytes, 1, RECORD_SIZE, in);
    if (got != RECORD_SIZE) {
        return std::ferror(in) ? read_result::failed : read_result::ended;
    }
    const std::uint32_t bits = static_cast<std::uint32_t>(bytes[0]) |
                               static_cast<std::uint32_t>(bytes[1]) << 8 |
                               static_cast<std::uint32_t>(bytes[2]) << 16 |
                               static_cast<std::uint32_t>(bytes[3]) << 24;
    std::memcpy(&value, &bits, sizeof value);
    return read_result::ok;
}

}  // namespace

std::int32_t count_from_float(float value) {
    // The comparison is false for NaN as well as for out-of-range values.
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(value);
}

std::int64_t expected_cell_count(const grid_header& header) {
    if (header.column_count < 1 || header.row_count < 1) {
        return 0;
    }
    return static_cast<std::int64_t>(header.column_count) * header.row_count;
}

read_result read_grid_header(std::FILE* in, std::FILE* console, grid_header& header) {
    std::fprintf(console, "Groesse eines Records: %d\n", RECORD_SIZE);

    float records[HEADER_RECORDS];
    for (float& record : records) {
        const read_result result = read_record(in, record);
        if (result != read_result::ok) {
            return result;
        }
    }
    header.ncols = records[0];
    header.nrows = records[1];
    header.xll = records[2];
    header.yll = records[3];
    header.cs = records[4];
    header.nodata = records[5];
    std::memcpy(header.reserved, records + 6, sizeof header.reserved);
    header.column_count = count_from_float(header.ncols);
    header.row_count = count_from_float(header.nrows);
    return read_result::ok;
}

read_result read_cell_value(std::FILE* in, float& value) {
    return read_record(in, value);
}

}  // namespace kovelmar
