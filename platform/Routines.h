// Text, number and memory routines that the program's commands rely on.
//
// Texts are UTF-8 byte strings. The routines work on bytes: a separator, a digit or a
// blank is always a single ASCII byte, so multi-byte characters pass through untouched.
// Windows-1251 text (the code page of the program's own message) is turned into UTF-8
// by FromWindows1251 before it reaches a widget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Converts a decimal number ("0".."2147483647", any leading zeros) or "$" and hexadecimal
// digits of either case (any value that fits in 32 bits; the highest bit makes it
// negative). Anything else, the empty text and a lone "$" included, raises EConvertError
// "'text' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);

// value read as unsigned 32 bits, in upper-case hexadecimal, padded with zeros to at
// least `digits` digits.
std::string IntToHex(std::int32_t value, int digits);

// text without its leading and trailing bytes of code 32 or below.
std::string Trim(const std::string& text);

// fileName with its extension replaced by `extension`. The extension runs from the last
// "." on, when that "." follows the last separator ("/", "\" or ":"); a name without one
// gets `extension` appended.
std::string ChangeFileExt(const std::string& fileName, const std::string& extension);

// True when the first `count` bytes at a and b are equal (always true for count 0).
bool CompareMem(const void* a, const void* b, std::size_t count);

// Makes array exactly `length` bytes long, new bytes zero. A negative length raises
// ERangeError; an allocation the system refuses raises EOutOfMemory.
void SetLength(std::vector<std::uint8_t>& array, std::int64_t length);

// The Windows-1251 bytes of `text` as UTF-8 (bytes below 128 are ASCII; the one unused
// code, 0x98, becomes U+FFFD).
std::string FromWindows1251(const std::string& text);

// The byte that stands for Unicode character `code` in Windows-1251, or "?" when the code
// page has none.
char ToWindows1251(char32_t code);
