// Files of the code under test (system/file.h) on scratch paths, opened as
// the program opens its input and its output.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "system/files.h"
#include "test_files.h"

namespace kovelmar_test {

// Opens `path` for reading as the program opens its input, failing the
// calling test loudly through an exception when that is not possible.
inline kovelmar::file open_for_reading(const std::filesystem::path& path) {
    int error = 0;
    kovelmar::file opened = kovelmar::open_input_file(path.string().c_str(), error);
    if (!opened.is_open()) {
        throw std::runtime_error("cannot open " + path.string());
    }
    return opened;
}

// Opens (and empties) `path` for writing as the program opens its output.
inline kovelmar::file open_for_writing(const std::filesystem::path& path) {
    kovelmar::opened_output opened = kovelmar::open_output_file(path.string().c_str(), kovelmar::file());
    if (opened.result != kovelmar::output_opening::opened) {
        throw std::runtime_error("cannot open " + path.string() + " for writing");
    }
    return std::move(opened.out);
}

// Collects what the code under test writes to a file: a scratch file,
// read back whole by text().
class captured_output {
public:
    captured_output() : file_(open_for_writing(dir_ / "captured")) {}
    kovelmar::file& get() { return file_; }
    std::string text() const { return read_file(dir_ / "captured"); }

private:
    scratch_dir dir_;
    kovelmar::file file_;
};

}  // namespace kovelmar_test
