// The commands of `ruvo`, on the same roads as the window: compress reads the whole
// file, packs it, proves the block by decoding it and comparing, and writes the block
// alone; decompress takes the block at a start address, decodes it with the checked
// decoder, reports where it ends, and writes the plain bytes. Decompress streams: a
// regular input is read from the start address on as the decode goes (mapped when it
// is large) and the plain bytes go to the output in pieces as they are decoded, so its
// memory stays small whatever the plain size.
//
// Neither reads more than it can use: compress stops past the largest input whose
// block the format can count, decompress past the start address plus the longest
// block that decodes to --max-plain bytes. Running out of memory ends a command with
// its one-line error like any other failure, before anything is written.
#include "Commands.h"

#include "Files.h"
#include "Insert.h"
#include "LZSS.h"
#include "Report.h"
#include "Stream.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace {

constexpr const char* AlreadyExists = "already exists (use -f to overwrite)";
constexpr const char* IsTheInput = "is the input file itself (give another output name)";

// The largest input whose block can be counted: the block's length is a signed 32-bit
// count, so MaxPackedSize of the input must stay within it.
std::uint64_t MaxCompressInput() {
  std::uint64_t low = 0, high = 0x7FFFFFFFu; // MaxPackedSize(low) fits, (high) does not
  while (high - low > 1) {
    const std::uint64_t mid = low + (high - low) / 2;
    (MaxPackedSize(mid) <= 0x7FFFFFFFu ? low : high) = mid;
  }
  return low;
}

// The most bytes of the source that a decode stopping at maxPlain plain bytes can use.
// A literal takes one byte and gives one; a back-reference takes at most 28 code bits
// and gives at least two bytes; each eight tokens take a flag byte: so up to the stop
// the block takes at most 1.82 bytes per plain byte, plus the first code word and the
// token and code word being read. Cutting the source here changes no decode result.
std::uint64_t MostBlockBytes(std::uint64_t maxPlain) {
  return maxPlain > (UINT64_MAX - 64) / 2 ? UINT64_MAX : 2 * maxPlain + 64;
}

// Outputs of compress and decompress are left to the system to flush unless asked.
TDurability Durability(const TArgs& args) {
  return args.Synchronous ? TDurability::Synced : TDurability::Cached;
}

// Standard output, a device or a FIFO cannot take bytes back, so a block going there is
// decoded whole before any byte goes out: into memory when its plain bytes take at most
// this many bytes (one decode; the pages come in only as they are written), else once
// without output to check it and then again into the output.
constexpr std::uint64_t InMemoryBound = std::uint64_t(256) << 20;

TDecodeReport DecodeBeforeWriting(std::span<const std::uint8_t> source, TSourceFeed* feed,
                                  TFileSink& output, std::uint64_t maxPlain) {
  const std::uint64_t bound = std::min(maxPlain, InMemoryBound);
  const TLargeBuffer buffer(static_cast<std::size_t>(bound));
  if (!buffer.Bytes().empty()) {
    TDecodeReport report = TLZ().DecompressInto(source, buffer.Bytes(), feed);
    if (report.Error != TDecodeError::NoRoom || bound == maxPlain) {
      if (report.Error == TDecodeError::None &&
          !output.Put(buffer.Bytes().data(), static_cast<std::size_t>(report.PlainSize)))
        report.Error = TDecodeError::SinkRefused;
      return report;
    }
  }
  // A feed's bytes may have moved while they came.
  if (feed != nullptr) source = feed->Extend(0);
  TCountSink counter;
  const TDecodeReport trial =
      TLZ().DecompressStream(source, counter, maxPlain, StreamPieceSize, feed);
  if (trial.Error != TDecodeError::None) return trial;
  if (feed != nullptr) source = feed->Extend(0); // all the block has come
  return TLZ().DecompressStream(source, output, maxPlain);
}

// The proof decodes in pieces this large: the piece stays in the second-level cache
// while it is compared, and few of its pages have to come into memory.
constexpr std::size_t ProofPieceSize = std::size_t(128) << 10;

// "N bytes", with the short form of N beside it where there is one.
std::string Bytes(std::uint64_t n) {
  const std::string shortForm = SizeText(n);
  const std::string digits = std::to_string(n);
  return digits + " bytes" + (shortForm == digits ? "" : " (" + shortForm + ")");
}

