// Runs float bit patterns through one of the program's conversions and
// compares every result with snprintf. Not part of the test suite: all
// 2^32 patterns take a quarter of an hour or more per conversion on two
// cores, so a run can be split into ranges of patterns.
//
//   exhaustive_check value FORMAT [FIRST LAST [THREADS]]
//   exhaustive_check fixed [FIRST LAST [THREADS]]
//   exhaustive_check coordinate CELLSIZE [FIRST LAST [THREADS]]
//
// value: each pattern is a cell value, converted by the value column that
// the program's format table holds for FORMAT ('0'..'9', or '-' for %g).
// fixed: the same for the nine fixed-point formats '0' to '8' at once. A
// float of 2^23 or more is a whole number, so %.Pf of it is its %.0f, a
// point and P zeros: there one snprintf serves all nine (such values,
// with up to 39 digits, are where snprintf is slowest).
// coordinate: each finite pattern is a grid's lower-left corner; the x and
// the y of a cell are built from it exactly as the cell conversion builds
// them, with the cell size CELLSIZE and a cell number taken from the
// pattern (1 to 4096), and converted with %g.
// FIRST and LAST (decimal or 0x hex, inclusive) bound the patterns; the
// default is all of them. Prints one result line and exits 1 when there is
// any difference (printing up to ten), 0 when there is none.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "grid/cell_centre.h"
#include "grid/cell_conversion.h"
#include "grid/number_format.h"
#include "grid/xyz_writer.h"

