// Records what the grid code reports, as the console would show it: one
// dot per row.
#pragma once

#include <cstdint>
#include <string>

#include "grid/progress.h"

namespace kovelmar_test {

class recorded_progress final : public kovelmar::progress_observer {
public:
    void rows_done(std::int64_t rows) override {
        if (rows < 1) {
            text += "<rows_done without rows>";
        }
        text.append(static_cast<std::size_t>(rows < 1 ? 0 : rows), '.');
    }
    std::string text;
};

}  // namespace kovelmar_test
