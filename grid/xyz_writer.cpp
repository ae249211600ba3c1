#include "grid/xyz_writer.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "grid/number_format.h"

namespace kovelmar {
namespace {

// Data-line templates, stored with doubled percent signs and indexed by the
// decimal-places character. Row '9' is general format with nine significant
// digits, not fixed-point.
constexpr const char* LINE_TEMPLATES[] = {
    "%%g\t%%g\t%%6.0f\n",  "%%g\t%%g\t%%6.1f\n", "%%g\t%%g\t%%6.2f\n",
    "%%g\t%%g\t%%6.3f\n",  "%%g\t%%g\t%%6.4f\n", "%%g\t%%g\t%%7.5f\n",
    "%%g\t%%g\t%%8.6f\n",  "%%g\t%%g\t%%9.7f\n", "%%g\t%%g\t%%10.8f\n",
    "%%g\t%%g\t%%10.9g\n",
};
constexpr const char* GENERAL_TEMPLATE = "%%g\t%%g\t%%g\n";

// Turns each "%%" into "%", as one pass of printf with no arguments would.
void expand_template(const char* source, char (&target)[LINE_FORMAT_SIZE]) {
    assert(std::strlen(source) < LINE_FORMAT_SIZE);
    std::size_t out = 0;
    for (const char* p = source; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            ++p;
        }
        target[out++] = *p;
    }
    target[out] = '\0';
}

}  // namespace

line_format select_line_format(char digit) {
    const char* source = (digit >= '0' && digit <= '9') ? LINE_TEMPLATES[digit - '0']
                                                        : GENERAL_TEMPLATE;
    line_format format;
    expand_template(source, format.text);
    return format;
}

bool write_header_block(std::FILE* out, const grid_header& header) {
    // The same exact conversions as the data lines, so the header reads the
    // same on every platform. Counts are the floats rounded ("%.0f"), not
    // the truncated counts the conversion uses.
    const float_converter rounded = fixed_float_converter(0);
    const float_converter general = general_float_converter(6);
    const struct {
        const char* key;  // padded to 13 characters
        float value;
        float_converter convert;
    } lines[] = {
        {"ncols        ", header.ncols, rounded},   {"nrows        ", header.nrows, rounded},
        {"xllcorner    ", header.xll, general},     {"yllcorner    ", header.yll, general},
        {"cellsize     ", header.cs, general},      {"nodata_value ", header.nodata, general},
    };
    for (const auto& line : lines) {
        char text[16 + MAX_NUMBER_LENGTH];
        std::memcpy(text, line.key, 13);
        char* end = line.convert(text + 13, line.value);
        *end++ = '\n';
        const std::size_t length = static_cast<std::size_t>(end - text);
        if (std::fwrite(text, 1, length, out) != length) {
            return false;
        }
    }
    return !std::ferror(out);
}

namespace {

// A coordinate in %g, remembered with the bits of the double it came from.
struct coordinate_text {
    std::uint64_t bits;
    std::uint8_t length;  // 0: empty slot
    char text[23];        // %g of a double is at most 13 characters
};

constexpr std::size_t COORDINATE_COPY = 16;  // fixed-size copy, >= any length
constexpr std::size_t OUTPUT_BUFFER_SIZE = std::size_t{1} << 18;
// One line at most: two coordinates, the value, two tabs and a line feed.
constexpr std::size_t MAX_LINE_LENGTH = 2 * COORDINATE_COPY + MAX_NUMBER_LENGTH + 3;
// x of this many columns is kept; wider grids reuse the slots cyclically.
constexpr std::size_t X_CACHE_SLOTS = std::size_t{1} << 16;

[[maybe_unused]] char* put_coordinate(char* out, coordinate_text& slot, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (slot.length == 0 || slot.bits != bits) {
        char text[MAX_NUMBER_LENGTH];
        const std::size_t length = static_cast<std::size_t>(format_general(text, value, 6) - text);
        assert(length <= sizeof slot.text);
        std::memcpy(slot.text, text, sizeof slot.text);
        slot.bits = bits;
        slot.length = static_cast<std::uint8_t>(length);
    }
    std::memcpy(out, slot.text, COORDINATE_COPY);
    return out + slot.length;
}

struct free_deleter {
    void operator()(void* memory) const { std::free(memory); }
};

}  // namespace

