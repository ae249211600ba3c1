// The two files of a run: their names and their open files, each closed
// on every path (finish closes them and reports a failed close of the
// output).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <memory_resource>
#include <new>
#include <string>

#include "system/file.h"

namespace kovelmar {

// The room of the two names, allocated once, before anything else a run
// allocates, and kept until the run ends: the names are made and typed in
// it, so nothing later allocates for them. At a limit where these few
// hundred bytes cannot be had, neither may the few that an exception
// takes, and a throw would end the process with an abort: so the room is
// asked of malloc, which says by its result that it has none (operator
// new, its nothrow form included, throws inside).
class name_memory {
public:
    explicit name_memory(std::size_t bytes) noexcept
        : block_(static_cast<char*>(std::malloc(bytes))),
          resource_(block_ != nullptr ? block_.get() : nullptr, block_ != nullptr ? bytes : 0,
                    std::pmr::null_memory_resource()) {}

    // Whether the room was had.
    bool had() const { return block_ != nullptr; }
    // What the names take their memory from: the room, and nothing beyond
    // it (null_memory_resource throws std::bad_alloc).
    std::pmr::memory_resource* resource() { return &resource_; }

private:
    struct free_block {
        void operator()(char* block) const { std::free(block); }
    };
    std::unique_ptr<char, free_block> block_;
    std::pmr::monotonic_buffer_resource resource_;
};

struct run_files {
    // Names of up to `input_bytes` and `output_bytes` bytes take no memory
    // beyond the room made here; names_had() says whether it was had.
    run_files(std::size_t input_bytes, std::size_t output_bytes) noexcept
        : room_(input_bytes + output_bytes + 2),
          input_name(room_.resource()),
          output_name(room_.resource()) {
        if (!room_.had()) {
            return;
        }
        try {
            // A string of capacity n takes n + 1 bytes: the room holds both.
            input_name.reserve(input_bytes);
            output_name.reserve(output_bytes);
            names_had_ = true;
        } catch (const std::bad_alloc&) {
            // The string asked for more than its capacity: the room is had,
            // so an exception can be had too.
        }
    }
    run_files(const run_files&) = delete;
    run_files& operator=(const run_files&) = delete;

    bool names_had() const { return names_had_; }

private:
    name_memory room_;
    bool names_had_ = false;

public:
    std::pmr::string input_name;
    std::pmr::string output_name;
    file input;
    file output;
};

}  // namespace kovelmar
