#include "grid/grid_reader.h"

#include <cstring>

namespace kovelmar {
namespace {

// The stream's own buffer serves the records; the unlocked byte reads skip
// a lock per call, which matters at hundreds of millions of records.
int next_byte(std::FILE* in) {
#if defined(_WIN32)
    return _getc_nolock(in);
#elif defined(__unix__) || defined(__APPLE__)
    return getc_unlocked(in);
#else
    return std::getc(in);
#endif
}

// Decodes a record: little-endian whatever the host's byte order.
float record_value(const unsigned char* bytes) {
    const std::uint32_t bits = static_cast<std::uint32_t>(bytes[0]) |
                               static_cast<std::uint32_t>(bytes[1]) << 8 |
                               static_cast<std::uint32_t>(bytes[2]) << 16 |
                               static_cast<std::uint32_t>(bytes[3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// One record per request, so the stream always stands at the start of the
// next unread record. `value` is only written for a complete record.
read_result read_record(std::FILE* in, float& value) {
#if defined(__GLIBC__)
    // glibc's getc_unlocked reads from these public buffer pointers; a
    // whole record is taken from them the same way when the buffer holds it.
    if (in->_IO_read_end - in->_IO_read_ptr >= RECORD_SIZE) {
        value = record_value(reinterpret_cast<const unsigned char*>(in->_IO_read_ptr));
        in->_IO_read_ptr += RECORD_SIZE;
        return read_result::ok;
    }
#endif
    // Once a read has hit the end, later reads return EOF too, so one test
    // of all four bytes is enough.
    const int b0 = next_byte(in);
    const int b1 = next_byte(in);
    const int b2 = next_byte(in);
    const int b3 = next_byte(in);
    if ((b0 | b1 | b2 | b3) < 0) {
        return std::ferror(in) ? read_result::failed : read_result::ended;
    }
    const unsigned char bytes[RECORD_SIZE] = {
        static_cast<unsigned char>(b0), static_cast<unsigned char>(b1),
        static_cast<unsigned char>(b2), static_cast<unsigned char>(b3)};
    value = record_value(bytes);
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
