// The two files of a run: their names and their streams, each stream
// closed on every path.
#pragma once

#include <cstdio>
#include <string>

namespace kovelmar {

// Owns a C stream; closes it on every path. close() reports whether the
// stream was flushed and closed without error. No stream is given a buffer
// here: the grid reader switches the input's off and reads into its own,
// and the x-y-z writer switches the output's off and hands it the text of
// a piece at a time.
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
};

}  // namespace kovelmar
