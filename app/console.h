// The console a run talks to: where its messages go and its answers come
// from, over the system's console calls.
#pragma once

#include <cstdio>
#include <memory_resource>
#include <string>

#include "system/console_io.h"

namespace kovelmar {

// The console of a run: where its messages go and its answers come from.
struct console {
    std::FILE* out;
    answer_reader answers;

    void print(const char* text) const { std::fputs(text, out); }
    void print_name(const std::pmr::string& name) const { kovelmar::print_name(out, name.c_str()); }
    void print_name(const char* name) const { kovelmar::print_name(out, name); }

    // Reads one answer into `answer` (see answer_reader), in place: with a
    // capacity of ANSWER_BYTES it allocates nothing on Linux. At most one
    // character more than a name may have is kept, so a longer answer is
    // still refused, never cut.
    void read_line(std::pmr::string& answer) {
        std::fflush(out);  // the prompt must be visible before the answer
        answers.read(answer, MAX_NAME_LENGTH + 1);
    }
};

}  // namespace kovelmar
