/*
 * Sets the engine's fixed-width integer names and its UTF-16 character type; TEXT("a") becomes
 * u"a".
 */
#pragma once

#include <cstddef>
#include <cstdint>

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;

// Engine text is UTF-16.
using TCHAR = char16_t;
using UTF8CHAR = char;

#define TEXT(x) u##x
