// The assembly in steps (TAssembly, drained as the parse goes) against the reference
// block builder: random token lists, drained after every token or every few, give the
// reference's block byte for byte, and the streams stay small while it runs.
#include "Internal.h"
#include "LZSS.h"
#include "Reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Tokens with stretches of literals and of back-references: long literal stretches
// make code words wait for codes written much later, and back-references of every
// code size make code words fall anywhere in a group.
std::vector<Reference::TToken> RandomTokens(std::mt19937& rng, std::size_t count) {
  std::vector<Reference::TToken> tokens;
  std::size_t plain = 0;
  while (tokens.size() < count) {
    const bool literals = rng() % 2 == 0;
    const std::size_t stretch = (rng() % 4 == 0) ? rng() % 3000 : rng() % 20;
    for (std::size_t i = 0; i < stretch && tokens.size() < count; ++i) {
      if (literals || plain == 0) {
        tokens.push_back({true, static_cast<std::uint8_t>(rng()), 0, 0});
        ++plain;
      } else {
        const std::uint32_t length = 2 + rng() % 254;
        const auto distance =
            1 + static_cast<std::uint32_t>(rng() % std::min<std::size_t>(plain, 4096));
        tokens.push_back({false, 0, length, distance});
        plain += length;
      }
    }
  }
  return tokens;
}

// The block of `tokens` from the token writers and a TAssembly drained after every
// `every` tokens; reports the largest stream seen at a drain.
TByteArray Assemble(const std::vector<Reference::TToken>& tokens, std::size_t every,
                    std::size_t& largest) {
  TByteArray block(tokens.size() * 5 + 16);
  TLZ codec;
  codec.Packed = &block;
  LZSSInternal::TTokenStreams streams(tokens.size());
  LZSSInternal::TAssembly assembly(codec);
  std::uint32_t tokenCount = 0;
  largest = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Reference::TToken& t = tokens[i];
    if (t.Literal)
      LZSSInternal::WriteLiteral(t.Byte, tokenCount);
    else
      LZSSInternal::WriteBackReference(t.Length - 1, t.Distance - 1, tokenCount);
    if ((i + 1) % every == 0) {
      assembly.Drain();
      for (const TBitStream* s : {FlagStream, LiteralStream, CodeStream, CodeLenStream})
        largest = std::max<std::size_t>(largest, static_cast<std::size_t>(s->ByteCount));
    }
  }
  LZSSInternal::WriteEndToken(tokenCount);
  assembly.Finish(tokenCount);
  codec.FlushBits();
  block.resize(static_cast<std::size_t>(codec.PackedSize));
  return block;
}

TEST(Assembly, DrainedAsItGoesGivesTheReferenceBlock) {
  std::mt19937 rng(77);
  for (int round = 0; round < 40; ++round) {
    const std::vector<Reference::TToken> tokens = RandomTokens(rng, 1 + rng() % 6000);
    const TByteArray want = Reference::Build(tokens);
    for (const std::size_t every : {std::size_t(1), std::size_t(7), std::size_t(64)}) {
      std::size_t largest = 0;
      ASSERT_EQ(Assemble(tokens, every, largest), want)
          << "round " << round << ", drained every " << every << " tokens";
    }
  }
}

// Drains keep the streams to what the tokens since the last complete group hold, however
// long the input: here back-references of all sizes, and no stretch of literals.
TEST(Assembly, DrainsKeepTheStreamsSmall) {
  std::mt19937 rng(5);
  std::vector<Reference::TToken> tokens;
  for (std::size_t i = 0; i < 200000; ++i)
    tokens.push_back({false, 0, 2 + static_cast<std::uint32_t>(rng() % 254),
                      1 + static_cast<std::uint32_t>(rng() % 4096)});
  tokens.insert(tokens.begin(), {true, 'a', 0, 0});
  std::size_t largest = 0;
  const TByteArray block = Assemble(tokens, 1000, largest);
  EXPECT_EQ(block, Reference::Build(tokens));
  EXPECT_LT(largest, 1000u * 4 + 64);
}

// Hands the tokens to a one-pass writer or sizer, then ends the block.
template <class TSink> void Replay(const std::vector<Reference::TToken>& tokens, TSink& sink) {
  for (const Reference::TToken& t : tokens)
    if (t.Literal)
      sink.Literal(t.Byte);
    else
      sink.BackReference(t.Length - 1, t.Distance - 1);
  sink.Finish();
}

// The one-pass writer against the reference block builder, into a destination with room
// for the whole block and into ones that end inside it: the bytes that fit are the
// block's, the rest is counted, and the codec ends holding the block's last four bytes
// as the stepwise assembly leaves it.
TEST(BlockWriter, WritesTheReferenceBlockInOnePass) {
  std::mt19937 rng(91);
  for (int round = 0; round < 40; ++round) {
    const std::vector<Reference::TToken> tokens = RandomTokens(rng, rng() % 6000);
    const TByteArray want = Reference::Build(tokens);
    for (const std::size_t room : {want.size() + 7, want.size(), want.size() / 2, std::size_t(1),
                                   want.size() - 1, std::size_t(0)}) {
      TByteArray block(room, 0xEE);
      TLZ codec;
      LZSSInternal::TBlockWriter writer(codec, block);
      Replay(tokens, writer);
      ASSERT_EQ(static_cast<std::size_t>(codec.PackedSize), want.size()) << "round " << round;
      EXPECT_EQ(codec.PackedPos, codec.PackedSize);
      const std::size_t kept = std::min(room, want.size());
      EXPECT_TRUE(
          std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(kept), block.begin()))
          << "round " << round << ", room " << room;
      EXPECT_TRUE(std::all_of(block.begin() + static_cast<std::ptrdiff_t>(kept), block.end(),
                              [](std::uint8_t b) { return b == 0xEE; }));
      std::uint32_t last = 0;
      for (std::size_t i = want.size() - std::min<std::size_t>(4, want.size()); i < want.size();
           ++i)
        last = (last << 8) | want[i];
      EXPECT_EQ(codec.BitBuf, last) << "round " << round << ", room " << room;
    }
  }
}

// The sizer counts the bytes of the block the writer would write: the same places for
// flag bytes and code words, for every mix of tokens.
TEST(BlockSizer, CountsTheReferenceBlock) {
  std::mt19937 rng(92);
  for (int round = 0; round < 60; ++round) {
    const std::vector<Reference::TToken> tokens = RandomTokens(rng, rng() % 6000);
    LZSSInternal::TBlockSizer sizer;
    Replay(tokens, sizer);
    EXPECT_EQ(sizer.Bytes(), Reference::Build(tokens).size()) << "round " << round;
  }
}

} // namespace
