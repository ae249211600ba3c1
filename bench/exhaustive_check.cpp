// Runs float bit patterns through one value-column conversion of the
// formatter and compares every result with snprintf. Not part of the test
// suite: a full run over 2^32 patterns takes about a quarter of an hour per
// format on two cores.
//
//   exhaustive_check FORMAT [STRIDE [THREADS]]
//
// FORMAT is a value-column digit as the program takes it ('0'..'9', or '-'
// or any other character for %g); the conversion compared with is the one
// the program's format table holds for it. STRIDE 1 checks every pattern,
// 16 every 16th. Exits 1 on the first differences (printing up to ten), 0
// when there are none.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "grid/number_format.h"
#include "grid/xyz_writer.h"

int main(int argc, char* argv[]) {
    if (argc < 2 || argc > 4 || std::strlen(argv[1]) != 1) {
        std::fprintf(stderr, "usage: exhaustive_check FORMAT(0-9 or -) [STRIDE [THREADS]]\n");
        return 2;
    }
    const kovelmar::line_format line = kovelmar::select_line_format(argv[1][0]);
    // The value conversion: the data-line format after "%g\t%g\t", less its "\n".
    const std::string conversion(line.text + 6, std::strlen(line.text) - 7);
    const kovelmar::value_column column(line);
    const std::uint64_t stride = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const unsigned threads =
        argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10))
                 : std::max(1u, std::thread::hardware_concurrency());
    if (stride == 0 || threads == 0) {
        std::fprintf(stderr, "exhaustive_check: stride and threads must be positive\n");
        return 2;
    }

    std::atomic<std::uint64_t> checked{0};
    std::atomic<std::uint64_t> differences{0};
    std::mutex report;
    const auto work = [&](unsigned index) {
        char ours[kovelmar::MAX_NUMBER_LENGTH + 16];
        char reference[kovelmar::MAX_NUMBER_LENGTH + 16];
        std::uint64_t count = 0;
        for (std::uint64_t bits = index * stride; bits <= 0xffffffffu; bits += stride * threads) {
            float value;
            const std::uint32_t pattern = static_cast<std::uint32_t>(bits);
            std::memcpy(&value, &pattern, sizeof value);
            if (value != value) {
                continue;  // NaN is never written
            }
            *column.write(ours, value) = '\0';
            std::snprintf(reference, sizeof reference, conversion.c_str(), static_cast<double>(value));
            ++count;
            if (std::strcmp(ours, reference) != 0 && differences++ < 10) {
                std::lock_guard<std::mutex> lock(report);
                std::printf("0x%08" PRIx32 ": ours \"%s\", snprintf \"%s\"\n", pattern, ours,
                            reference);
            }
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
    std::printf("format %s, stride %" PRIu64 ": %" PRIu64 " patterns checked, %" PRIu64
                " differences\n",
                conversion.c_str(), stride, checked.load(), differences.load());
    return differences.load() == 0 ? 0 : 1;
}
