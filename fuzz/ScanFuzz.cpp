// Fuzz target: the scan's probe on arbitrary bytes, against the codec.
//
// The probe must stop where the checked decoder stops, with the same counts and plain
// bytes, and it may drop a block only when that block is not the exact encoder's: a
// block that compresses again to exactly its bytes must pass every check. The input is
// also taken as plain bytes: their exact block must pass too. Last, a scan over the
// input lists only blocks that really are identical.
#include "Check.h"
#include "Scan.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace {

constexpr std::uint64_t PlainCap = 1 << 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  TByteArray plain;
  const TProbeResult on = ProbeBlock(bytes, PlainCap, plain, true);
  TByteArray decoded;
  const TDecodeReport report = TLZ().DecompressChecked(bytes, decoded, PlainCap);
  switch (report.Error) {
  case TDecodeError::None:
    Check(on.Verdict == TProbeVerdict::Block || on.Verdict == TProbeVerdict::NotExact,
          "the probe stops where the decoder reaches the end");
    Check(on.Packed == report.BlockSize && on.Plain == report.PlainSize, "the same counts");
    Check(std::equal(decoded.begin(), decoded.end(), plain.begin()), "the same plain bytes");
    break;
  case TDecodeError::NoRoom:
    Check(on.Verdict == TProbeVerdict::TooLarge, "the same limit on the plain bytes");
    break;
  default:
    Check(on.Verdict == TProbeVerdict::DecodeError, "the same decode error");
    break;
  }
  if (report.Error == TDecodeError::None) {
    const TByteArray again = CompressExactBlock(decoded);
    const bool identical = again.size() == report.BlockSize &&
                           std::equal(again.begin(), again.end(), bytes.begin());
    if (identical) {
      const TProbeResult r = ProbeBlock(bytes, PlainCap, plain);
      Check(r.Verdict == TProbeVerdict::Block, "an identical block passes every check");
    }
  }

  const TByteArray block = CompressExactBlock(bytes);
  const TProbeResult own = ProbeBlock(block, UINT64_MAX, plain);
  Check(own.Verdict == TProbeVerdict::Block && own.Packed == block.size() && own.Plain == size,
        "the exact block of the input passes every check");

  TScanOptions options;
  options.MinPlain = 0;
  options.Threads = 1;
  options.MaxPlain = PlainCap;
  for (const TBlockInfo& b : ScanImage(bytes, options)) {
    TByteArray p;
    const auto source = bytes.subspan(static_cast<std::size_t>(b.Start));
    TLZ().DecompressChecked(source, p, PlainCap);
    const TByteArray a = CompressExactBlock(p);
    Check(b.Identical && a.size() == b.Packed && std::equal(a.begin(), a.end(), source.begin()),
          "the scan lists identical blocks only");
  }
  return 0;
}
