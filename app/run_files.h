// The two files of a run: their names and their streams, each stream
// closed on every path.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace kovelmar {

// Owns a C stream; closes it on every path. close() reports whether the
// stream was flushed and closed without error. No stream is given a buffer
// here: the grid reader switches the input's off and reads into its own,
// and run control switches the output's off once it is open, since the
// x-y-z writer hands it the text of a piece at a time.
class stream {
public:
    stream() = default;
    stream(const stream&) = delete;
    stream& operator=(const stream&) = delete;
    ~stream() { close(); }

    void reset(std::FILE* file) {
        close();
        file_ = file;
    }
    std::FILE* get() const { return file_; }
    bool close() {
        if (file_ == nullptr) {
            return true;
        }
        const bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        return ok;
    }

private:
    std::FILE* file_ = nullptr;
};

struct run_files {
    std::string input_name;
    std::string output_name;
    stream input;
    stream output;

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
