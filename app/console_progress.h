// The grid code's progress as the console shows it: one dot per grid row.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "grid/progress.h"

namespace kovelmar {

// A person cannot see more than a few changes a second, so the console is
// flushed at most every tenth of a second (and at the end of the run):
// rows that cost nothing, such as those of a grid without columns, do not
// each cost a flush.
class console_progress final : public progress_observer {
public:
    explicit console_progress(std::FILE* out) : out_(out) {}

    // The dots are counted and written at most every FLUSH_INTERVAL, each
    // time with a flush: a flush a row would cost a system call a row.
    void rows_done(std::int64_t rows) override;

    // Whether the person (or the system) asked the run to stop.
    bool stop_requested() override;

    // The rows done so far.
    std::int64_t rows() const { return rows_; }

    // Writes the dots not written yet and hands them to the console; before
    // anything else is printed after the rows.
    void flush();

private:
    static constexpr std::chrono::milliseconds FLUSH_INTERVAL{100};
    std::FILE* out_;
    std::int64_t pending_ = 0;
    std::int64_t rows_ = 0;
    std::chrono::steady_clock::time_point last_flush_{};
};

}  // namespace kovelmar
