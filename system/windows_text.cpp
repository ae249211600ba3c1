#include "system/windows_text.h"

#if defined(_WIN32)

#include <windows.h>

namespace kovelmar {
namespace {

// Converts `length` bytes at `bytes` from `code_page` to UTF-16; `flags` as
// MultiByteToWideChar takes them. False when the bytes are not valid text
// in that code page (with MB_ERR_INVALID_CHARS).
bool utf16_from(UINT code_page, DWORD flags, const char* bytes, std::size_t length,
                std::wstring& text) {
    text.clear();
    if (length == 0) {
        return true;
    }
    const int size = static_cast<int>(length);
    const int needed = MultiByteToWideChar(code_page, flags, bytes, size, nullptr, 0);
    if (needed <= 0) {
        return false;
    }
    text.resize(static_cast<std::size_t>(needed));
    return MultiByteToWideChar(code_page, flags, bytes, size, text.data(), needed) == needed;
}

std::string bytes_from_utf16(UINT code_page, DWORD flags, const wchar_t* text,
                            std::size_t length) {
    if (length == 0) {
        return {};
    }
    const int size = static_cast<int>(length);
    const int needed =
        WideCharToMultiByte(code_page, flags, text, size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(code_page, flags, text, size, bytes.data(), needed, nullptr, nullptr);
    return bytes;
}

}  // namespace

std::wstring utf16_from_utf8(const std::string& utf8) {
    std::wstring text;
    // Invalid sequences cannot come from the program's own conversions;
    // should one arrive, it becomes U+FFFD and names no file.
    utf16_from(CP_UTF8, 0, utf8.data(), utf8.size(), text);
    return text;
}

std::string utf8_from_utf16(const wchar_t* text, std::size_t length) {
    return bytes_from_utf16(CP_UTF8, 0, text, length);
}

std::string utf8_from_answer(const std::string& bytes) {
    std::wstring text;
    if (utf16_from(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), bytes.size(), text)) {
        return bytes;
    }
    utf16_from(CP_ACP, 0, bytes.data(), bytes.size(), text);
    return utf8_from_utf16(text.data(), text.size());
}

std::string ansi_from_utf8(const std::string& utf8) {
    const std::wstring text = utf16_from_utf8(utf8);
    // No best fit: a name shown as "Lodz" might be another file's. The
    // flag is refused where the ANSI code page is UTF-8, which holds every
    // character anyway.
    const DWORD flags = GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    return bytes_from_utf16(CP_ACP, flags, text.data(), text.size());
}

}  // namespace kovelmar

#endif
