// The byte order of the machine the program runs on: the grid's records
// and the text words of the conversions are little-endian in memory only
// where the host is.
#pragma once

namespace kovelmar {

#if defined(__BYTE_ORDER__)
inline constexpr bool LITTLE_ENDIAN_HOST = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#else
inline constexpr bool LITTLE_ENDIAN_HOST = true;  // Windows targets are little-endian
#endif

}  // namespace kovelmar
