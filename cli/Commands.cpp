// The commands of `ruvo`, on the same roads as the window: compress reads the whole
// file, packs it, proves the block by decoding it and comparing, and writes the block
// alone; decompress takes the block at a start address, decodes it with the checked
// decoder, reports where it ends, and writes the plain bytes. Decompress streams: the
// input is mapped and the plain bytes go to the output in pieces as they are decoded,
// so its memory stays small whatever the sizes.
#include "Commands.h"

#include "Files.h"
#include "LZSS.h"
#include "Stream.h"

#include <cinttypes>
#include <cstdio>
#include <ostream>

namespace {

constexpr int ExitData = 1;
constexpr int ExitUsage = 2;

std::string Name(const std::string& path) {
  return path == "-" ? "(standard input)" : path;
}
std::string OutName(const std::string& path) {
  return path == "-" ? "(standard output)" : path;
}

int Fail(std::ostream& err, const std::string& file, const std::string& what, int code) {
  err << "ruvo: " << file << ": " << what << "\n";
  return code;
}

std::string Hex8(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "$%08" PRIX64, value);
  return text;
}

} // namespace

int RunCompress(const TArgs& args, std::ostream& err) {
  if (!args.Force && OutputExists(args.Out))
    return Fail(err, args.Out, "already exists (use -f to overwrite)", ExitData);

  // The large arrays ask for huge pages (about a tenth less time in all).
  TByteArray plain;
  ReserveLarge(plain, FileSizeHint(args.In));
  std::string why;
  if (!ReadWhole(args.In, plain, why)) return Fail(err, Name(args.In), why, ExitData);
  // The block's length is a signed 32-bit count.
  if (MaxPackedSize(plain.size()) > 0x7FFFFFFFu)
    return Fail(err, Name(args.In), "too large to compress (more than 1.8 GiB)", ExitData);

  const auto size = static_cast<std::uint32_t>(plain.size());
  TByteArray packed;
  ReserveLarge(packed, static_cast<std::size_t>(MaxPackedSize(size)));
  packed.resize(static_cast<std::size_t>(MaxPackedSize(size)));
  TLZ codec;
  TProgress progress(!args.Quiet, "compressing " + Name(args.In), size);
  codec.Progress = [&progress](std::uint64_t done) { progress.Update(done); };
  const std::int32_t packedSize = args.Optimal ? codec.CompressOptimal(plain, packed, size)
                                               : codec.Compress(plain, packed, size);
  progress.Clear();

  // The proof: the block must decode to the input, reading the block alone; the plain
  // bytes are checked piece by piece as they come.
  TCompareSink proof(plain);
  const std::span<const std::uint8_t> block(packed.data(), static_cast<std::size_t>(packedSize));
  const TDecodeReport report = TLZ().DecompressStream(block, proof, plain.size());
  if (report.Error != TDecodeError::None || proof.Matched() != plain.size() ||
      report.BlockSize != static_cast<std::uint64_t>(packedSize))
    return Fail(err, Name(args.In), "compression failed its check; please report this", ExitData);

  if (!WriteWhole(args.Out, packed.data(), static_cast<std::size_t>(packedSize), args.Force, why))
    return Fail(err, OutName(args.Out), why, ExitData);
  if (!args.Quiet) err << "plain " << plain.size() << " packed " << packedSize << "\n";
  return 0;
}

int RunDecompress(const TArgs& args, std::ostream& err) {
  const auto start = ParseAddress(args.Start);
  if (!start)
    return Fail(err, Name(args.In), "start address '" + args.Start + "' is no number", ExitUsage);
  if (!args.Force && OutputExists(args.Out))
    return Fail(err, args.Out, "already exists (use -f to overwrite)", ExitData);

  TInputView input;
  std::string why;
  if (!input.Open(args.In, why)) return Fail(err, Name(args.In), why, ExitData);
  const std::span<const std::uint8_t> data = input.Bytes();
  if (*start >= data.size())
    return Fail(err, Name(args.In),
                "start address " + Hex8(*start) + " lies beyond the end of the file (" +
                    std::to_string(data.size()) + " bytes)",
                ExitData);

  // The plain bytes stream into the output as they are decoded. A file appears only
  // once the whole block has decoded; standard output cannot take bytes back, so the
  // block is decoded once without output first.
  const std::span<const std::uint8_t> source = data.subspan(static_cast<std::size_t>(*start));
  auto badBlock = [&](const TDecodeReport& report) {
    return Fail(err, Name(args.In),
                "no well-formed packed block at " + Hex8(*start) + ": " +
                    DecodeErrorText(report.Error),
                ExitData);
  };
  if (args.Out == "-") {
    TCountSink counter;
    const TDecodeReport trial = TLZ().DecompressStream(source, counter);
    if (trial.Error != TDecodeError::None) return badBlock(trial);
  }
  TFileSink output;
  if (!output.Open(args.Out, args.Force, why)) return Fail(err, OutName(args.Out), why, ExitData);
  TProgress progress(!args.Quiet, "decompressing " + Name(args.In), 0);
  output.Progress = &progress;
  const TDecodeReport report = TLZ().DecompressStream(source, output);
  progress.Clear();
  if (report.Error == TDecodeError::SinkRefused)
    return Fail(err, OutName(args.Out), output.Error(), ExitData);
  if (report.Error != TDecodeError::None) return badBlock(report);
  if (!output.Commit(why)) return Fail(err, OutName(args.Out), why, ExitData);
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
  case TCommand::None:
    break;
  }
  err << UsageText();
  return ExitUsage;
}