// Reads the value conversion of "%g\t%g\t%[W][.P](f|g)\n".
value_column::value_column(const line_format& format) : width_(0) {
    static const char prefix[] = "%g\t%g\t%";
    const char* p = format.text;
    assert(std::strncmp(p, prefix, sizeof prefix - 1) == 0);
    p += sizeof prefix - 1;
    for (; *p >= '0' && *p <= '9'; ++p) {
        width_ = width_ * 10 + (*p - '0');
    }
    int precision = 6;
    if (*p == '.') {
        precision = 0;
        for (++p; *p >= '0' && *p <= '9'; ++p) {
            precision = precision * 10 + (*p - '0');
        }
    }
    assert((*p == 'f' || *p == 'g') && std::strcmp(p + 1, "\n") == 0);
    convert_ = *p == 'f' ? fixed_float_converter(precision) : general_float_converter(precision);
}

char* value_column::write(char* out, float value) const {
    char* const end = convert_(out, value);
    if (width_ == 0) {
        return end;
    }
    const std::ptrdiff_t padding = width_ - (end - out);
    if (padding <= 0) {
        return end;
    }
    std::memmove(out + padding, out, static_cast<std::size_t>(end - out));
    std::memset(out, ' ', static_cast<std::size_t>(padding));
    return end + padding;
}

struct xyz_writer::state {
    std::FILE* out;
    line_format format;
    value_column value;
    std::unique_ptr<char[]> buffer{new char[OUTPUT_BUFFER_SIZE]};
    std::size_t used = 0;
    bool failed = false;
    coordinate_text y{};
    // Zero-filled on demand by the system, so only the slots of columns in
    // use take memory. Should it not be had, one slot serves every column.
    std::unique_ptr<coordinate_text[], free_deleter> x_cache{
        static_cast<coordinate_text*>(std::calloc(X_CACHE_SLOTS, sizeof(coordinate_text)))};
    coordinate_text x_spare{};
    coordinate_text* x_slots = x_cache ? x_cache.get() : &x_spare;
    std::uint32_t x_slot_mask = x_cache ? static_cast<std::uint32_t>(X_CACHE_SLOTS - 1) : 0;

    state(std::FILE* stream, const line_format& line)
        : out(stream), format(line), value(line) {}

    void write_buffer() {
        if (used != 0 && std::fwrite(buffer.get(), 1, used, out) != used) {
            failed = true;
        }
        used = 0;
    }
};

xyz_writer::xyz_writer(std::FILE* out, const line_format& format)
    : state_(std::make_unique<state>(out, format)) {}

xyz_writer::~xyz_writer() { flush(); }

#ifdef KOVELMAR_PRINTF_FORMATTER

// The reference build: every line through the C library's printf.
bool xyz_writer::write_data_line(std::int32_t, double x, double y, float value) {
    if (std::fprintf(state_->out, state_->format.text, x, y, static_cast<double>(value)) < 0) {
        state_->failed = true;
    }
    return !state_->failed;
}

#else

bool xyz_writer::write_data_line(std::int32_t column, double x, double y, float value) {
    state& s = *state_;
    if (s.used > OUTPUT_BUFFER_SIZE - MAX_LINE_LENGTH) {
        s.write_buffer();
    }
    coordinate_text& x_slot = s.x_slots[static_cast<std::uint32_t>(column) & s.x_slot_mask];
    char* p = s.buffer.get() + s.used;
    p = put_coordinate(p, x_slot, x);
    *p++ = '\t';
    p = put_coordinate(p, s.y, y);
    *p++ = '\t';
    p = s.value.write(p, value);
    *p++ = '\n';
    s.used = static_cast<std::size_t>(p - s.buffer.get());
    return !s.failed;
}

#endif

bool xyz_writer::flush() {
    state_->write_buffer();
    return !state_->failed && !std::ferror(state_->out);
}

}  // namespace kovelmar
