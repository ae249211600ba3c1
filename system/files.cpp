#include "system/files.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include "system/windows_text.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <utility>

namespace kovelmar {

#if defined(_WIN32)

namespace {

// A file's identity: the volume and the file's index on it.
struct identity {
    DWORD volume;
    DWORD index_high;
    DWORD index_low;
    bool operator==(const identity& other) const {
        return volume == other.volume && index_high == other.index_high &&
               index_low == other.index_low;
    }
};

bool identity_of_handle(HANDLE handle, identity& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr ||
        !GetFileInformationByHandle(handle, &info)) {
        return false;
    }
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// Opens an existing name without changing it: `access` 0 asks for
// nothing but its identity.
HANDLE open_existing(const std::string& name, DWORD access = 0) {
    return CreateFileW(utf16_from_utf8(name).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool identity_of_name(const std::string& name, identity& id) {
    const HANDLE handle = open_existing(name);
    const bool known = identity_of_handle(handle, id);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    return known;
}

// A console device (CON, CONOUT$, CONIN$, under any spelling). The console
// answers GetConsoleMode only on a handle with read access; the null device
// and files never do.
bool names_console_device(const std::string& name) {
    const HANDLE handle = open_existing(name, GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD mode;
    const bool console = GetConsoleMode(handle, &mode) != 0;
    CloseHandle(handle);
    return console;
}

// The errno the C runtime gives for the system's error `code`, for the
// errors opening a file for writing meets.
int errno_of(DWORD code) {
    // The C runtime's own mapping of the system's error codes, so that a
    // name that cannot be opened is given the reason the runtime's fopen
    // gave it.
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_FAIL_I24:
    case ERROR_DRIVE_LOCKED:
    case ERROR_SEEK_ON_DEVICE:
    case ERROR_NOT_LOCKED:
    case ERROR_LOCK_FAILED:
        return EACCES;
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_TARGET_HANDLE:
    case ERROR_DIRECT_ACCESS_HANDLE:
        return EBADF;
    case ERROR_ARENA_TRASHED:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_INVALID_BLOCK:
    case ERROR_NOT_ENOUGH_QUOTA:
        return ENOMEM;
    case ERROR_BAD_ENVIRONMENT:
        return E2BIG;
    case ERROR_BAD_FORMAT:
        return ENOEXEC;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_NO_PROC_SLOTS:
    case ERROR_MAX_THRDS_REACHED:
    case ERROR_NESTING_NOT_ALLOWED:
        return EAGAIN;
    case ERROR_BROKEN_PIPE:
        return EPIPE;
    case ERROR_DISK_FULL:
        return ENOSPC;
    case ERROR_WAIT_NO_CHILDREN:
    case ERROR_CHILD_NOT_COMPLETE:
        return ECHILD;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    default:
        break;
    }
    if (code >= ERROR_WRITE_PROTECT && code <= ERROR_SHARING_BUFFER_EXCEEDED) {
        return EACCES;
    }
    if (code >= ERROR_INVALID_STARTING_CODESEG && code <= ERROR_INFLOOP_IN_RELOC_CHAIN) {
        return ENOEXEC;
    }
    return EINVAL;
}

}  // namespace

file open_input_file(const char* name, int& error) {
    errno = 0;
    file in(_wopen(utf16_from_utf8(name).c_str(), _O_RDONLY | _O_BINARY));
    error = in.is_open() ? 0 : errno;
    return in;
}

opened_output open_output_file(const char* name, const file& input) {
    const HANDLE handle =
        CreateFileW(utf16_from_utf8(name).c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {file(), output_opening::failed, errno_of(GetLastError())};
    }
    // The runtime's fopen, which creates the file anew, is refused a hidden
    // or system file that exists; so is this open, which leaves it as it
    // was.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        BY_HANDLE_FILE_INFORMATION information;
        if (GetFileInformationByHandle(handle, &information) &&
            (information.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
            CloseHandle(handle);
            return {file(), output_opening::failed, EACCES};
        }
    }
    // A descriptor of the C runtime for the handle, which then owns it.
    file out(_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY));
    if (!out.is_open()) {
        CloseHandle(handle);
        return {file(), output_opening::failed, EMFILE};
    }
    // The null device has no identity, so it is never refused.
    output_opening refused = output_opening::opened;
    identity opened;
    identity other;
    if (identity_of_handle(handle, opened)) {
        if (input.is_open() &&
            identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(input.descriptor())),
                               other) &&
            other == opened) {
            refused = output_opening::input_file;
        } else {
            for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE}) {
                if (identity_of_handle(GetStdHandle(which), other) && other == opened) {
                    refused = output_opening::console;
                }
            }
        }
    }
    if (refused != output_opening::opened) {
        return {file(), refused, 0};
    }
    if (GetFileType(handle) == FILE_TYPE_DISK && !SetEndOfFile(handle)) {
        return {file(), output_opening::failed, errno_of(GetLastError())};
    }
    return {std::move(out), output_opening::opened, 0};
}

