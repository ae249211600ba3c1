// The two files of a run: their names and their open files, each closed
// on every path (finish closes them and reports a failed close).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "system/file.h"

namespace kovelmar {

struct run_files {
    std::string input_name;
    std::string output_name;
    file input;
    file output;

    // Gives the names the capacity of `input_bytes` and `output_bytes`, so
    // that no name given or typed later allocates; false, without a throw,
    // when the memory cannot be had. The first thing a run allocates: at a
    // limit where these few hundred bytes cannot be had, neither may the
    // few that an exception takes, and a throw would end the process with
    // an abort. So the memory is first asked of malloc, which says by its
    // result that it has none (operator new, its nothrow form included,
    // throws inside); once malloc had it, an exception can be had too.
    bool reserve_names(std::size_t input_bytes, std::size_t output_bytes) noexcept {
        void* const room = std::malloc(input_bytes + output_bytes + 2);
        if (room == nullptr) {
            return false;
        }
        std::free(room);
        try {
            input_name.reserve(input_bytes);
            output_name.reserve(output_bytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
};

}  // namespace kovelmar
