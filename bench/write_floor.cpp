// The write floor of a run: the time that write(2) takes to put a file's
// bytes, already in memory, into a new file, in calls of a fixed size.
// No program that makes its text in memory can write it faster, so a
// run's wall time over this floor says what the rest of the run costs.
//
//   kovelmar_write_floor [-b BYTES] SOURCE OUTPUT
//
// Reads SOURCE whole into memory first (outside the timing), removes
// OUTPUT, then times opening OUTPUT as a new file, the writes of BYTES
// each (557,056 by default: a piece of the converter's text) and the
// close, and prints that time in microseconds on standard output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t PIECE_TEXT_BYTES = 557056;  // 544 KiB

bool read_whole(const char* name, std::vector<char>& bytes) {
    std::FILE* in = std::fopen(name, "rb");
    if (in == nullptr) {
        return false;
    }
    char block[1 << 16];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) {
        bytes.insert(bytes.end(), block, block + n);
    }
    const bool ok = std::ferror(in) == 0;
    std::fclose(in);
    return ok;
}

// Writes every byte of `data` to `descriptor` in calls of at most `call`.
bool write_all(int descriptor, const char* data, std::size_t size, std::size_t call) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size < call ? size : call);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::size_t call = PIECE_TEXT_BYTES;
    int first = 1;
    if (argc == 5 && std::strcmp(argv[1], "-b") == 0) {
        call = std::strtoull(argv[2], nullptr, 10);
        first = 3;
    }
    if (argc - first != 2 || call == 0) {
        std::fprintf(stderr, "usage: kovelmar_write_floor [-b BYTES] SOURCE OUTPUT\n");
        return 2;
    }
    const char* const source = argv[first];
    const char* const output = argv[first + 1];
    std::vector<char> bytes;
    if (!read_whole(source, bytes)) {
        std::fprintf(stderr, "kovelmar_write_floor: cannot read %s\n", source);
        return 1;
    }
    ::unlink(output);
    const auto start = std::chrono::steady_clock::now();
    const int descriptor = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    bool ok = descriptor >= 0 && write_all(descriptor, bytes.data(), bytes.size(), call);
    ok = descriptor >= 0 && ::close(descriptor) == 0 && ok;
    const auto end = std::chrono::steady_clock::now();
    if (!ok) {
        std::fprintf(stderr, "kovelmar_write_floor: cannot write %s: %s\n", output,
                     std::strerror(errno));
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(
                              std::chrono::duration_cast<std::chrono::microseconds>(end - start)
                                  .count()));
    return 0;
}
