#include "system/file.h"

#include "system/interruption.h"

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace kovelmar {
namespace {

// No call asks the system for more than a gibibyte at a time.
constexpr std::size_t MOST_A_CALL = std::size_t{1} << 30;

std::size_t at_most_a_call(std::size_t size) { return size < MOST_A_CALL ? size : MOST_A_CALL; }

#if defined(_WIN32)

// The runtime's own reads and writes on a binary descriptor are exact:
// nothing is translated or read ahead.
long read_some(int descriptor, char* data, std::size_t size) {
    return _read(descriptor, data, static_cast<unsigned>(at_most_a_call(size)));
}

// The runtime has no gathering write: the first span left, or what is
// left of it.
long write_some(int descriptor, const byte_span* spans, std::size_t count, std::size_t skip) {
    for (std::size_t k = 0; k < count; ++k) {
        if (skip < spans[k].size) {
            return _write(descriptor, spans[k].data + skip,
                          static_cast<unsigned>(at_most_a_call(spans[k].size - skip)));
        }
        skip -= spans[k].size;
    }
    return 0;
}

// A read at `offset` of the file's own handle, which the system serialises
// with the other reads of that handle, each at the offset it gives; it
// leaves the handle's position after what it read. The end of the file
// reads as 0 bytes, a failure as -1.
long read_some_at(int descriptor, std::uint64_t offset, char* data, std::size_t size) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD count = 0;
    if (!ReadFile(handle, data, static_cast<DWORD>(at_most_a_call(size)), &count, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) {
            return 0;
        }
        errno = EIO;
        return -1;
    }
    return static_cast<long>(count);
}

#else

long read_some(int descriptor, char* data, std::size_t size) {
    return static_cast<long>(::read(descriptor, data, at_most_a_call(size)));
}

// The spans from `skip` bytes into them on, as many as one call takes.
long write_some(int descriptor, const byte_span* spans, std::size_t count, std::size_t skip) {
    iovec vectors[SPANS_A_CALL];
    std::size_t vector_count = 0;
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < count && vector_count < SPANS_A_CALL && bytes < MOST_A_CALL; ++k) {
        if (skip >= spans[k].size) {
            skip -= spans[k].size;
            continue;
        }
        const std::size_t size = std::min(spans[k].size - skip, MOST_A_CALL - bytes);
        vectors[vector_count++] = {const_cast<char*>(spans[k].data + skip), size};
        bytes += size;
        skip = 0;
    }
    if (vector_count == 1) {
        return static_cast<long>(::write(descriptor, vectors[0].iov_base, vectors[0].iov_len));
    }
    return static_cast<long>(::writev(descriptor, vectors, static_cast<int>(vector_count)));
}

long read_some_at(int descriptor, std::uint64_t offset, char* data, std::size_t size) {
    return static_cast<long>(
        ::pread(descriptor, data, at_most_a_call(size), static_cast<off_t>(offset)));
}

#endif

// Reads with `read_some(done, data, rest)` until `size` bytes are in, the
// file ends or a read fails. A read that a signal without SA_RESTART
// interrupts (EINTR) has read nothing: it is asked for again, unless the
// signal asked the run to stop.
template <typename ReadSome>
std::size_t read_all(char* data, std::size_t size, bool& failed, ReadSome read_some) {
    std::size_t done = 0;
    failed = false;
    while (done < size) {
        errno = 0;
        const long count = read_some(done, data + done, size - done);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
            continue;
        }
        if (count == 0) {
            break;  // the end of the file
        }
        if (errno != EINTR) {
            failed = true;
            break;
        }
        // Asked to stop while waiting for a pipe: what has come is all.
        if (interruption_requested()) {
            break;
        }
    }
    return done;
}

}  // namespace

std::size_t file::read(char* data, std::size_t size, bool& failed) {
    const int descriptor = descriptor_;
    return read_all(data, size, failed, [descriptor](std::size_t, char* to, std::size_t rest) {
        return read_some(descriptor, to, rest);
    });
}

std::size_t file::read_at(std::uint64_t offset, char* data, std::size_t size,
                          bool& failed) const {
    const int descriptor = descriptor_;
    return read_all(data, size, failed,
                    [descriptor, offset](std::size_t done, char* to, std::size_t rest) {
                        return read_some_at(descriptor, offset + done, to, rest);
                    });
}

write_outcome file::write(const byte_span* spans, std::size_t count) {
    std::size_t size = 0;
    for (std::size_t k = 0; k < count; ++k) {
        size += spans[k].size;
    }
    std::size_t done = 0;
    int empty_writes = 0;
    while (done < size) {
        errno = 0;
        const long written = write_some(descriptor_, spans, count, done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return {done, errno != 0 ? errno : EIO};
        }
        if (written == 0) {
            if (++empty_writes == WRITE_TRIES) {
                return {done, WROTE_NOTHING};
            }
            continue;
        }
        empty_writes = 0;
        done += static_cast<std::size_t>(written);
    }
    return {done, 0};
}

#if defined(_WIN32)

std::optional<std::uint64_t> file::regular_size() const {
    struct _stat64 st;
    if (_fstat64(descriptor_, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG || st.st_size < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> file::position() const {
    if (!regular_size()) {
        return std::nullopt;
    }
    const __int64 position = _lseeki64(descriptor_, 0, SEEK_CUR);
    if (position < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(position);
}

bool file::reads_at_offsets_side_by_side() const { return false; }

bool file::cut_back(std::uint64_t bytes) {
    if (!regular_size()) {
        return false;
    }
    const __int64 position = _lseeki64(descriptor_, 0, SEEK_CUR);
    if (position < 0 || static_cast<std::uint64_t>(position) < bytes) {
        return false;
    }
    return _chsize_s(descriptor_, position - static_cast<__int64>(bytes)) == 0;
}

bool file::close() {
    const int descriptor = release();
    return descriptor < 0 || _close(descriptor) == 0;
}

#else

std::optional<std::uint64_t> file::regular_size() const {
    struct stat st;
    if (::fstat(descriptor_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> file::position() const {
    if (!regular_size()) {
        return std::nullopt;
    }
    const off_t position = ::lseek(descriptor_, 0, SEEK_CUR);
    if (position < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(position);
}

bool file::reads_at_offsets_side_by_side() const { return regular_size().has_value(); }

bool file::cut_back(std::uint64_t bytes) {
    if (!regular_size()) {
        return false;
    }
    const off_t position = ::lseek(descriptor_, 0, SEEK_CUR);
    if (position < 0 || static_cast<std::uint64_t>(position) < bytes) {
        return false;
    }
    return ::ftruncate(descriptor_, position - static_cast<off_t>(bytes)) == 0;
}

bool file::close() {
    const int descriptor = release();
    return descriptor < 0 || ::close(descriptor) == 0;
}

#endif

}  // namespace kovelmar