int Compress(const TArgs& args, std::ostream& err) {
  if (SameFile(args.In, args.Out)) return Fail(err, OutName(args.Out), IsTheInput, ExitData);
  if (!args.Force && OutputExists(args.Out)) return Fail(err, args.Out, AlreadyExists, ExitData);

  // The large arrays ask for huge pages (about a tenth less time in all).
  TByteArray plain;
  ReserveLarge(plain, FileSizeHint(args.In));
  std::string why;
  switch (ReadWhole(args.In, plain, MaxCompressInput(), why)) {
  case TRead::Ok:
    break;
  case TRead::TooLarge:
    return Fail(err, InName(args.In), "too large to compress (more than 1.8 GiB)", ExitData);
  case TRead::Failed:
    return Fail(err, InName(args.In), why, ExitData);
  }

  const auto size = static_cast<std::uint32_t>(plain.size());
  // The block's room comes into memory only as the block reaches it, in huge pages
  // where the system offers them (a few faults instead of one per 4 KiB).
  const auto room = static_cast<std::size_t>(MaxPackedSize(size));
  const TLargeBuffer area(room);
  if (area.Bytes().size() != room) throw std::bad_alloc();
  std::span<std::uint8_t> packed = area.Bytes();
  TByteArray fitted;
  std::int32_t packedSize = 0;
  const char* mode = "";
  if (args.MaxSize && !args.Optimal) {
    // Exact when it fits, else the smallest block.
    TFitResult fit = FitBlock(plain, *args.MaxSize);
    if (!fit.Fits)
      return Fail(err, InName(args.In),
                  ShortfallText(fit.Block.size(), "the most allowed is", *args.MaxSize), ExitData);
    mode = fit.Mode == TInsertMode::Exact ? " exact" : " optimal";
    fitted = std::move(fit.Block);
    packed = fitted;
    packedSize = static_cast<std::int32_t>(fitted.size());
  } else {
    TLZ codec;
    TProgress progress(!args.Quiet, "compressing " + Printable(InName(args.In)), size);
    codec.Progress = [&progress](std::uint64_t done) { progress.Update(done); };
    // Optimal mode's path takes 2.5 bytes a plain byte, written once each in order:
    // huge pages spare a page fault every 4 KiB of it.
    std::optional<TLargeBuffer> work;
    if (args.Optimal) {
      work.emplace(TLZ::OptimalWorkSize(size));
      codec.WorkRoom = work->Bytes();
      // One per core, as the scan: with one processor to run on, no second thread.
      codec.Threads = args.Jobs != 0 ? args.Jobs : UsableProcessors() >= 2 ? 0 : 1;
    }
    packedSize = args.Optimal ? codec.CompressOptimal(plain, packed, size)
                              : codec.Compress(plain, packed, size);
    progress.Clear();
    if (args.MaxSize && static_cast<std::uint64_t>(packedSize) > *args.MaxSize)
      return Fail(err, InName(args.In),
                  ShortfallText(static_cast<std::uint64_t>(packedSize), "the most allowed is",
                                *args.MaxSize),
                  ExitData);
  }

  // The proof: the block must decode to the input, reading the block alone; the plain
  // bytes are checked piece by piece as they come.
  TCompareSink proof(plain);
  const std::span<const std::uint8_t> block(packed.data(), static_cast<std::size_t>(packedSize));
  const TDecodeReport report = TLZ().DecompressStream(block, proof, plain.size(), ProofPieceSize);
  if (report.Error != TDecodeError::None || proof.Matched() != plain.size() ||
      report.BlockSize != static_cast<std::uint64_t>(packedSize))
    return Fail(err, InName(args.In), "compression failed its check; please report this", ExitData);

  if (!WriteWhole(args.Out, packed.data(), static_cast<std::size_t>(packedSize), args.Force, why,
                  Durability(args)))
    return Fail(err, OutName(args.Out), why, ExitData);
  if (!args.Quiet)
    err << args.Label << "plain " << plain.size() << " packed " << packedSize << mode << "\n";
  return 0;
}

