// Fuzz target: both decode calls on arbitrary bytes.
//
// DecompressChecked runs with a cap of 1 MiB of plain bytes; Decompress runs into a
// fixed destination of 1,000 bytes (taken from the input's first byte's choice among
// a few sizes, so the trailer's room is met and missed). Neither may read or write
// outside its arrays (the sanitizers watch), and the two must agree: on the plain
// bytes, on the counts, and on the error, wherever the fixed destination has room.
#include "Check.h"
#include "LZSS.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

constexpr std::uint64_t PlainCap = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::size_t destSizes[] = {0, 1, 2, 3, 17, 300, 1000, 5000};
  const std::size_t destSize = destSizes[data[0] % 8];
  const std::span<const std::uint8_t> block(data + 1, size - 1);

  TByteArray grown;
  const TDecodeReport report = TLZ().DecompressChecked(block, grown, PlainCap);
  Check(report.PlainSize == grown.size(), "checked size");
  Check(report.PlainSize <= PlainCap, "checked cap");
  Check(report.BlockSize <= block.size(), "block inside the source");
  Check(report.FetchedSize == ((report.BlockSize + 1) & ~std::uint64_t(1)), "fetched count");

  // An exact-size copy, so any read past the block is caught.
  const TByteArray source(block.begin(), block.end());
  TByteArray dest(destSize, 0xEE);
  TLZ codec;
  const std::int32_t n = codec.Decompress(source, dest);
  Check(codec.PlainPos <= destSize, "plain inside dest");
  Check(std::equal(dest.begin(), dest.begin() + codec.PlainPos, grown.begin()),
        "same plain bytes as the checked decode");
  if (n >= 0) {
    Check(report.Error == TDecodeError::None, "same ending");
    Check(static_cast<std::uint64_t>(n) == report.PlainSize, "same plain size");
    Check(static_cast<std::size_t>(n) + 2 <= destSize, "trailer inside dest");
    Check(dest[n] == ((report.FetchedSize >> 8) & 0xFF) &&
              dest[n + 1] == (report.FetchedSize & 0xFF),
          "trailer");
    Check(std::all_of(dest.begin() + n + 2, dest.end(), [](std::uint8_t b) { return b == 0xEE; }),
          "nothing written past the trailer");
  } else if (n != -static_cast<std::int32_t>(TDecodeError::NoRoom)) {
    Check(-n == static_cast<std::int32_t>(report.Error), "same error");
    Check(codec.PlainPos == report.PlainSize, "same stop");
  }
  return 0;
}
