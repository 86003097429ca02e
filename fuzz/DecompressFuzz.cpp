// Fuzz target: the decode calls on arbitrary bytes.
//
// DecompressChecked runs with a cap of 1 MiB of plain bytes; Decompress runs into a
// fixed destination (its size taken from the input's first byte's choice among a few
// sizes, so the trailer's room is met and missed); DecompressInto runs into a buffer
// of that size too, its source given a few bytes at a time by a feed, each time in a
// new exact-size array. None may read or write outside its arrays (the sanitizers
// watch), and they must agree: on the plain bytes, on the counts, and on the error,
// wherever the fixed destination has room.
#include "Check.h"
#include "LZSS.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

namespace {

constexpr std::uint64_t PlainCap = 1 << 20;

// Gives the source as asked and `extra` bytes more, each time in a new array.
class TTrickleFeed : public TSourceFeed {
public:
  TTrickleFeed(std::span<const std::uint8_t> source, std::size_t extra)
      : Source(source), Extra(extra) {}
  std::span<const std::uint8_t> Extend(std::size_t more) override {
    if (more > 0) Given = std::min(Source.size(), Given + more + Extra);
    Copy = std::make_unique<TByteArray>(Source.begin(), Source.begin() + Given);
    return *Copy;
  }

private:
  std::span<const std::uint8_t> Source;
  std::size_t Extra, Given = 0;
  std::unique_ptr<TByteArray> Copy = std::make_unique<TByteArray>();
};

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

  TByteArray into(destSize, 0xEE);
  TTrickleFeed feed(block, data[0] / 8 % 5);
  const TDecodeReport fed = TLZ().DecompressInto(feed.Extend(0), into, &feed);
  Check(fed.PlainSize <= destSize, "plain inside the buffer");
  Check(std::equal(into.begin(), into.begin() + fed.PlainSize, grown.begin()),
        "same plain bytes as the checked decode, fed");
  if (fed.Error != TDecodeError::NoRoom)
    Check(fed.Error == report.Error && fed.PlainSize == report.PlainSize &&
              fed.BlockSize == report.BlockSize,
          "same ending and counts, fed");
  else
    Check(report.Error == TDecodeError::NoRoom || report.PlainSize > destSize,
          "out of room only where the plain bytes do not fit");
  return 0;
}