namespace {

float float_from_bits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Checks one pattern; returns the number of conversions compared and
// reports the first differences.
using difference_report = std::function<void(const char* conversion, const char* ours,
                                             const char* reference)>;
using check_function =
    std::function<std::uint64_t(std::uint32_t pattern, const difference_report&)>;

// The conversion a value column does, as printf writes it: the data-line
// format after "%g\t%g\t", less its "\n".
std::string value_conversion(const kovelmar::line_format& line) {
    const kovelmar::printf_format text = kovelmar::printf_format_of(line);
    return std::string(text.text + 6, std::strlen(text.text) - 7);
}

int usage() {
    std::fprintf(stderr,
                 "usage: exhaustive_check value FORMAT(0-9 or -) [FIRST LAST [THREADS]]\n"
                 "       exhaustive_check fixed [FIRST LAST [THREADS]]\n"
                 "       exhaustive_check coordinate CELLSIZE [FIRST LAST [THREADS]]\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        return usage();
    }
    const std::string mode = argv[1];
    // The range and thread count follow the mode's own argument, if any.
    const int at = mode == "fixed" ? 2 : 3;
    if (argc != at && argc != at + 2 && argc != at + 3) {
        return usage();
    }
    const std::uint64_t first = argc > at ? std::strtoull(argv[at], nullptr, 0) : 0;
    const std::uint64_t last = argc > at ? std::strtoull(argv[at + 1], nullptr, 0) : 0xffffffffu;
    const unsigned threads = argc > at + 2
                                 ? static_cast<unsigned>(std::strtoul(argv[at + 2], nullptr, 10))
                                 : std::max(1u, std::thread::hardware_concurrency());
    if (first > last || last > 0xffffffffu || threads == 0) {
        std::fprintf(stderr, "exhaustive_check: bad range or thread count\n");
        return 2;
    }

    std::string what;
    check_function check;
    if (mode == "value" && std::strlen(argv[2]) == 1) {
        const kovelmar::line_format line = kovelmar::select_line_format(argv[2][0]);
        const std::string conversion = value_conversion(line);
        const kovelmar::value_column column(line);
        what = "value " + conversion;
        check = [conversion, column](std::uint32_t pattern, const difference_report& differ) {
            const float value = float_from_bits(pattern);
            if (value != value) {
                return std::uint64_t{0};  // NaN is never written
            }
            char ours[kovelmar::MAX_NUMBER_LENGTH + 16];
            char reference[kovelmar::MAX_NUMBER_LENGTH + 16];
            *column.write(ours, value) = '\0';
            std::snprintf(reference, sizeof reference, conversion.c_str(),
                          static_cast<double>(value));
            if (std::strcmp(ours, reference) != 0) {
                differ(conversion.c_str(), ours, reference);
            }
            return std::uint64_t{1};
        };
    } else if (mode == "fixed") {
        struct fixed_format {
            std::string conversion;
            kovelmar::line_format line;
            kovelmar::value_column column;
        };
        std::vector<fixed_format> formats;
        for (char digit = '0'; digit <= '8'; ++digit) {
            const kovelmar::line_format line = kovelmar::select_line_format(digit);
            formats.push_back({value_conversion(line), line, kovelmar::value_column(line)});
        }
        what = "value %6.0f to %10.8f (nine formats)";
        check = [formats](std::uint32_t pattern, const difference_report& differ) {
            const float value = float_from_bits(pattern);
            if (value != value) {
                return std::uint64_t{0};
            }
            // Whole numbers: finite, with a biased exponent of 150 (2^23) or more.
            const std::uint32_t biased = (pattern >> 23) & 0xffu;
            const bool whole = biased >= 150 && biased < 255;
            char whole_text[kovelmar::MAX_NUMBER_LENGTH];
            if (whole) {
                std::snprintf(whole_text, sizeof whole_text, "%.0f", static_cast<double>(value));
            }
            for (const fixed_format& format : formats) {
                char ours[kovelmar::MAX_NUMBER_LENGTH + 16];
                char reference[kovelmar::MAX_NUMBER_LENGTH + 16];
                *format.column.write(ours, value) = '\0';
                if (whole) {
                    std::string text = whole_text;
                    if (format.line.precision > 0) {
                        text += '.';
                        text.append(static_cast<std::size_t>(format.line.precision), '0');
                    }
                    if (text.size() < static_cast<std::size_t>(format.line.width)) {
                        text.insert(0, static_cast<std::size_t>(format.line.width) - text.size(),
                                    ' ');
                    }
                    std::snprintf(reference, sizeof reference, "%s", text.c_str());
                } else {
                    std::snprintf(reference, sizeof reference, format.conversion.c_str(),
                                  static_cast<double>(value));
                }
                if (std::strcmp(ours, reference) != 0) {
                    differ(format.conversion.c_str(), ours, reference);
                }
            }
            return std::uint64_t{9};
        };
    } else if (mode == "coordinate") {
        const float cs = std::strtof(argv[2], nullptr);
        what = std::string("coordinate %g, cell size ") + argv[2];
        check = [cs](std::uint32_t pattern, const difference_report& differ) {
            const float corner = float_from_bits(pattern);
            if (corner != corner || corner - corner != 0) {
                return std::uint64_t{0};  // a corner that is not finite
            }
            // Cell numbers from the pattern, so neighbouring corners meet
            // different ones; the row count makes row_count - row the same.
            const std::int32_t cell = static_cast<std::int32_t>((pattern * 2654435761u) >> 20) + 1;
            const double coordinates[] = {kovelmar::cell_centre_x(cell, cs, corner),
                                          kovelmar::cell_centre_y(1, cell + 1, cs, corner)};
            for (double coordinate : coordinates) {
                char ours[kovelmar::MAX_NUMBER_LENGTH + 16];
                char reference[kovelmar::MAX_NUMBER_LENGTH + 16];
                *kovelmar::format_coordinate(ours, coordinate) = '\0';
                std::snprintf(reference, sizeof reference, "%g", coordinate);
                if (std::strcmp(ours, reference) != 0) {
                    differ("%g", ours, reference);
                }
            }
            return std::uint64_t{2};
        };
    } else {
        return usage();
    }

    const auto started = std::chrono::steady_clock::now();
    std::atomic<std::uint64_t> checked{0};
    std::atomic<std::uint64_t> differences{0};
    std::mutex report;
    const auto work = [&](unsigned index) {
        std::uint64_t count = 0;
        for (std::uint64_t bits = first + index; bits <= last; bits += threads) {
            const std::uint32_t pattern = static_cast<std::uint32_t>(bits);
            count += check(pattern, [&](const char* conversion, const char* ours,
                                        const char* reference) {
                if (differences++ < 10) {
                    std::lock_guard<std::mutex> lock(report);
                    std::printf("0x%08" PRIx32 " %s: ours \"%s\", snprintf \"%s\"\n", pattern,
                                conversion, ours, reference);
                }
            });
        }
        checked += count;
    };
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) {
        pool.emplace_back(work, i);
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s, patterns 0x%08" PRIx64 "-0x%08" PRIx64 ": %" PRIu64
                " conversions checked, %" PRIu64 " differences, %.0f s\n",
                what.c_str(), first, last, checked.load(), differences.load(), seconds);
    return differences.load() == 0 ? 0 : 1;
}
