// The commands of `ruvo`, on the same roads as the window: compress reads the whole
// file, packs it, proves the block by decoding it and comparing, and writes the block
// alone; decompress takes the block at a start address, decodes it with the checked
// decoder, reports where it ends, and writes the plain bytes.
#include "Commands.h"

#include "Files.h"
#include "Insert.h"
#include "LZSS.h"
#include "Report.h"

#include <cinttypes>
#include <cstdio>
#include <ostream>

int RunCompress(const TArgs& args, std::ostream& err) {
  if (!args.Force && OutputExists(args.Out))
    return Fail(err, args.Out, "already exists (use -f to overwrite)", ExitData);

  TByteArray plain;
  std::string why;
  if (!ReadWhole(args.In, plain, why)) return Fail(err, InName(args.In), why, ExitData);
  // The block's length is a signed 32-bit count.
  if (MaxPackedSize(plain.size()) > 0x7FFFFFFFu)
    return Fail(err, InName(args.In), "too large to compress (more than 1.8 GiB)", ExitData);

  const auto size = static_cast<std::uint32_t>(plain.size());
  TByteArray packed(static_cast<std::size_t>(MaxPackedSize(size)), 0);
  std::int32_t packedSize = 0;
  const char* mode = "";
  if (args.MaxSize && !args.Optimal) {
    // Exact when it fits, else the smallest block.
    TFitResult fit = FitBlock(plain, *args.MaxSize);
    if (!fit.Fits)
      return Fail(err, InName(args.In),
                  ShortfallText(fit.Block.size(), "the most allowed is", *args.MaxSize), ExitData);
    mode = fit.Mode == TInsertMode::Exact ? " exact" : " optimal";
    packed = std::move(fit.Block);
    packedSize = static_cast<std::int32_t>(packed.size());
  } else {
    packedSize = args.Optimal ? TLZ().CompressOptimal(plain, packed, size)
                              : TLZ().Compress(plain, packed, size);
    if (args.MaxSize && static_cast<std::uint64_t>(packedSize) > *args.MaxSize)
      return Fail(err, InName(args.In),
                  ShortfallText(static_cast<std::uint64_t>(packedSize), "the most allowed is",
                                *args.MaxSize),
                  ExitData);
  }

  // The proof: the block must decode to the input, reading the block alone.
  TByteArray proof;
  const std::span<const std::uint8_t> block(packed.data(), static_cast<std::size_t>(packedSize));
  const TDecodeReport report = TLZ().DecompressChecked(block, proof, plain.size());
  if (report.Error != TDecodeError::None || proof != plain ||
      report.BlockSize != static_cast<std::uint64_t>(packedSize))
    return Fail(err, InName(args.In), "compression failed its check; please report this", ExitData);

  if (!WriteWhole(args.Out, packed.data(), static_cast<std::size_t>(packedSize), args.Force, why))
    return Fail(err, OutName(args.Out), why, ExitData);
  if (!args.Quiet) err << "plain " << plain.size() << " packed " << packedSize << mode << "\n";
  return 0;
}

int RunDecompress(const TArgs& args, std::ostream& err) {
  const auto start = ParseAddress(args.Start);
  if (!start)
    return Fail(err, InName(args.In), "start address '" + args.Start + "' is no number", ExitUsage);
  if (!args.Force && OutputExists(args.Out))
    return Fail(err, args.Out, "already exists (use -f to overwrite)", ExitData);

  TByteArray data;
  std::string why;
  if (!ReadWhole(args.In, data, why)) return Fail(err, InName(args.In), why, ExitData);
  if (*start >= data.size())
    return Fail(err, InName(args.In),
                "start address " + Hex8(*start) + " lies beyond the end of the file (" +
                    std::to_string(data.size()) + " bytes)",
                ExitData);

  const std::span<const std::uint8_t> source(data.data() + *start,
                                             data.size() - static_cast<std::size_t>(*start));
  TByteArray plain;
  const TDecodeReport report = TLZ().DecompressChecked(source, plain);
  if (report.Error != TDecodeError::None)
    return Fail(err, InName(args.In),
                "no well-formed packed block at " + Hex8(*start) + ": " +
                    DecodeErrorText(report.Error),
                ExitData);

  if (!WriteWhole(args.Out, plain.data(), plain.size(), args.Force, why))
    return Fail(err, OutName(args.Out), why, ExitData);
  if (!args.Quiet)
    err << "start " << Hex8(*start) << " end " << Hex8(*start + report.FetchedSize - 1)
        << " packed " << report.BlockSize << " plain " << report.PlainSize << "\n";
  return 0;
}

int RunTool(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  const TParseResult parsed = ParseArgs(argv);
  if (!parsed.Error.empty()) {
    err << "ruvo: " << parsed.Error << "\n"
        << "Try 'ruvo --help'.\n";
    return ExitUsage;
  }
  switch (parsed.Args.Command) {
  case TCommand::Help:
    out << UsageText();
    return 0;
  case TCommand::Version:
    out << "ruvo " << RUVO_VERSION << " (RUVO CODEC)\n";
    return 0;
  case TCommand::Compress:
    return RunCompress(parsed.Args, err);
  case TCommand::Decompress:
    return RunDecompress(parsed.Args, err);
  case TCommand::Scan:
    return RunScan(parsed.Args, out, err);
  case TCommand::Extract:
    return RunExtract(parsed.Args, err);
  case TCommand::Verify:
    return RunVerify(parsed.Args, out, err);
  case TCommand::Info:
    return RunInfo(parsed.Args, out, err);
  case TCommand::Insert:
    return RunInsert(parsed.Args, err);
  case TCommand::Build:
    return RunBuild(parsed.Args, err);
  case TCommand::None:
    break;
  }
  err << UsageText();
  return ExitUsage;
}
