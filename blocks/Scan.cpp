// The scan over an image, and the identity check of one block.
//
// The start addresses are cut into pieces that the threads take in turn, each thread
// with its own probe state, plain array and codec (the codec keeps its working state
// per thread). A probe that passes every check is compressed again and compared with
// the image's bytes; in the mode that lists every block, the probe decodes on past a
// broken property and the share of tokens before it becomes the block's score.
#include "Scan.h"

#include "Checksum.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

constexpr std::uint64_t PieceOfStarts = 1u << 14;

std::uint64_t EndAddress(std::uint64_t start, std::uint64_t packed) {
  return start + ((packed + 1) & ~std::uint64_t(1)) - 1;
}

// Compresses plain[0..size) and tells whether that gives exactly `block`.
bool CompressesTo(const TByteArray& plain, std::uint64_t size, std::span<const std::uint8_t> block,
                  TByteArray& packed) {
  if (MaxPackedSize(size) > 0x7FFFFFFFu) return false;
  packed.resize(static_cast<std::size_t>(MaxPackedSize(size)));
  const std::int32_t n = TLZ().Compress(plain, packed, static_cast<std::uint32_t>(size));
  return static_cast<std::uint64_t>(n) == block.size() &&
         std::equal(block.begin(), block.end(), packed.begin());
}

// Score and reason of a block that is not identical, from the probe run on to its end.
void Explain(const TProbeResult& r, TBlockInfo& info) {
  if (r.Verdict == TProbeVerdict::NotExact) {
    info.Score = static_cast<int>(std::min<std::uint64_t>(99, r.GoodTokens * 100 / r.Tokens));
    info.Reason = r.Broken;
  } else {
    info.Score = 99;
    info.Reason = "compresses again to another block";
  }
}

// Looks at every start address in [from, to) and adds what it finds to `found`.
// The list of every block decodes on past broken properties, so junk is dropped only by
// a decode error; there the start addresses go from the end down, with a memo of dead
// states (kept by each thread for all its pieces, which it takes from the end down).
void ScanPiece(std::span<const std::uint8_t> image, std::uint64_t from, std::uint64_t to,
               const TScanOptions& options, std::vector<TBlockInfo>& found, TProbeMemo* memo) {
  TByteArray plain;
  TByteArray packed;
  for (std::uint64_t i = from; i < to; ++i) {
    const std::uint64_t start = memo != nullptr ? to - 1 - (i - from) : i;
    const auto source = image.subspan(static_cast<std::size_t>(start));
    const TProbeResult r = ProbeBlock(source, options.MaxPlain, plain, options.All, memo);
    if (r.Verdict != TProbeVerdict::Block && r.Verdict != TProbeVerdict::NotExact) continue;
    if (r.Plain < options.MinPlain) continue;
    TBlockInfo info;
    info.Start = start;
    info.End = EndAddress(start, r.Packed);
    info.Packed = r.Packed;
    info.Plain = r.Plain;
    if (r.Verdict == TProbeVerdict::Block)
      info.Identical = CompressesTo(plain, r.Plain, source.first(r.Packed), packed);
    if (!info.Identical) {
      if (!options.All) continue;
      Explain(r, info);
    }
    info.Crc32 = Crc32(std::span<const std::uint8_t>(plain.data(), r.Plain));
    found.push_back(std::move(info));
  }
  if (memo != nullptr) std::reverse(found.begin(), found.end());
}

// The lists of consecutive ranges of start addresses, in order, joined into one. Blocks
// that start inside an identical block listed before them are dropped (but for the list
// of everything): bytes of an image belong to one block, and the tail of a block
// sometimes decodes, in step with it, as a shorter identical block. Joining lists that
// were joined before gives the same as joining their pieces, since a dropped block never
// drops another.
std::vector<TBlockInfo> JoinFound(std::vector<std::vector<TBlockInfo>>& found,
                                  const TScanOptions& options) {
  std::vector<TBlockInfo> all;
  std::uint64_t coveredTo = 0;
  for (auto& piece : found)
    for (auto& info : piece) {
      if (!options.All && info.Start < coveredTo) continue;
      if (info.Identical) coveredTo = std::max(coveredTo, info.Start + info.Packed);
      all.push_back(std::move(info));
    }
  return all;
}

} // namespace

std::vector<TBlockInfo> ScanImage(std::span<const std::uint8_t> image,
                                  const TScanOptions& options) {
  const std::uint64_t to = std::min<std::uint64_t>(options.To, image.size());
  const std::uint64_t from = std::min(options.From, to);
  const std::uint64_t total = to - from;
  const std::uint64_t pieces = (total + PieceOfStarts - 1) / PieceOfStarts;
  unsigned threads = options.Threads != 0 ? options.Threads : std::thread::hardware_concurrency();
  threads = static_cast<unsigned>(
      std::clamp<std::uint64_t>(threads, 1, std::max<std::uint64_t>(pieces, 1)));

  std::vector<std::vector<TBlockInfo>> found(static_cast<std::size_t>(pieces));
  std::atomic<std::uint64_t> nextPiece{0};
  std::atomic<std::uint64_t> donePieces{0};
  // Every thread takes pieces in turn; the calling thread also reports after each of its.
  auto work = [&](bool reports) {
    TProbeMemo memo;
    for (;;) {
      const std::uint64_t taken = nextPiece.fetch_add(1);
      if (taken >= pieces) return;
      const std::uint64_t piece = options.All ? pieces - 1 - taken : taken;
      const std::uint64_t a = from + piece * PieceOfStarts;
      ScanPiece(image, a, std::min(to, a + PieceOfStarts), options,
                found[static_cast<std::size_t>(piece)], options.All ? &memo : nullptr);
      const std::uint64_t done = donePieces.fetch_add(1) + 1;
      if (reports && options.Progress)
        options.Progress(std::min(total, done * PieceOfStarts), total);
    }
  };

  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t)
    workers.emplace_back(work, false);
  work(true);
  for (std::thread& worker : workers)
    worker.join();

  return JoinFound(found, options);
}

