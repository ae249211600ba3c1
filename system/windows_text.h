// Text at the Windows boundary. Inside, the program keeps names as UTF-8;
// the system takes and gives them as UTF-16, and a stream that is not a
// console carries text in the ANSI code page, as it always has. Windows
// only: elsewhere names are bytes and need no conversion.
#pragma once

#if defined(_WIN32)

#include <cstddef>
#include <string>

namespace kovelmar {

std::wstring utf16_from_utf8(const std::string& utf8);
std::string utf8_from_utf16(const wchar_t* text, std::size_t length);

// An answer read from a pipe or a file, as UTF-8: the bytes themselves when
// they are valid UTF-8 (plain ASCII is), else read in the ANSI code page.
std::string utf8_from_answer(const std::string& bytes);

// The text in the ANSI code page, for a stream that is not a console; each
// UTF-16 unit the code page lacks becomes '?' (two for a character beyond
// the Basic Multilingual Plane).
std::string ansi_from_utf8(const std::string& utf8);

}  // namespace kovelmar

#endif