int Decompress(const TArgs& args, std::ostream& err) {
  const auto start = ParseAddress(args.Start);
  if (!start)
    return Fail(err, InName(args.In), "start address '" + args.Start + "' is no number", ExitUsage);
  if (SameFile(args.In, args.Out)) return Fail(err, OutName(args.Out), IsTheInput, ExitData);
  if (!args.Force && OutputExists(args.Out)) return Fail(err, args.Out, AlreadyExists, ExitData);

  // A pipe or a device is read as far as the start address at first, and then only as
  // far as the decode needs.
  TInputView input;
  std::string why;
  const std::uint64_t most = MostBlockBytes(args.MaxPlain);
  if (!input.Open(args.In, *start > UINT64_MAX - most ? UINT64_MAX : *start + most, why,
                  *start == UINT64_MAX ? *start : *start + 1))
    return Fail(err, InName(args.In), why, ExitData);
  const std::span<const std::uint8_t> data = input.Bytes();
  if (*start >= data.size())
    return Fail(err, InName(args.In),
                "start address " + Hex8(*start) + " lies beyond the end of the file (" +
                    std::to_string(data.size()) + " bytes)",
                ExitData);

  const std::span<const std::uint8_t> source = data.subspan(static_cast<std::size_t>(*start));
  TSourceFeed* const feed = input.FeedFrom(static_cast<std::size_t>(*start));
  auto badBlock = [&](const TDecodeReport& report) {
    // A block cut short by a failed read is the read's fault.
    if (report.Error == TDecodeError::PastSource && !input.ReadError().empty())
      return Fail(err, InName(args.In), input.ReadError(), ExitData);
    // The decode runs out of room only at the bound.
    if (report.Error == TDecodeError::NoRoom)
      return Fail(err, InName(args.In),
                  "the block at " + Hex8(*start) + " decodes to more than " + Bytes(args.MaxPlain) +
                      ", the bound set by --max-plain (default " + SizeText(DefaultMaxPlain) + ")",
                  ExitData);
    return Fail(err, InName(args.In),
                "no well-formed packed block at " + Hex8(*start) + ": " +
                    DecodeErrorText(report.Error),
                ExitData);
  };
  // The plain bytes stream into a file as they are decoded, and the file appears only
  // once the whole block has decoded; what cannot take bytes back gets none of a
  // broken block. The null device streams like a file: nobody reads what reaches it.
  TFileSink output;
  if (!output.Open(args.Out, args.Force, why, Durability(args)))
    return Fail(err, OutName(args.Out), why, ExitData);
  TProgress progress(!args.Quiet, "decompressing " + Printable(InName(args.In)), 0);
  output.Progress = &progress;
  const TDecodeReport report =
      output.TakesBack()
          ? TLZ().DecompressStream(source, output, args.MaxPlain, StreamPieceSize, feed)
          : DecodeBeforeWriting(source, feed, output, args.MaxPlain);
  progress.Clear();
  if (report.Error == TDecodeError::SinkRefused)
    return Fail(err, OutName(args.Out), output.Error(), ExitData);
  if (report.Error != TDecodeError::None) return badBlock(report);
  if (!output.Commit(why)) return Fail(err, OutName(args.Out), why, ExitData);
  if (!args.Quiet)
    err << args.Label << "start " << Hex8(*start) << " end "
        << Hex8(*start + report.FetchedSize - 1) << " packed " << report.BlockSize << " plain "
        << report.PlainSize << "\n";
  return 0;
}

} // namespace

int RunCompress(const TArgs& args, std::ostream& err) {
  return Guarded(args.In, err, [&] { return Compress(args, err); });
}

int RunDecompress(const TArgs& args, std::ostream& err) {
  return Guarded(args.In, err, [&] { return Decompress(args, err); });
}

namespace {

// compress or decompress on each input in turn, each to its own output; a failure ends
// that input only. The exit code is the first failure's, else 0.
int RunEach(const TArgs& args, std::ostream& err, int (*run)(const TArgs&, std::ostream&)) {
  if (args.Inputs.size() <= 1) return run(args, err);
  int code = 0;
  for (const std::string& in : args.Inputs) {
    TArgs one = args;
    one.In = in;
    one.Out = DefaultOutput(args.Command, in, args);
    one.Label = InName(in) + ": ";
    const int result = run(one, err);
    if (code == 0) code = result;
  }
  return code;
}

} // namespace

int RunTool(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  const TParseResult parsed = ParseArgs(argv);
  if (!parsed.Error.empty()) {
    err << "ruvo: " << Printable(parsed.Error) << "\n"
        << "Try 'ruvo --help'.\n";
    return ExitUsage;
  }
  switch (parsed.Args.Command) {
  case TCommand::Help:
    out << (parsed.Args.HelpFor.empty() ? std::string(UsageText())
                                        : CommandUsage(parsed.Args.HelpFor));
    return 0;
  case TCommand::Version:
    out << "ruvo " << RUVO_VERSION << " (RUVO CODEC)\n";
    return 0;
  case TCommand::Compress:
    return RunEach(parsed.Args, err, RunCompress);
  case TCommand::Decompress:
    return RunEach(parsed.Args, err, RunDecompress);
  case TCommand::Scan:
    return Guarded(parsed.Args.In, err, [&] { return RunScan(parsed.Args, out, err); });
  case TCommand::Extract:
    return Guarded(parsed.Args.In, err, [&] { return RunExtract(parsed.Args, err); });
  case TCommand::Verify:
    return Guarded(parsed.Args.In, err, [&] { return RunVerify(parsed.Args, out, err); });
  case TCommand::Info:
    return Guarded(parsed.Args.In, err, [&] { return RunInfo(parsed.Args, out, err); });
  case TCommand::Insert:
    return Guarded(parsed.Args.In, err, [&] { return RunInsert(parsed.Args, err); });
  case TCommand::Build:
    // Without --image the folder is what build was given.
    return Guarded(parsed.Args.In.empty() ? parsed.Args.Dir : parsed.Args.In, err,
                   [&] { return RunBuild(parsed.Args, err); });
  case TCommand::Free:
    return Guarded(parsed.Args.In, err, [&] { return RunFree(parsed.Args, out, err); });
  case TCommand::None:
    break;
  }
  err << UsageText();
  return ExitUsage;
}
