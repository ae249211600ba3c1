// Faults of the file system, preloaded into the program under test
// (LD_PRELOAD) by the end-to-end tests, each asked for by a variable of
// the environment; without them every call is the system's own.
//
//   KOVELMAR_FAULT_WRITE_NOTHING=path  every write to that file takes no byte
//   KOVELMAR_FAULT_READ_ERROR=path     every read and pread of that file fails (EIO)
//   KOVELMAR_FAULT_STAT_GATE=name:notify:gate
//       after the first stat of `name` (as spelled), the program waits at a
//       gate of two pipes it inherited, given by their descriptors: it
//       writes a byte to `notify` (so the test knows that the stat is done),
//       then reads `gate` until a byte or its end comes (so the test
//       decides when it goes on; a test that has gone lets it go on too).
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename Function>
Function* real(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

using stat_call = int(const char*, struct stat*);

// Whether `descriptor` is open on the file the variable `variable` names.
bool names_descriptor(const char* variable, int descriptor) {
    const char* path = std::getenv(variable);
    if (path == nullptr || *path == '\0') {
        return false;
    }
    struct stat named;
    struct stat open;
    static stat_call* const system_stat = real<stat_call>("stat");
    return system_stat(path, &named) == 0 && fstat(descriptor, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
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

ssize_t read(int descriptor, void* data, size_t size) {
    static auto* const system_read = real<ssize_t(int, void*, size_t)>("read");
    if (names_descriptor("KOVELMAR_FAULT_READ_ERROR", descriptor)) {
        errno = EIO;
        return -1;
    }
    return system_read(descriptor, data, size);
}

ssize_t pread(int descriptor, void* data, size_t size, off_t offset) {
    static auto* const system_pread = real<ssize_t(int, void*, size_t, off_t)>("pread");
    if (names_descriptor("KOVELMAR_FAULT_READ_ERROR", descriptor)) {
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
