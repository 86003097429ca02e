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
#include <exception>
#include <mutex>
#include <thread>

namespace {

constexpr std::uint64_t PieceOfStarts = 1u << 14;

// Where this code lives in a library loaded at run time (the Python module), the system
// gives a thread the thread-local variables of each library at their first use, and
// ends the process when it has no memory for them: for the codec's working state, and
// for the C++ runtime's record of exceptions, first used when one is thrown, as
// std::bad_alloc is when memory has run out. So each thread uses both first thing, while
// that memory is still there.
constinit thread_local volatile bool ThreadStarted = false;

void ClaimThreadLocals() {
  ThreadStarted = true;
  if (std::uncaught_exceptions() != 0) ThreadStarted = false;
}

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
// Kept out of line: inlined into the thread's loop with its exception handling, the loop
// over start addresses took a few more instructions each.
[[gnu::noinline]] void ScanPiece(std::span<const std::uint8_t> image, std::uint64_t from,
                                 std::uint64_t to, const TScanOptions& options,
                                 std::vector<TBlockInfo>& found, TProbeMemo* memo,
                                 TProbeScratch& scratch) {
  TByteArray plain;
  TByteArray packed;
  for (std::uint64_t i = from; i < to; ++i) {
    const std::uint64_t start = memo != nullptr ? to - 1 - (i - from) : i;
    const auto source = image.subspan(static_cast<std::size_t>(start));
    const TProbeResult r = ProbeBlock(source, options.MaxPlain, plain, options.All, memo, &scratch);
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

// The pieces' blocks in one list, each identical block with the identical blocks it
// shares bytes with. An identical block inside another is no proof that either is not
// real: the tail of a block sometimes decodes, in step with it, as a shorter identical
// block, but so does a block that another encoder's block runs straight into, whose
// tail and the block behind it decode as one longer identical block. So both stay, and
// each names the other. Settling a list settled before gives the same again: each
// block's marks are made anew.
std::vector<TBlockInfo> Settle(std::vector<std::vector<TBlockInfo>>& found) {
  std::vector<TBlockInfo> all;
  std::vector<std::size_t> open; // identical blocks listed so far that reach past a start
  for (auto& piece : found)
    for (auto& info : piece) {
      info.Overlaps.clear();
      if (info.Identical) {
        std::erase_if(open,
                      [&](std::size_t i) { return all[i].Start + all[i].Packed <= info.Start; });
        for (const std::size_t i : open) {
          all[i].Overlaps.push_back(info.Start);
          info.Overlaps.push_back(all[i].Start);
        }
        open.push_back(all.size());
      }
      all.push_back(std::move(info));
    }
  return all;
}

} // namespace

unsigned MostScanThreads() {
  return std::clamp(2 * std::thread::hardware_concurrency(), 4u, 64u);
}

std::vector<TBlockInfo> ScanImage(std::span<const std::uint8_t> image,
                                  const TScanOptions& options) {
  const std::uint64_t to = std::min<std::uint64_t>(options.To, image.size());
  const std::uint64_t from = std::min(options.From, to);
  const std::uint64_t total = to - from;
  const std::uint64_t pieces = (total + PieceOfStarts - 1) / PieceOfStarts;
  unsigned threads = options.Threads != 0 ? options.Threads : std::thread::hardware_concurrency();
  threads = static_cast<unsigned>(std::clamp<std::uint64_t>(
      threads, 1, std::min<std::uint64_t>(MostScanThreads(), std::max<std::uint64_t>(pieces, 1))));

  std::vector<std::vector<TBlockInfo>> found(static_cast<std::size_t>(pieces));
  std::atomic<std::uint64_t> nextPiece{0};
  std::atomic<std::uint64_t> donePieces{0};
  // The first exception of any thread (memory that ran out, most often): the others stop
  // at their next piece, and it is thrown again in the calling thread once all have
  // ended, so it reaches the caller as if the scan had run in one thread.
  std::mutex failedLock;
  std::exception_ptr failed;
  std::atomic<bool> stop{false};
  // Every thread takes pieces in turn; the calling thread also reports after each of its.
  auto work = [&](bool reports) noexcept {
    ClaimThreadLocals();
    try {
      TProbeMemo memo;
      TProbeScratch scratch;
      while (!stop.load(std::memory_order_relaxed)) {
        const std::uint64_t taken = nextPiece.fetch_add(1);
        if (taken >= pieces) return;
        const std::uint64_t piece = options.All ? pieces - 1 - taken : taken;
        const std::uint64_t a = from + piece * PieceOfStarts;
        ScanPiece(image, a, std::min(to, a + PieceOfStarts), options,
                  found[static_cast<std::size_t>(piece)], options.All ? &memo : nullptr, scratch);
        const std::uint64_t done = donePieces.fetch_add(1) + 1;
        if (reports && options.Progress)
          options.Progress(std::min(total, done * PieceOfStarts), total);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failedLock);
      if (!failed) failed = std::current_exception();
      stop = true;
    }
  };

  // A thread that cannot start (the system's limit of threads or of address space) is
  // no error: the pieces go to the threads that did start, the calling thread at least.
  std::vector<std::thread> workers;
  try {
    workers.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t)
      workers.emplace_back(work, false);
  } catch (const std::exception&) {
  }
  work(true);
  for (std::thread& worker : workers)
    worker.join();
  if (failed) std::rethrow_exception(failed);

  return Settle(found);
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
    lists[0] = Settle(lists);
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
