// Helpers shared by the test suites: grid fixtures built from floats or bit
// patterns, scratch directories and whole-file reads and writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <initializer_list>
#include <string>
#include <vector>

#include "bit_patterns.h"

namespace kovelmar_test {

// The bytes of a grid file: the six named header records, six reserved
// records of zero, then the cells, all little-endian float32.
std::string grid_bytes(std::initializer_list<float> header, const std::vector<float>& cells);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// A fresh directory below the system's temporary directory, removed with
// everything in it when the object goes.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace kovelmar_test
