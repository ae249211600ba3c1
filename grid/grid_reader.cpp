#include "grid/grid_reader.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>

#include "portable/byte_order.h"
#include "system/memory_pages.h"

namespace kovelmar {
namespace {

// The buffer holds the runs of nodata that are looked at
// and skipped, read in large pieces; the cells of a piece with data are
// read straight into the piece (read_into), a piece at a time.
constexpr std::size_t BUFFER_RECORDS = std::size_t{1} << 16;

static_assert(sizeof(float) == RECORD_SIZE, "a record is the memory image of a float");

// Records are little-endian whatever the host's byte order; on a
// little-endian host the bytes read are already the floats.
void decode_records(float* records, std::size_t count) {
    if constexpr (LITTLE_ENDIAN_HOST) {
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char bytes[RECORD_SIZE];
        std::memcpy(bytes, records + i, RECORD_SIZE);
        const std::uint32_t bits = static_cast<std::uint32_t>(bytes[0]) |
                                   static_cast<std::uint32_t>(bytes[1]) << 8 |
                                   static_cast<std::uint32_t>(bytes[2]) << 16 |
                                   static_cast<std::uint32_t>(bytes[3]) << 24;
        std::memcpy(records + i, &bits, RECORD_SIZE);
    }
}

// Reads `wanted` records into `records` with `read_bytes(data, size,
// failed)`, which goes on until it has the bytes, the end of the file or
// an error, and decodes the whole records that came (`count`): not
// read_result::ok when fewer came (any 1 to 3 bytes after the last whole
// record are an incomplete record).
template <class ReadBytes>
read_result read_whole_records(float* records, std::size_t wanted, std::size_t& count,
                               ReadBytes read_bytes) {
    const std::size_t wanted_bytes = wanted * RECORD_SIZE;
    bool failed = false;
    const std::size_t bytes = read_bytes(reinterpret_cast<char*>(records), wanted_bytes, failed);
    count = bytes / RECORD_SIZE;
    decode_records(records, count);
    return bytes == wanted_bytes ? read_result::ok
           : failed              ? read_result::failed
                                 : read_result::ended;
}

// The header from its twelve records, with the derived integer counts.
grid_header header_from_records(const float (&records)[HEADER_RECORDS]) {
    grid_header header;
    header.ncols = records[0];
    header.nrows = records[1];
    header.xll = records[2];
    header.yll = records[3];
    header.cs = records[4];
    header.nodata = records[5];
    std::memcpy(header.reserved, records + 6, sizeof header.reserved);
    header.column_count = count_from_float(header.ncols);
    header.row_count = count_from_float(header.nrows);
    return header;
}

}  // namespace

grid_reader::grid_reader(file& in, std::uint64_t cells)
    : in_(in),
      buffer_records_(cells < BUFFER_RECORDS
                          ? std::max(static_cast<std::size_t>(cells), std::size_t{1})
                          : BUFFER_RECORDS),
      buffer_(new float[buffer_records_]) {
    // The whole buffer in memory from the start, whatever the size of the
    // grid.
    touch_pages(buffer_.get(), buffer_records_ * sizeof(float));
}

read_result grid_reader::read_records(float* records, std::size_t wanted, std::size_t& count) {
    count = 0;
    if (after_end_ != read_result::ok) {
        return after_end_;
    }
    if (promised_ == 0) {
        after_end_ = read_result::ended;
        return after_end_;
    }
    // A read goes on until it has the bytes asked for, the end of the file
    // or an error (a pipe's reads may each return less), so a short one is
    // the last.
    const std::size_t wanted_records =
        promised_ < wanted ? static_cast<std::size_t>(promised_) : wanted;
    promised_ -= wanted_records;
    read_result status;
    if (by_offset_) {
        status = read_reserved(offset_, records, wanted_records, count);
        offset_ += std::uint64_t{count} * RECORD_SIZE;
    } else {
        status = read_whole_records(records, wanted_records, count,
                                    [this](char* data, std::size_t size, bool& failed) {
                                        return in_.read(data, size, failed);
                                    });
    }
    if (status != read_result::ok) {
        after_end_ = status;
    }
    return count == 0 ? after_end_ : read_result::ok;
}

void grid_reader::expect_cells(std::uint64_t count) {
    promised_ = count;
    if (!in_.reads_at_offsets_side_by_side()) {
        return;
    }
    const std::optional<std::uint64_t> size = in_.regular_size();
    const std::optional<std::uint64_t> position = in_.position();
    by_offset_ = size.has_value() && position.has_value();
    if (by_offset_) {
        size_ = *size;
        offset_ = *position;
    }
}

std::size_t grid_reader::reserve(std::size_t wanted, std::uint64_t& offset) {
    assert(by_offset_ && drained());
    if (after_end_ != read_result::ok) {
        return 0;
    }
    const std::size_t asked = promised_ < wanted ? static_cast<std::size_t>(promised_) : wanted;
    // The whole records the file holds after offset_, by its size as last
    // measured; where they seem too few, the size is measured again, as a
    // file still being written may have grown since. The end itself is
    // left to a read to find: a size may say less than a file holds.
    const auto held = [this] { return size_ > offset_ ? (size_ - offset_) / RECORD_SIZE : 0; };
    if (held() < asked) {
        size_ = in_.regular_size().value_or(size_);
    }
    const std::size_t count = held() < asked ? static_cast<std::size_t>(held()) : asked;
    promised_ -= count;
    offset = offset_;
    offset_ += std::uint64_t{count} * RECORD_SIZE;
    return count;
}

read_result grid_reader::read_reserved(std::uint64_t offset, float* records, std::size_t count,
                                       std::size_t& arrived) const {
    return read_whole_records(records, count, arrived,
                              [this, offset](char* data, std::size_t size, bool& failed) {
                                  return in_.read_at(offset, data, size, failed);
                              });
}

read_result grid_reader::available(const float*& records, std::size_t& count) {
    if (next_ == end_) {
        next_ = 0;
        end_ = 0;
        const read_result result = read_records(buffer_.get(), buffer_records_, end_);
        if (result != read_result::ok) {
            count = 0;
            return result;
        }
    }
    records = buffer_.get() + next_;
    count = end_ - next_;
    return read_result::ok;
}

read_result grid_reader::read_into(float* records, std::size_t wanted, std::size_t& count) {
    assert(drained());
    return read_records(records, wanted, count);
}

std::int32_t count_from_float(float value) {
    if (!count_in_range(value)) {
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

read_result read_grid_header(file& in, grid_header& header) {
    float records[HEADER_RECORDS];
    bool failed = false;
    if (in.read(reinterpret_cast<char*>(records), HEADER_BYTES, failed) != HEADER_BYTES) {
        return failed ? read_result::failed : read_result::ended;
    }
    decode_records(records, HEADER_RECORDS);
    header = header_from_records(records);
    return read_result::ok;
}

}  // namespace kovelmar
