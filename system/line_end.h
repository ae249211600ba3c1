// The line end of a text file on this platform: CR LF on Windows, LF
// elsewhere, as a text-mode stream writes it there.
#pragma once

#include <cstddef>

namespace kovelmar {

#if defined(_WIN32)
inline constexpr char LINE_END[] = "\r\n";
#else
inline constexpr char LINE_END[] = "\n";
#endif
inline constexpr std::size_t LINE_END_LENGTH = sizeof LINE_END - 1;

}  // namespace kovelmar
