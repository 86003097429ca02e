// The worked examples of the packed format, checked in both directions: the encoder
// writes exactly these blocks, and the decoder turns them back with this trailer.
// Then the parse's own examples, as token lists.
#include "Inputs.h"
#include "LZSS.h"
#include "Reference.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Inputs::FromString;

// Name becomes part of the test's name, so it must be unique and hold just letters, digits and
// underscores.
struct TExample {
  const char* Name;
  TByteArray Plain;
  TByteArray Block;
  std::uint16_t Fetched; // the trailer
};

// In these rows the trailer is the block's size rounded up to an even number: the empty input
// packs to 3 bytes and gives 4, "alternating" packs to 7 and gives 8, while the 6 bytes of
// "shortest_back_reference" stay 6.
std::vector<TExample> Examples() {
  TByteArray a200(200, 'a');
  return {
      {"empty", {}, {0xFC, 0x01, 0x00}, 4},
      {"one_literal", FromString("a"), {0xFC, 0x01, 0x80, 0x61}, 4},
      {"shortest_back_reference", FromString("aaa"), {0x03, 0x80, 0x80, 0x61, 0x00, 0xF8}, 6},
      {"alternating", FromString("abababab"), {0x20, 0x28, 0xC0, 0x61, 0x62, 0x80, 0x3F}, 8},
      {"two_words_after_one_reference", a200, {0x18, 0x01, 0x80, 0x61, 0x1F, 0x00, 0x00, 0xC0}, 8},
      {"end_token_in_bit_0",
       FromString("abcdefg"),
       {0xFC, 0x01, 0xFE, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67},
       10},
      {"end_token_opens_second_group",
       FromString("abcdefgh"),
       {0xFC, 0x01, 0xFF, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x00},
       12},
      {"last_word_all_zero",
       FromString("abbbbab"),
       {0x44, 0x40, 0xC0, 0x61, 0x62, 0xFE, 0x00, 0x00, 0x00},
       10},
  };
}

class PackedExamples : public testing::TestWithParam<TExample> {};

TEST_P(PackedExamples, CompressWritesTheBlock) {
  const TExample& ex = GetParam();
  // Zeroed, so that the loop at the end can see a non-zero byte written after the block.
  TByteArray packed(MaxPackedSize(ex.Plain.size()), 0);
  TLZ codec;
  const std::int32_t size =
      codec.Compress(ex.Plain, packed, static_cast<std::uint32_t>(ex.Plain.size()));
  // This has to stop the test on a mismatch, because size is used next as an iterator offset and
  // as a start index into packed.
  ASSERT_EQ(size, static_cast<std::int32_t>(ex.Block.size()));
  EXPECT_EQ(TByteArray(packed.begin(), packed.begin() + size), ex.Block);
  EXPECT_EQ(codec.PackedPos, size);
  for (std::size_t i = size; i < packed.size(); ++i)
    ASSERT_EQ(packed[i], 0) << "written past block";
}

TEST_P(PackedExamples, DecompressGivesPlainAndTrailer) {
  const TExample& ex = GetParam();
  // Two bytes more than the plain data, just enough for the trailer. The 0xEE filler differs from
  // every expected trailer byte, so a trailer left unwritten fails.
  TByteArray dest(ex.Plain.size() + 2, 0xEE);
  TLZ codec;
  const std::int32_t n = codec.Decompress(ex.Block, dest);
  ASSERT_EQ(n, static_cast<std::int32_t>(ex.Plain.size()));
  EXPECT_EQ(TByteArray(dest.begin(), dest.begin() + n), ex.Plain);
  // The trailer is stored high byte first: 8 becomes 0x00, 0x08.
  EXPECT_EQ(dest[n], ex.Fetched >> 8);
  EXPECT_EQ(dest[n + 1], ex.Fetched & 0xFF);

  TByteArray grown;
  // The checked decoder starts from an empty array, leaves the trailer out of it and reports it as
  // a number. BlockSize is not rounded: 3 for the empty input, where FetchedSize is 4.
  const TDecodeReport report = TLZ().DecompressChecked(ex.Block, grown);
  EXPECT_EQ(report.Error, TDecodeError::None);
  EXPECT_EQ(grown, ex.Plain);
  EXPECT_EQ(report.BlockSize, ex.Block.size());
  EXPECT_EQ(report.FetchedSize, ex.Fetched);
}

