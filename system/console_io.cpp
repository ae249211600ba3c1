#include "system/console_io.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include <new>

#include "system/windows_text.h"
#endif

namespace kovelmar {

#if defined(_WIN32)

namespace {

// The console behind a stream, or null when the stream is no console.
HANDLE console_of(std::FILE* stream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

bool continues_character(char byte) {
    return (static_cast<unsigned char>(byte) & 0xc0) == 0x80;
}

// Cuts UTF-8 text after `max_length` characters.
void keep_characters(std::string& utf8, std::size_t max_length) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        if (!continues_character(utf8[at]) && ++characters > max_length) {
            utf8.resize(at);
            return;
        }
    }
}

// A line typed at the console, as UTF-8. The console hands over the line
// when Enter is pressed, ending it with CR LF; Ctrl+Z (0x1a) ends the input.
// `ended` is set at the end of the input.
std::string read_console_line(HANDLE console, std::size_t max_length, bool& ended) {
    // A character may take two UTF-16 units: twice the limit is enough to
    // hold max_length characters and tell that there are more.
    const std::size_t max_units = 2 * max_length + 2;
    std::wstring kept;
    wchar_t chunk[256];
    bool line_ended = false;
    while (!line_ended) {
        DWORD count = 0;
        if (!ReadConsoleW(console, chunk, sizeof chunk / sizeof chunk[0], &count, nullptr) ||
            count == 0) {
            ended = true;
            break;
        }
        for (DWORD i = 0; i < count && !line_ended; ++i) {
            // After Ctrl+Z the rest of its line is read and dropped.
            ended = ended || chunk[i] == 0x1a;
            line_ended = chunk[i] == L'\n';
            if (!ended && !line_ended && chunk[i] != L'\r' && kept.size() < max_units) {
                kept.push_back(chunk[i]);
            }
        }
    }
    std::string answer = utf8_from_utf16(kept.data(), kept.size());
    keep_characters(answer, max_length);
    return answer;
}

}  // namespace

std::size_t name_length(std::string_view name) {
    std::size_t characters = 0;
    for (char byte : name) {
        characters += continues_character(byte) ? 0 : 1;
    }
    return characters;
}

void answer_reader::read(std::pmr::string& answer, std::size_t max_length) {
    answer.clear();
    if (ended_) {
        return;
    }
    if (const HANDLE console = console_of(in_)) {
        const std::string line = read_console_line(console, max_length, ended_);
        answer.assign(line.data(), line.size());
        return;
    }
    // UTF-8 takes up to four bytes a character.
    const std::size_t max_bytes = 4 * max_length + 4;
    std::string bytes;
    int c;
    while ((c = std::fgetc(in_)) != EOF && c != '\n') {
        if (bytes.size() < max_bytes) {
            bytes.push_back(static_cast<char>(c));
        }
    }
    ended_ = c == EOF;
    // Notepad's "UTF-8 with BOM" and PowerShell 5.1's UTF-8 start a script
    // with a byte-order mark: it is no part of the first name.
    if (!started_ && bytes.compare(0, 3, "\xef\xbb\xbf") == 0) {
        bytes.erase(0, 3);
    }
    started_ = true;
    std::string text = utf8_from_answer(bytes);
    keep_characters(text, max_length);
    answer.assign(text.data(), text.size());  // into the capacity the answer already has
}

void print_name(std::FILE* out, const char* shown) {
    // Up to a NUL byte, as %s would print it.
    try {
        if (const HANDLE console = console_of(out)) {
            std::fflush(out);  // what the stream holds comes first
            const std::wstring text = utf16_from_utf8(shown);
            DWORD written;
            WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written,
                          nullptr);
        } else {
            std::fputs(ansi_from_utf8(shown).c_str(), out);
        }
    } catch (const std::bad_alloc&) {
        // Short of memory (this may be the message that says so): the
        // bytes as they are.
        std::fputs(shown, out);
    }
}

#else

std::size_t name_length(std::string_view name) { return name.size(); }

void answer_reader::read(std::pmr::string& answer, std::size_t max_length) {
    answer.clear();
    if (ended_) {
        return;
    }
    int c;
    while ((c = std::fgetc(in_)) != EOF && c != '\n') {
        if (answer.size() < max_length) {
            answer.push_back(static_cast<char>(c));
        }
    }
    ended_ = c == EOF;
}

void print_name(std::FILE* out, const char* name) { std::fputs(name, out); }

#endif

}  // namespace kovelmar
