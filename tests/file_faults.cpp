// Faults of the file system, preloaded into the program under test
// (LD_PRELOAD) by the end-to-end tests, each asked for by a variable of
// the environment; without them every call is the system's own.
//
//   KOVELMAR_FAULT_WRITE_NOTHING=path  every write to that file takes no byte
//   KOVELMAR_FAULT_READ_ERROR=path     every read and pread of that file fails (EIO)
//   KOVELMAR_FAULT_READ_ERROR_FROM=offset:path
//       reads and preads of that file fail (EIO) from that byte on: one that
//       reaches it gives the bytes before it, the next fails
//   KOVELMAR_FAULT_IDLE_MACHINE=1
//       /proc/loadavg cannot be opened: the program counts no other running
//       task, and starts a worker for every CPU it may use but its own
//   KOVELMAR_FAULT_STAT_GATE=name:notify:gate
//       after the first stat of `name` (as spelled), the program waits at a
//       gate of two pipes it inherited, given by their descriptors: it
//       writes a byte to `notify` (so the test knows that the stat is done),
//       then reads `gate` until a byte or its end comes (so the test
//       decides when it goes on; a test that has gone lets it go on too).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename Function>
Function* real(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

using stat_call = int(const char*, struct stat*);

// Whether `descriptor` is open on the file `path` names.
bool is_open_on(const char* path, int descriptor) {
    struct stat named;
    struct stat open;
    static stat_call* const system_stat = real<stat_call>("stat");
    return system_stat(path, &named) == 0 && fstat(descriptor, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Whether `descriptor` is open on the file the variable `variable` names.
bool names_descriptor(const char* variable, int descriptor) {
    const char* path = std::getenv(variable);
    return path != nullptr && *path != '\0' && is_open_on(path, descriptor);
}

// Whether a read of `size` bytes at `offset` of `descriptor` may go ahead:
// false when KOVELMAR_FAULT_READ_ERROR_FROM names its file and the read
// starts at the failing byte or after it; a read that would reach that
// byte is shortened to end before it.
bool fits_before_failure(int descriptor, off_t offset, size_t& size) {
    const char* setting = std::getenv("KOVELMAR_FAULT_READ_ERROR_FROM");
    if (setting == nullptr || offset < 0) {
        return true;
    }
    // The calls made here leave errno as the program's own call would.
    struct restore_errno {
        int value;
        ~restore_errno() { errno = value; }
    } restore{errno};
    char* path = nullptr;
    const long long from = std::strtoll(setting, &path, 10);
    if (*path != ':' || !is_open_on(path + 1, descriptor)) {
        return true;
    }
    if (offset >= from) {
        return false;
    }
    if (static_cast<unsigned long long>(from - offset) < size) {
        size = static_cast<size_t>(from - offset);
    }
    return true;
}

// The system's count of running tasks, hidden when the machine is to look
// idle.
bool hidden(const char* path) {
    const char* idle = std::getenv("KOVELMAR_FAULT_IDLE_MACHINE");
    return idle != nullptr && *idle != '\0' && path != nullptr &&
           std::strcmp(path, "/proc/loadavg") == 0;
}

// Holds the caller at the gate the variable describes, once, after a stat
// of its name.
void wait_at_gate(const char* path) {
    static bool passed = false;
    const char* gate = std::getenv("KOVELMAR_FAULT_STAT_GATE");
    if (passed || gate == nullptr) {
        return;
    }
    const std::string setting = gate;
    const std::size_t first = setting.find(':');
    const std::size_t second = setting.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos ||
        setting.compare(0, first, path) != 0 || std::strlen(path) != first) {
        return;
    }
    passed = true;
    const int saved = errno;
    const int notify = std::atoi(setting.substr(first + 1, second - first - 1).c_str());
    const int gate_descriptor = std::atoi(setting.substr(second + 1).c_str());
    const char byte = 1;
    static auto* const system_write = real<ssize_t(int, const void*, size_t)>("write");
    if (system_write(notify, &byte, 1) == 1) {
        char answer;
        while (read(gate_descriptor, &answer, 1) < 0 && errno == EINTR) {
        }
    }
    close(notify);
    close(gate_descriptor);
    errno = saved;
}

}  // namespace

extern "C" {

ssize_t write(int descriptor, const void* data, size_t size) {
    static auto* const system_write = real<ssize_t(int, const void*, size_t)>("write");
    if (size != 0 && names_descriptor("KOVELMAR_FAULT_WRITE_NOTHING", descriptor)) {
        return 0;
    }
    return system_write(descriptor, data, size);
}

ssize_t writev(int descriptor, const struct iovec* vectors, int count) {
    static auto* const system_writev = real<ssize_t(int, const struct iovec*, int)>("writev");
    if (count > 0 && names_descriptor("KOVELMAR_FAULT_WRITE_NOTHING", descriptor)) {
        return 0;
    }
    return system_writev(descriptor, vectors, count);
}

// The program opens what it reads with open() (on 64-bit systems the
// same call as open64).
int open(const char* path, int flags, ...) {
    static auto* const system_open = real<int(const char*, int, ...)>("open");
    if (hidden(path)) {
        errno = ENOENT;
        return -1;
    }
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return system_open(path, flags, mode);
}

ssize_t read(int descriptor, void* data, size_t size) {
    static auto* const system_read = real<ssize_t(int, void*, size_t)>("read");
    const int saved_errno = errno;
    const off_t position =
        std::getenv("KOVELMAR_FAULT_READ_ERROR_FROM") != nullptr ? lseek(descriptor, 0, SEEK_CUR)
                                                                  : -1;
    errno = saved_errno;
    if (names_descriptor("KOVELMAR_FAULT_READ_ERROR", descriptor) ||
        !fits_before_failure(descriptor, position, size)) {
        errno = EIO;
        return -1;
    }
    return system_read(descriptor, data, size);
}

ssize_t pread(int descriptor, void* data, size_t size, off_t offset) {
    static auto* const system_pread = real<ssize_t(int, void*, size_t, off_t)>("pread");
    if (names_descriptor("KOVELMAR_FAULT_READ_ERROR", descriptor) ||
        !fits_before_failure(descriptor, offset, size)) {
        errno = EIO;
        return -1;
    }
    return system_pread(descriptor, data, size, offset);
}

int stat(const char* path, struct stat* result) noexcept {
    static stat_call* const system_stat = real<stat_call>("stat");
    const int status = system_stat(path, result);
    wait_at_gate(path);
    return status;
}

}  // extern "C"
