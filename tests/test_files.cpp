/*
 * Builds grid files in memory, moves whole files to and from disk, and ties a temporary directory
 * to an object's life. Both file functions open in binary mode, so no line ends are translated. A
 * wrong header size or a failed open or write throws, so a test stops at a broken fixture.
 */
#include "test_files.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kovelmar_test {

namespace {
void append_float(std::string& bytes, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The shift takes the low byte first whatever the host's byte order: 1.0f, bits 0x3f800000,
    // becomes 00 00 80 3f.
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<char>((bits >> shift) & 0xffu));
    }
}
}  // namespace

std::string grid_bytes(std::initializer_list<float> header, const std::vector<float>& cells) {
    if (header.size() != 6) {
        throw std::invalid_argument("a grid header has six named records");
    }
    std::string bytes;
    for (float value : header) {
        append_float(bytes, value);
    }
    for (int reserved = 0; reserved < 6; ++reserved) {
        append_float(bytes, 0.0f);
    }
    for (float value : cells) {
        append_float(bytes, value);
    }
    return bytes;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings a late write error to light; the destructor's close would swallow it.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

scratch_dir::scratch_dir() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (;;) {
        path_ = std::filesystem::temp_directory_path() /
                ("kovelmar-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        // False means the directory exists already, so the loop tries the next counter value.
        if (std::filesystem::create_directory(path_)) {
            return;
        }
    }
}

scratch_dir::~scratch_dir() {
    // With an error code, a failed removal doesn't throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace kovelmar_test
