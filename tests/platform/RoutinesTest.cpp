// The layer's text, number and memory routines: the forms they accept, the exact error
// messages, and their edges (32-bit limits, separators, blanks and control bytes).
#include "Routines.h"
#include "Errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Checks free functions that convert, trim, compare and resize, mostly by tables of an input and
// its expected result. The loops stream the input into a failure, so a broken row can be told from
// its neighbours. Where a call must fail, the test catches the exact error class and compares its
// text, which other code shows to the user.
struct TNumberCase {
  std::string Text;
  std::int32_t Value;
};

// Decimal text stops at 2147483647, but the dollar form covers all 32 bits and is read as signed:
// "$FFFFFFFF" is -1. Leading zeros do not count against the limit, so twelve hex digits can still
// give 255.
TEST(StrToIntTest, ConvertsDecimalAndDollarHexadecimal) {
  const std::vector<TNumberCase> cases = {
      {"0", 0},
      {"4096", 4096},
      {"000123", 123},
      {"2147483647", 2147483647},
      {"$0", 0},
      {"$10a0", 0x10A0},
      {"$10A0", 0x10A0},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"$0000000000ff", 255},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StrToInt(c.Text), c.Value) << c.Text;
}

// Signs and outer blanks are refused, so callers must trim first. "10A0" fails for want of its
// dollar, and "$100000000" needs a 33rd bit.
TEST(StrToIntTest, RejectsEverythingElseQuotingTheText) {
  const std::vector<std::string> bad = {"",     "$",   "2147483648", "99999999999", "$100000000",
                                        "10A0", "-5",  "+5",         " 12",         "12 ",
                                        "0x10", "$1g", "$-1",        "1.5"};
  for (const auto& text : bad) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + text + "' is not a valid integer value");
    }
  }
}

// The second argument is a minimum width: 0x12345 asked for 2 digits keeps all five. Negative
// values print as their two's complement.
TEST(IntToHexTest, UpperCaseUnsignedPaddedToDigits) {
  EXPECT_EQ(IntToHex(0, 8), "00000000");
  EXPECT_EQ(IntToHex(0x1007, 8), "00001007");
  EXPECT_EQ(IntToHex(0xABCD, 8), "0000ABCD");
  EXPECT_EQ(IntToHex(-1, 8), "FFFFFFFF");
  EXPECT_EQ(IntToHex(INT32_MIN, 8), "80000000");
  EXPECT_EQ(IntToHex(0x12345, 2), "12345");
}

// Bytes must be compared as unsigned: 0xD0 is negative in a signed char and would pass for
// something below the blank.
TEST(TrimTest, DropsOuterBytesUpToBlankOnly) {
  EXPECT_EQ(Trim("  $10  "), "$10");
  EXPECT_EQ(Trim("\t\r\n12\x01"), "12");
  EXPECT_EQ(Trim("1 2"), "1 2");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim("\xD0\x96 "), "\xD0\x96"); // a multi-byte character is not a blank
}

struct TNameCase {
  std::string Name;
  std::string Expected;
};

// A dot counts as the start of an extension when no backslash, slash or colon follows it, so
// "C:\\old.work\\image" gains one and its folder name stays whole.
TEST(ChangeFileExtTest, ReplacesOnlyTheExtensionOfTheLastPart) {
  const std::vector<TNameCase> cases = {
      {"C:\\work\\image.dat", "C:\\work\\image.packed"},
      {"C:\\work\\image", "C:\\work\\image.packed"},
      {"C:\\old.work\\image", "C:\\old.work\\image.packed"},
      {"archive.tar.gz", "archive.tar.packed"},
      {"/home/u/data.bin", "/home/u/data.packed"},
      {"/home/u.v/data", "/home/u.v/data.packed"},
      {"C:name", "C:name.packed"},
      {"dir.x/", "dir.x/.packed"},
      {"", ".packed"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChangeFileExt(c.Name, ".packed"), c.Expected) << c.Name;
}

TEST(CompareMemTest, ComparesOnlyTheCount) {
  const std::uint8_t a[] = {1, 2, 3, 4};
  const std::uint8_t b[] = {1, 2, 3, 9};
  EXPECT_TRUE(CompareMem(a, b, 3));
  EXPECT_FALSE(CompareMem(a, b, 4));
  // With a count of zero, null pointers are accepted and compare equal.
  EXPECT_TRUE(CompareMem(nullptr, nullptr, 0));
}

TEST(SetLengthTest, ZeroFillsAndRefusesNegativeOrImpossibleLengths) {
  std::vector<std::uint8_t> array = {7, 7};
  SetLength(array, 5);
  // The two sevens are gone as well: a new length clears the old contents instead of keeping them.
  EXPECT_EQ(array, std::vector<std::uint8_t>(5, 0));
  SetLength(array, 0);
  EXPECT_TRUE(array.empty());
  try {
    SetLength(array, -1);
    ADD_FAILURE() << "negative length accepted";
  } catch (const ERangeError& e) {
    EXPECT_EQ(e.Message(), "Range check error");
  }
  try {
    // Too large to allocate, yet it must surface as the layer's EOutOfMemory and not as a standard
    // library exception.
    SetLength(array, INT64_MAX);
    ADD_FAILURE() << "impossible length accepted";
  } catch (const EOutOfMemory& e) {
    EXPECT_EQ(e.Message(), "Out of memory");
  }
}

// What has no counterpart is replaced, not refused: byte 0x98 becomes U+FFFD, and a character
// outside the code page becomes '?'.
TEST(Windows1251Test, ConvertsBothWays) {
  EXPECT_EQ(FromWindows1251("ab\r\n"), "ab\r\n");
  EXPECT_EQ(FromWindows1251("\xCE\xF8\xE8\xE1\xEA\xE0"), "Ошибка");
  EXPECT_EQ(FromWindows1251("\xA8\xB8\xB9"), "Ёё№");
  EXPECT_EQ(FromWindows1251("\x98"), "\xEF\xBF\xBD");
  EXPECT_EQ(ToWindows1251(U'A'), 'A');
  EXPECT_EQ(ToWindows1251(U'Ж'), '\xC6');
  EXPECT_EQ(ToWindows1251(U'€'), '\x88');
  EXPECT_EQ(ToWindows1251(U'中'), '?');
}

} // namespace
