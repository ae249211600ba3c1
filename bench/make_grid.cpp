// Writes a synthetic terrain grid in the binary format: rolling hills with a
// given share of nodata cells scattered by a fixed hash, so the same
// arguments always give the same file.
//
//   kovelmar_make_grid COLUMNS ROWS NODATA_PERCENT OUTPUT [XLL YLL CELLSIZE]
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr float NODATA = -9999.0f;

std::uint32_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<std::uint32_t>(x);
}

bool put_float(std::FILE* out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
        static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
    return std::fwrite(bytes, 1, 4, out) == 4;
}

const char USAGE[] =
    "usage: kovelmar_make_grid COLUMNS ROWS NODATA_PERCENT OUTPUT [XLL YLL CELLSIZE]\n";

// Whole numbers and finite floats, written in full: "abc", "12x" or "" would
// otherwise be taken as 0 (or 12) without a word.
bool parse_long(const char* text, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && errno == 0;
}

bool parse_float(const char* text, float& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtof(text, &end);
    return end != text && *end == '\0' && errno == 0 && std::isfinite(value);
}

}  // namespace

int main(int argc, char* argv[]) {
    long columns = 0;
    long rows = 0;
    long nodata_percent = 0;
    float xll = 2500.0f;
    float yll = 7500.0f;
    float cellsize = 25.0f;
    const bool parsed = (argc == 5 || argc == 8) && parse_long(argv[1], columns) &&
                        parse_long(argv[2], rows) && parse_long(argv[3], nodata_percent) &&
                        (argc == 5 || (parse_float(argv[5], xll) && parse_float(argv[6], yll) &&
                                       parse_float(argv[7], cellsize)));
    if (!parsed) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (columns < 1 || rows < 1 || nodata_percent < 0 || nodata_percent > 100) {
        std::fprintf(stderr, "kovelmar_make_grid: bad size or nodata percentage\n%s", USAGE);
        return 2;
    }
    std::FILE* out = std::fopen(argv[4], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "kovelmar_make_grid: cannot create %s: %s\n", argv[4],
                     std::strerror(errno));
        return 1;
    }
    bool ok = true;
    const float header[12] = {static_cast<float>(columns), static_cast<float>(rows), xll, yll,
                              cellsize, NODATA};
    for (float value : header) {
        ok = ok && put_float(out, value);
    }
    std::vector<float> row_values(static_cast<std::size_t>(columns));
    for (long row = 0; row < rows && ok; ++row) {
        for (long column = 0; column < columns; ++column) {
            const std::uint64_t cell = static_cast<std::uint64_t>(row) * columns + column;
            const std::uint32_t hash = mix(cell);
            const double x = column * 0.07;
            const double y = row * 0.05;
            double height = 420.0 + 180.0 * std::sin(x) * std::cos(y) +
                            60.0 * std::sin(0.31 * x + 0.83 * y) + (hash >> 24) / 64.0;
            // Centimetre resolution, as many survey grids have.
            height = std::round(height * 100.0) / 100.0;
            row_values[static_cast<std::size_t>(column)] =
                hash % 100 < static_cast<std::uint32_t>(nodata_percent)
                    ? NODATA
                    : static_cast<float>(height);
        }
        for (float value : row_values) {
            ok = ok && put_float(out, value);
        }
    }
    // The reason of the first write that failed, or else of the close.
    int error = ok ? 0 : errno;
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        std::fprintf(stderr, "kovelmar_make_grid: cannot write %s: %s\n", argv[4],
                     std::strerror(error));
        return 1;
    }
    return 0;
}