std::vector<TBlockInfo> ScanImageInSteps(std::span<const std::uint8_t> image,
                                         const TScanOptions& options, const TScanSteps& steps) {
  const std::uint64_t to = std::min<std::uint64_t>(options.To, image.size());
  const std::uint64_t from = std::min(options.From, to);
  const std::uint64_t total = to - from;
  const std::uint64_t window = std::max<std::uint64_t>(steps.Window, 1);
  std::vector<std::vector<TBlockInfo>> lists(2);
  for (std::uint64_t a = from; a < to; a += std::min(window, to - a)) {
    if (steps.Stop != nullptr && steps.Stop->load()) break;
    TScanOptions part = options;
    part.From = a;
    part.To = a + std::min(window, to - a);
    part.Progress = [&](std::uint64_t done, std::uint64_t) {
      if (options.Progress) options.Progress(a - from + done, total);
    };
    lists[1] = ScanImage(image, part);
    lists[0] = JoinFound(lists, options);
    lists[1].clear();
    if (steps.Found) steps.Found(lists[0], part.To - from, total);
  }
  return std::move(lists[0]);
}

TByteArray CompressExactBlock(std::span<const std::uint8_t> plain) {
  const TByteArray copy(plain.begin(), plain.end());
  TByteArray packed(static_cast<std::size_t>(MaxPackedSize(copy.size())), 0);
  const std::int32_t n = TLZ().Compress(copy, packed, static_cast<std::uint32_t>(copy.size()));
  packed.resize(static_cast<std::size_t>(n));
  return packed;
}

TByteArray CompressOptimalBlock(std::span<const std::uint8_t> plain) {
  const TByteArray copy(plain.begin(), plain.end());
  TByteArray packed(static_cast<std::size_t>(MaxPackedSize(copy.size())), 0);
  packed.resize(static_cast<std::size_t>(
      TLZ().CompressOptimal(copy, packed, static_cast<std::uint32_t>(copy.size()))));
  return packed;
}

bool IsSmallestBlock(std::span<const std::uint8_t> block, std::span<const std::uint8_t> plain) {
  if (MaxPackedSize(plain.size()) > 0x7FFFFFFFu) return false;
  const TByteArray smallest = CompressOptimalBlock(plain);
  return std::equal(block.begin(), block.end(), smallest.begin(), smallest.end());
}

std::uint64_t FirstDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const auto d = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<std::uint64_t>(d.first - a.begin());
}

TVerifyOutcome VerifyBlock(std::span<const std::uint8_t> image, std::uint64_t start,
                           const std::optional<std::span<const std::uint8_t>>& plain,
                           std::uint64_t maxPlain) {
  TVerifyOutcome outcome;
  if (start >= image.size()) {
    outcome.Error = TDecodeError::PastSource;
    return outcome;
  }
  const auto source = image.subspan(static_cast<std::size_t>(start));
  TByteArray own;
  const TDecodeReport report = TLZ().DecompressChecked(source, own, maxPlain);
  if (report.Error != TDecodeError::None) {
    outcome.Error = report.Error;
    return outcome;
  }
  const std::span<const std::uint8_t> wanted = plain ? *plain : std::span<const std::uint8_t>(own);
  const TByteArray again = CompressExactBlock(wanted);
  const auto block = source.first(static_cast<std::size_t>(report.BlockSize));
  TVerifyResult& r = outcome.Result;
  r.BlockSize = report.BlockSize;
  r.NewSize = again.size();
  r.Identical = std::equal(block.begin(), block.end(), again.begin(), again.end());
  r.FirstDiff = FirstDifference(block, again);
  r.SamePlain = std::equal(wanted.begin(), wanted.end(), own.begin(), own.end());
  r.Smallest = !r.Identical && r.SamePlain && IsSmallestBlock(block, wanted);
  return outcome;
}

TBlockAt ReadBlockAt(std::span<const std::uint8_t> image, std::uint64_t start,
                     std::uint64_t maxPlain) {
  TBlockAt at;
  if (start >= image.size()) {
    at.Error = TDecodeError::PastSource;
    return at;
  }
  const auto source = image.subspan(static_cast<std::size_t>(start));
  const TDecodeReport report = TLZ().DecompressChecked(source, at.Plain, maxPlain);
  if (report.Error != TDecodeError::None) {
    at.Error = report.Error;
    at.Plain.clear();
    return at;
  }
  TBlockInfo& info = at.Info;
  info.Start = start;
  info.Packed = report.BlockSize;
  info.End = EndAddress(start, report.BlockSize);
  info.Plain = report.PlainSize;
  info.Crc32 = Crc32(at.Plain);
  const TByteArray again = CompressExactBlock(at.Plain);
  const auto block = source.first(static_cast<std::size_t>(report.BlockSize));
  info.Identical = std::equal(block.begin(), block.end(), again.begin(), again.end());
  info.Smallest = !info.Identical && IsSmallestBlock(block, at.Plain);
  if (!info.Identical && !info.Smallest) {
    TByteArray scratch;
    Explain(ProbeBlock(source, maxPlain, scratch, true), info);
  }
  return at;
}

TFillRun FillRunAt(std::span<const std::uint8_t> image, std::uint64_t from) {
  TFillRun run;
  if (from >= image.size()) return run;
  run.Byte = image[static_cast<std::size_t>(from)];
  std::uint64_t end = from;
  while (end < image.size() && image[static_cast<std::size_t>(end)] == run.Byte)
    ++end;
  run.Length = end - from;
  return run;
}
