// Fuzz target: compress -> decompress round trip.
//
// The input (at most 64 KiB) is compressed into an array sized by MaxPackedSize; the
// block must fit, and both decode calls must give the input back from a source of
// exactly the block's length, with the trailer holding the block's length made even.
// Optimal mode's block must decode back too and be no larger than the exact block.
// The first byte of the input picks a variant: the input as it is, or stretched by
// repeating it, so runs and long matches are reached as well. The hash chains of the
// encoder's longest-match finder must give the tree's answer at every position of the
// first 16 KiB (the block would still decode if they did not, only differently).
#include "Check.h"
#include "LZSS.h"
#include "LongestMatch.h"
#include "MatchFinder.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1 << 16)) return 0;
  TByteArray plain(data + 1, data + size);
  const unsigned repeat = data[0] % 4 == 0 ? 1 + data[0] / 4 % 16 : 1;
  for (unsigned i = 1; i < repeat && plain.size() < (1 << 16); ++i)
    plain.insert(plain.end(), data + 1, data + size);
  const auto n = static_cast<std::uint32_t>(plain.size());

  // Hash chains alone against the tree, at every position of the first 16 KiB.
  LZSSInternal::TMatchFinder tree(plain.data(), n, 4095, 254);
  LZSSInternal::TLongestMatchFinder chains(plain.data(), n, 4095, 254,
                                           LZSSInternal::TFinderMode::Chains);
  for (std::uint32_t p = 0; p < std::min(n, 16384u); ++p) {
    const LZSSInternal::TMatchEntry want = tree.Longest(p), got = chains.Longest(p);
    Check(got.Length == want.Length && got.Distance == want.Distance, "longest match");
  }

  TByteArray packed(static_cast<std::size_t>(MaxPackedSize(n)), 0);
  const std::int32_t packedSize = TLZ().Compress(plain, packed, n);
  Check(packedSize > 0 && static_cast<std::uint64_t>(packedSize) <= MaxPackedSize(n), "block size");
  packed.resize(static_cast<std::size_t>(packedSize));

  TByteArray dest(plain.size() + 2, 0);
  Check(TLZ().Decompress(packed, dest) == static_cast<std::int32_t>(n), "decompress size");
  Check(std::equal(plain.begin(), plain.end(), dest.begin()), "decompress bytes");
  const std::uint32_t fetched = (static_cast<std::uint32_t>(packedSize) + 1) & ~1u;
  Check(dest[n] == ((fetched >> 8) & 0xFF) && dest[n + 1] == (fetched & 0xFF), "trailer");

  TByteArray checked;
  const TDecodeReport report = TLZ().DecompressChecked(packed, checked);
  Check(report.Error == TDecodeError::None && checked == plain, "checked decode");
  Check(report.BlockSize == static_cast<std::uint64_t>(packedSize), "block length");

  // Optimal mode: never larger than the exact block, and decodes back.
  TByteArray smallest(static_cast<std::size_t>(MaxPackedSize(n)), 0);
  const std::int32_t smallestSize = TLZ().CompressOptimal(plain, smallest, n);
  Check(smallestSize > 0 && smallestSize <= packedSize, "optimal block size");
  smallest.resize(static_cast<std::size_t>(smallestSize));
  const TDecodeReport optimal = TLZ().DecompressChecked(smallest, checked);
  Check(optimal.Error == TDecodeError::None && checked == plain, "optimal round trip");
  Check(optimal.BlockSize == static_cast<std::uint64_t>(smallestSize), "optimal block length");
  return 0;
}
