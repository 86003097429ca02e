// A fixture for identical blocks that overlap: a block of the smallest encoding (not
// the exact one) followed directly by an exact block, searched for until the tail of
// the first and the second decode together as one longer identical block. Such an image
// holds two identical blocks that share bytes: the real one at Second, and the longer
// one at Longer (inside the first block), which ends where the real one does.
#pragma once

#include "Scan.h"

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

struct TOverlapFixture {
  TByteArray Image;         // the two blocks and 32 zero bytes
  std::uint64_t Second = 0; // the exact block's start (the first block's length)
  std::uint64_t Longer = 0; // the longer identical block's start
  TByteArray FirstPlain, SecondPlain;
};

inline TByteArray OverlapWords(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const char* words[] = {"flag ", "byte ", "code ", "word ", "block ", "end\n"};
  std::string text;
  while (text.size() < n)
    text += words[rng() % 6];
  text.resize(n);
  return TByteArray(text.begin(), text.end());
}

// The first image of the search (the same every time); throws when none is found.
inline TOverlapFixture OverlappingBlocks() {
  TByteArray plain;
  TProbeScratch scratch;
  for (std::uint32_t seed = 1; seed < 100000; ++seed) {
    TOverlapFixture f;
    f.FirstPlain = OverlapWords(200 + seed % 300, seed);
    f.SecondPlain = OverlapWords(100 + seed % 200, seed * 7 + 3);
    TByteArray first(static_cast<std::size_t>(MaxPackedSize(f.FirstPlain.size())));
    first.resize(static_cast<std::size_t>(TLZ().CompressOptimal(
        f.FirstPlain, first, static_cast<std::uint32_t>(f.FirstPlain.size()))));
    if (first == CompressExactBlock(f.FirstPlain)) continue;
    const TByteArray second = CompressExactBlock(f.SecondPlain);
    f.Image = first;
    f.Image.insert(f.Image.end(), second.begin(), second.end());
    f.Image.resize(f.Image.size() + 32, 0);
    f.Second = first.size();
    for (std::uint64_t s = 1; s < f.Second; ++s) {
      const auto source = std::span<const std::uint8_t>(f.Image).subspan(s);
      const TProbeResult r = ProbeBlock(source, 1u << 20, plain, false, nullptr, &scratch);
      if (r.Verdict != TProbeVerdict::Block || r.Plain < 16 || s + r.Packed <= f.Second) continue;
      const TByteArray again =
          CompressExactBlock(std::span<const std::uint8_t>(plain.data(), r.Plain));
      if (again.size() == r.Packed && std::equal(again.begin(), again.end(), source.begin())) {
        f.Longer = s;
        return f;
      }
    }
  }
  throw std::runtime_error("no overlapping blocks found");
}
