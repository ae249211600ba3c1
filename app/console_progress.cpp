/*
 * Adds finished rows to a running total and to a count of dots still owed, which flush writes in
 * blocks once the interval has passed or when the caller asks.
 */
#include "app/console_progress.h"

#include "system/interruption.h"

namespace kovelmar {

void console_progress::rows_done(std::int64_t rows) {
    rows_ += rows;
    pending_ += rows;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_flush_ >= FLUSH_INTERVAL) {
        flush();
        last_flush_ = now;
    }
}

bool console_progress::stop_requested() { return interruption_requested(); }

void console_progress::flush() {
    static const char DOTS[] = "................................................................";
    constexpr std::int64_t DOTS_PER_WRITE = sizeof DOTS - 1;
    for (; pending_ > 0; pending_ -= DOTS_PER_WRITE) {
        const std::int64_t dots = pending_ < DOTS_PER_WRITE ? pending_ : DOTS_PER_WRITE;
        std::fwrite(DOTS, 1, static_cast<std::size_t>(dots), out_);
    }
    // A last block that is not full leaves pending_ negative; without this reset the next rows
    // would lose dots.
    pending_ = 0;
    std::fflush(out_);
}

}  // namespace kovelmar
