// Text, number and memory routines; see Routines.h for their contracts.
//
// StrToInt accepts exactly the two forms the commands need and nothing looser (no sign,
// no blanks, no "0x"), so a pasted text that merely looks like a number is reported
// instead of being read in some unexpected way.
#include "Routines.h"

#include "Errors.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

// Unicode characters of the Windows-1251 bytes 0x80..0xBF; 0xC0..0xFF are the 64 Cyrillic
// letters U+0410..U+044F in order.
const char16_t Cp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, //
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, //
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, //
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, //
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, //
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, //
};

// Bytes from 0xC0 up need no table, as their letters follow each other: 0xE0 gives 0x0410 + 0x20 =
// U+0430.
char32_t Cp1251ToUnicode(unsigned char byte) {
  if (byte < 0x80) return byte;
  if (byte >= 0xC0) return 0x0410 + (byte - 0xC0);
  return Cp1251High[byte - 0x80];
}

// Writes one, two or three bytes, so code must not exceed 0xFFFF; each value Cp1251ToUnicode
// returns stays below that. U+0410 takes the two-byte branch and becomes 0xD0 0x90.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\' || c == ':';
}

} // namespace

std::int32_t StrToInt(const std::string& text) {
  const auto fail = [&text]() {
    return EConvertError("'" + text + "' is not a valid integer value");
  };
  std::uint64_t value = 0;
  if (!text.empty() && text[0] == '$') {
    if (text.size() == 1) throw fail();
    for (std::size_t i = 1; i < text.size(); ++i) {
      const int digit = HexDigitValue(text[i]);
      if (digit < 0) throw fail();
      value = value * 16 + static_cast<unsigned>(digit);
      // Checked after each digit, so value is at most 32 bits wide before the next multiplication
      // and the 64-bit sum can't wrap, however long the text is.
      if (value > 0xFFFFFFFFu) throw fail();
    }
    // Going through the unsigned type keeps the bit pattern: "$FFFFFFFF" gives -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }
  if (text.empty()) throw fail();
  for (const char c : text) {
    if (c < '0' || c > '9') throw fail();
    value = value * 10 + static_cast<unsigned>(c - '0');
    // The decimal form has no way to a negative result: "2147483648" fails here, while "$80000000"
    // is accepted above.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) throw fail();
  }
  return static_cast<std::int32_t>(value);
}

std::string IntToHex(std::int32_t value, int digits) {
  static const char Digits[] = "0123456789ABCDEF";
  // Unsigned, so that the shift brings in zeros and the loop ends for negative values too; -1
  // gives "FFFFFFFF".
  auto rest = static_cast<std::uint32_t>(value);
  std::string reversed;
  // The body runs at least once, so 0 still yields the digit "0" when digits is 0 or less.
  do {
    reversed += Digits[rest & 0xF];
    rest >>= 4;
  } while (rest != 0);
  while (static_cast<int>(reversed.size()) < digits)
    reversed += '0';
  // Digits were gathered lowest first, padding last: 0x1A with 4 digits is "A100" here and returns
  // as "001A".
  return std::string(reversed.rbegin(), reversed.rend());
}

std::string Trim(const std::string& text) {
  // Without the cast, bytes of multi-byte characters would be negative where char is signed and
  // would count as blanks.
  const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && isBlank(text[first]))
    ++first;
  while (last > first && isBlank(text[last - 1]))
    --last;
  return text.substr(first, last - first);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& extension) {
  std::size_t i = fileName.size();
  // Scanning back from the end stops at the nearest separator, so the dot in "dir.d/name" is never
  // reached and the extension is appended; "a.tar.gz" loses only ".gz".
  while (i > 0 && !IsSeparator(fileName[i - 1])) {
    if (fileName[i - 1] == '.') return fileName.substr(0, i - 1) + extension;
    --i;
  }
  return fileName + extension;
}

bool CompareMem(const void* a, const void* b, std::size_t count) {
  // A count of 0 is settled before memcmp, so the pointers may then be null.
  return count == 0 || std::memcmp(a, b, count) == 0;
}

void SetLength(std::vector<std::uint8_t>& array, std::int64_t length) {
  // Must come before the cast below, which would turn -1 into an enormous size.
  if (length < 0) throw ERangeError();
  try {
    // Refills the whole array, so earlier contents are not kept even when the length stays the
    // same.
    array.assign(static_cast<std::size_t>(length), 0);
  } catch (const std::bad_alloc&) {
    // A length the system can't supply ends here; one beyond the vector's own maximum raises
    // length_error instead, and both reach the caller as EOutOfMemory.
    throw EOutOfMemory();
  } catch (const std::length_error&) {
    throw EOutOfMemory();
  }
}

std::string FromWindows1251(const std::string& text) {
  std::string out;
  // Only a first estimate: some characters, such as U+2116, take three bytes, and the string then
  // grows by itself.
  out.reserve(text.size() * 2);
  for (const char c : text)
    AppendUtf8(out, Cp1251ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

char ToWindows1251(char32_t code) {
  if (code < 0x80) return static_cast<char>(code);
  // The counter is wider than a byte, since an unsigned char could never exceed 0xFF and the loop
  // would not end. U+0451 is found at 0xB8.
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte)
    if (code != 0xFFFD && Cp1251ToUnicode(static_cast<unsigned char>(byte)) == code)
      return static_cast<char>(byte);
  return '?';
}