bool is_directory(const char* name) {
    const DWORD attributes = GetFileAttributesW(utf16_from_utf8(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void ensure_standard_streams() {
    const struct {
        std::FILE* stream;
        const char* mode;
    } streams[] = {{stdin, "r"}, {stdout, "w"}, {stderr, "w"}};
    for (const auto& s : streams) {
        const int fd = _fileno(s.stream);
        if (fd < 0 || _get_osfhandle(fd) == -1 || _get_osfhandle(fd) == -2) {
            std::freopen("NUL", s.mode, s.stream);
        }
    }
}

bool same_file(const char* first, const char* second) {
    identity a;
    identity b;
    return identity_of_name(first, a) && identity_of_name(second, b) && a == b;
}

bool names_console_stream(const char* name) {
    if (names_console_device(name)) {
        return true;
    }
    identity id;
    if (!identity_of_name(name, id)) {
        return false;
    }
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE}) {
        identity standard;
        if (identity_of_handle(GetStdHandle(which), standard) && standard == id) {
            return true;
        }
    }
    return false;
}

#else

namespace {

bool is_device(const struct stat& st, const char* device_name) {
    struct stat device;
    return S_ISCHR(st.st_mode) && ::stat(device_name, &device) == 0 && S_ISCHR(device.st_mode) &&
           st.st_rdev == device.st_rdev;
}

bool same_identity(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

file open_input_file(const char* name, int& error) {
    int descriptor;
    do {
        descriptor = ::open(name, O_RDONLY);
    } while (descriptor < 0 && errno == EINTR);
    error = descriptor < 0 ? errno : 0;
    return file(descriptor);
}

opened_output open_output_file(const char* name, const file& input) {
    int descriptor;
    do {
        descriptor = ::open(name, O_WRONLY | O_CREAT, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return {file(), output_opening::failed, errno};
    }
    file out(descriptor);
    struct stat opened;
    if (::fstat(descriptor, &opened) != 0) {
        return {file(), output_opening::failed, errno};
    }
    output_opening refused = output_opening::opened;
    struct stat other;
    if (is_device(opened, "/dev/null")) {
        // Writing to it loses nothing.
    } else if (::fstat(input.descriptor(), &other) == 0 && same_identity(opened, other)) {
        refused = output_opening::input_file;
    } else if ((::fstat(STDIN_FILENO, &other) == 0 && same_identity(opened, other)) ||
               (::fstat(STDOUT_FILENO, &other) == 0 && same_identity(opened, other)) ||
               (is_device(opened, "/dev/tty") &&
                (::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO)))) {
        refused = output_opening::console;
    }
    if (refused != output_opening::opened) {
        return {file(), refused, 0};
    }
    // An empty file is not truncated: ext4 takes a truncation to zero
    // bytes for a file being replaced and writes its data out when it is
    // closed, which made closing a new file of 20 MB take 155 ms in a
    // batch. A file with data is truncated, as opening it truncated
    // would have done.
    if (S_ISREG(opened.st_mode) && opened.st_size > 0 && ::ftruncate(descriptor, 0) != 0) {
        return {file(), output_opening::failed, errno};
    }
    return {std::move(out), output_opening::opened, 0};
}

bool is_directory(const char* name) {
    struct stat st;
    return ::stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

void ensure_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free descriptor is `fd` itself.
            const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                ::close(opened);
            }
        }
    }
}

bool same_file(const char* first, const char* second) {
    struct stat a;
    struct stat b;
    return ::stat(first, &a) == 0 && ::stat(second, &b) == 0 &&
           same_identity(a, b) && !is_device(a, "/dev/null");
}

bool names_console_stream(const char* name) {
    struct stat named;
    if (::stat(name, &named) != 0 || is_device(named, "/dev/null")) {
        return false;
    }
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        struct stat standard;
        if (::fstat(fd, &standard) == 0 && same_identity(named, standard)) {
            return true;
        }
    }
    // The controlling terminal, when the console is a terminal.
    return is_device(named, "/dev/tty") && (::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO));
}

#endif

}  // namespace kovelmar