INSTANTIATE_TEST_SUITE_P(Codec, PackedExamples, testing::ValuesIn(Examples()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Parse examples: the tokens the encoder must choose, checked against the oracle's
// parse and, through the oracle's block builder, against the codec's block.
struct TParseExample {
  const char* Name;
  TByteArray Plain;
  std::vector<Reference::TToken> Tokens;
};

Reference::TToken Lit(char c) {
  return {true, static_cast<std::uint8_t>(c), 0, 0};
}
Reference::TToken Ref(std::uint32_t length, std::uint32_t distance) {
  return {false, 0, length, distance};
}

std::vector<TParseExample> ParseExamples() {
  std::vector<TParseExample> out;
  out.push_back({"run_of_300", TByteArray(300, 'a'), {Lit('a'), Ref(254, 1), Ref(45, 1)}});
  // At position 6, "ab" lies both 3 and 6 bytes back; the nearer copy must win.
  out.push_back({"nearest_of_equal_matches",
                 FromString("abXabYab"),
                 {Lit('a'), Lit('b'), Lit('X'), Ref(2, 3), Lit('Y'), Ref(2, 3)}});
  out.push_back(
      {"match_ends_at_the_end", FromString("abcabc"), {Lit('a'), Lit('b'), Lit('c'), Ref(3, 3)}});
  // At position 3 a reference of 2 bytes at distance 3 is possible, with a literal after it. A
  // literal first and then the reference also takes two tokens for the last three bytes, and that
  // is the choice expected here.
  out.push_back({"race_takes_the_odd_chain",
                 FromString("aabaaa"),
                 {Lit('a'), Lit('a'), Lit('b'), Lit('a'), Ref(2, 1)}});
  // The literal and 63 references cover 1 + 63 * 254 = 16003 bytes, so the last byte of the 16004
  // goes out as a literal.
  std::vector<Reference::TToken> longRace = {Lit('A')};
  for (int i = 0; i < 63; ++i)
    longRace.push_back(Ref(254, 1));
  longRace.push_back(Lit('A'));
  out.push_back({"race_runs_to_127_entries", TByteArray(16004, 'A'), longRace});
  return out;
}

class ParseExamplesTest : public testing::TestWithParam<TParseExample> {};

// Compares just the fields that a token's kind uses. The sizes must agree first, because the loop
// indexes b by a's size.
bool SameTokens(const std::vector<Reference::TToken>& a, const std::vector<Reference::TToken>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].Literal != b[i].Literal) return false;
    if (a[i].Literal ? a[i].Byte != b[i].Byte
                     : (a[i].Length != b[i].Length || a[i].Distance != b[i].Distance))
      return false;
  }
  return true;
}

TEST_P(ParseExamplesTest, TokensAndBlock) {
  const TParseExample& ex = GetParam();
  EXPECT_TRUE(SameTokens(Reference::Parse(ex.Plain), ex.Tokens));
  // Built from the tokens written by hand, not from the oracle's parse, so the codec is held to
  // the example even when the check above fails.
  const TByteArray expected = Reference::Build(ex.Tokens);
  TByteArray packed(MaxPackedSize(ex.Plain.size()), 0);
  const std::int32_t size =
      TLZ().Compress(ex.Plain, packed, static_cast<std::uint32_t>(ex.Plain.size()));
  packed.resize(static_cast<std::size_t>(size));
  EXPECT_EQ(packed, expected);
}

INSTANTIATE_TEST_SUITE_P(Codec, ParseExamplesTest, testing::ValuesIn(ParseExamples()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ParseExamples, TwentyThousandRunNeedsASecondRace) {
  const TByteArray plain(20000, 'A');
  const auto tokens = Reference::Parse(plain);
  // The first race ends at 16003 as in the 16004-byte run; a second race follows.
  ASSERT_GT(tokens.size(), 65u);
  // With the literal before them, tokens 1 to 63 cover 16003 bytes, which leaves 3997 for the
  // second race.
  for (std::size_t i = 1; i < 64; ++i)
    ASSERT_EQ(tokens[i].Length, 254u) << i;
  std::size_t laterReferences = 0;
  for (std::size_t i = 64; i < tokens.size(); ++i)
    laterReferences += !tokens[i].Literal;
  EXPECT_GE(laterReferences, 1u);
  TByteArray packed(MaxPackedSize(plain.size()), 0);
  const auto size = TLZ().Compress(plain, packed, 20000);
  packed.resize(static_cast<std::size_t>(size));
  EXPECT_EQ(packed, Reference::Build(tokens));
}

} // namespace
