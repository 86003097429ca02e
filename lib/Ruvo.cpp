// The C++ face (ruvo/ruvo.hpp) over the codec and the block work: each call converts
// between the face's types and the inner ones and calls the one inner operation that
// does the work. Inner types keep their global names; the face's live in `ruvo`.
#include "ruvo/ruvo.hpp"

#include "Insert.h"
#include "LZSS.h"
#include "Scan.h"

#include <cstdio>

#ifndef RUVO_LIB_VERSION
// Used only when the build passes no RUVO_LIB_VERSION of its own; Version() then reports this
// string.
#define RUVO_LIB_VERSION "0.0.0"
#endif

namespace ruvo {

namespace {

// The block's length is a signed 32-bit count in the codec.
constexpr std::uint64_t MaxBlock = 0x7FFFFFFFu;

// Has no default case, so a compiler can warn when TDecodeError gains a value that is not mapped
// here. Whatever falls out of the switch ends as Internal.
TError FromDecode(TDecodeError error) {
  switch (error) {
  case TDecodeError::None:
    return TError::None;
  case TDecodeError::PastSource:
    return TError::PastSource;
  case TDecodeError::NoRoom:
    return TError::NoRoom;
  case TDecodeError::BeforeStart:
    return TError::BeforeStart;
  case TDecodeError::SinkRefused: // no sink of the caller's is used here
    break;
  }
  return TError::Internal;
}

// Score and Reason are taken from info only for a block that is not identical. An identical one
// gets 100 and an empty reason here, whatever info holds in those fields.
TBlock FromInfo(const TBlockInfo& info) {
  TBlock block;
  block.Start = info.Start;
  block.End = info.End;
  block.Packed = info.Packed;
  block.Plain = info.Plain;
  block.Identical = info.Identical;
  block.Crc32 = info.Crc32;
  block.Score = info.Identical ? 100 : info.Score;
  if (!info.Identical) block.Reason = info.Reason;
  return block;
}

using TCompressCall = std::int32_t (TLZ::*)(const TByteArray&, TByteArray&, std::uint32_t);

// Shared body of both compress calls; the member pointer picks the codec's exact or optimal
// encoder. packed is emptied before plain is read, so plain must not be a view of packed.
TError CompressWith(TCompressCall call, TByteView plain, TBytes& packed) {
  packed.clear();
  if (plain.size() > MaxPlainSize()) return TError::TooLarge;
  // The codec reads its input from an array of its own kind.
  const TByteArray input(plain.begin(), plain.end());
  // Loses nothing: the check above keeps the size at or below MaxPlainSize(), which is less than
  // 2^31.
  const auto size = static_cast<std::uint32_t>(input.size());
  // The encoder gets an array of the worst-case length, which is cut to the real length
  // afterwards. For 16 plain bytes that is 16 + 3 + 3 = 22 bytes.
  packed.assign(static_cast<std::size_t>(::MaxPackedSize(size)), 0);
  // A fresh TLZ for the call keeps the codec's working state from being shared between threads.
  const std::int32_t length = (TLZ().*call)(input, packed, size);
  // Must come before the resize: a negative length cast to size_t would ask for a huge array, and
  // one above the bound would pad the block with zero bytes.
  if (length < 0 || static_cast<std::size_t>(length) > packed.size()) {
    packed.clear();
    return TError::Internal;
  }
  packed.resize(static_cast<std::size_t>(length));
  return TError::None;
}

} // namespace

const char* ErrorText(TError error) {
  switch (error) {
  case TError::None:
    return "";
  case TError::PastSource:
  case TError::NoRoom:
  case TError::BeforeStart:
    // The cast goes by number, so these three errors must keep the same values in TError and
    // TDecodeError; renumbering one enum alone would give the wrong text.
    return DecodeErrorText(static_cast<TDecodeError>(static_cast<int>(error)));
  case TError::TooLarge:
    return "the plain data is too large to compress (more than 1.8 GiB)";
  case TError::OutOfRange:
    return "the address lies beyond the end of the data";
  case TError::NoFit:
    return "the block does not fit the room";
  case TError::Internal:
    return "a result failed its own check; please report this";
  }
  return "unknown error";
}

const char* Version() {
  return RUVO_LIB_VERSION;
}

std::uint64_t MaxPackedSize(std::uint64_t plainSize) {
  // The leading :: is needed: without it the name finds this very function, which would call
  // itself without end.
  return ::MaxPackedSize(plainSize);
}

// Starts from an estimate that leaves out the rounding up, then steps to the exact limit. The
// estimate is 1908874349; one more byte gives a bound of exactly 2147483647 and is accepted, the
// next gives 2147483648 and is not, so the result is 1908874350.
std::uint64_t MaxPlainSize() {
  // The largest n with n + ceil((n + 1) / 8) + 3 <= MaxBlock.
  std::uint64_t n = (MaxBlock - 4) * 8 / 9;
  while (::MaxPackedSize(n + 1) <= MaxBlock)
    ++n;
  while (::MaxPackedSize(n) > MaxBlock)
    --n;
  return n;
}

TError Compress(TByteView plain, TBytes& packed) {
  return CompressWith(&TLZ::Compress, plain, packed);
}

TError CompressOptimal(TByteView plain, TBytes& packed) {
  return CompressWith(&TLZ::CompressOptimal, plain, packed);
}

TDecodeInfo Decompress(TByteView data, std::uint64_t start, TBytes& plain, std::uint64_t maxPlain) {
  TDecodeInfo info;
  info.Start = start;
  plain.clear();
  // Comes before subspan, which has undefined behaviour for an offset beyond the data. An empty
  // input fails here for any start.
  if (start >= data.size()) {
    info.Error = TError::OutOfRange;
    return info;
  }
  const TDecodeReport report =
      TLZ().DecompressChecked(data.subspan(static_cast<std::size_t>(start)), plain, maxPlain);
  info.Error = FromDecode(report.Error);
  if (info.Error != TError::None) {
    // Drops whatever was decoded before the error, so a caller gets no partial output.
    plain.clear();
    return info;
  }
  // The codec saw only the bytes from start on, so its counts are relative to start. With start
  // 100 and a block of 5 bytes, 6 bytes are fetched and End is 105, one behind the block's last
  // byte at 104.
  info.End = start + report.FetchedSize - 1;
  info.Packed = report.BlockSize;
  info.Plain = report.PlainSize;
  return info;
}

TDecodeInfo DecodeSize(TByteView data, std::uint64_t start, std::uint64_t maxPlain) {
  // Counts the plain bytes as the decoder hands them out in pieces, and keeps none.
  class TCount : public TPlainSink {
  public:
    // Accepts each piece and drops it; the sizes returned below come from the decoder's report,
    // not from this sink.
    bool Put(const std::uint8_t*, std::size_t) override { return true; }
  } count;
  TDecodeInfo info;
  info.Start = start;
  if (start >= data.size()) {
    info.Error = TError::OutOfRange;
    return info;
  }
  const TDecodeReport report = TLZ().DecompressStream(data.subspan(static_cast<std::size_t>(start)),
                                                      count, maxPlain, 1u << 16);
  info.Error = FromDecode(report.Error);
  if (info.Error != TError::None) return info;
  info.End = start + report.FetchedSize - 1;
  info.Packed = report.BlockSize;
  info.Plain = report.PlainSize;
  return info;
}

std::vector<TBlock> Scan(TByteView image, const TScanOptions& options) {
  ::TScanOptions inner;
  // The face's options and the inner ones are separate types, so a new option must be copied here
  // too or it has no effect.
  inner.From = options.From;
  inner.To = options.To;
  inner.MinPlain = options.MinPlain;
  inner.MaxPlain = options.MaxPlain;
  inner.All = options.All;
  inner.Threads = options.Threads;
  const std::vector<TBlockInfo> found = ScanImage(image, inner);
  std::vector<TBlock> blocks;
  blocks.reserve(found.size());
  for (const TBlockInfo& info : found)
    blocks.push_back(FromInfo(info));
  return blocks;
}

TBlockAt ReadBlock(TByteView image, std::uint64_t start, std::uint64_t maxPlain) {
  TBlockAt at;
  at.Block.Start = start;
  if (start >= image.size()) {
    at.Error = TError::OutOfRange;
    return at;
  }
  ::TBlockAt inner = ReadBlockAt(image, start, maxPlain);
  // On a decode error the result keeps only Error and the Start set above; Plain stays empty.
  at.Error = FromDecode(inner.Error);
  if (at.Error != TError::None) return at;
  at.Block = FromInfo(inner.Info);
  at.Plain = std::move(inner.Plain);
  return at;
}

TVerifyResult Verify(TByteView image, std::uint64_t start, std::optional<TByteView> plain,
                     std::uint64_t maxPlain) {
  TVerifyResult result;
  if (start >= image.size()) {
    result.Error = TError::OutOfRange;
    return result;
  }
  // Checked here because VerifyBlock reports only decode errors, which have no code for plain data
  // that is too large. An empty view that is given still counts as given, unlike nullopt.
  if (plain && plain->size() > MaxPlainSize()) {
    result.Error = TError::TooLarge;
    return result;
  }
  const TVerifyOutcome outcome = VerifyBlock(image, start, plain, maxPlain);
  result.Error = FromDecode(outcome.Error);
  if (result.Error != TError::None) return result;
  result.Identical = outcome.Result.Identical;
  result.BlockSize = outcome.Result.BlockSize;
  result.NewSize = outcome.Result.NewSize;
  result.FirstDiff = outcome.Result.FirstDiff;
  result.SamePlain = outcome.Result.SamePlain;
  return result;
}

TInsertResult Insert(TByteView image, TByteView plain, const TInsertOptions& options) {
  TInsertResult result;
  const std::uint64_t start = options.Start;
  // The checks whose outcome needs a code of its own come first; the messages are the
  // block work's own.
  if (start >= image.size()) {
    result.Error = TError::OutOfRange;
    result.Message = "start address " + Address(start) + " lies beyond the end of the image (" +
                     std::to_string(image.size()) + " bytes)";
    return result;
  }
  // Subtracting cannot wrap, since start is already known to be inside the image, while start +
  // Room could. In an image of 1000 bytes with start 900, a room of 100 passes and 101 is refused.
  if (options.Room && *options.Room > image.size() - start) {
    result.Error = TError::OutOfRange;
    result.Message = "the room of " + std::to_string(*options.Room) + " bytes at " +
                     Address(start) + " runs past the end of the image (" +
                     std::to_string(image.size()) + " bytes)";
    return result;
  }
  if (plain.size() > MaxPlainSize()) {
    result.Error = TError::TooLarge;
    result.Message = ErrorText(TError::TooLarge);
    return result;
  }

  ::TInsertOptions inner;
  inner.Start = start;
  inner.Room = options.Room;
  inner.Pad = options.Pad;
  inner.OverwriteBlocks = true; // the caller's room is taken as given, as it always was
  ::TInsertResult done = InsertBlock(image, plain, inner);
  // Copied before the error is looked at, so that a NoFit result still carries the length needed
  // and the room.
  result.Needed = done.Needed;
  result.Room = done.Room;
  if (!done.Error.empty()) {
    result.Message = done.Error;
    // The block work reports failure as text plus a NoFit flag; other failures count as Internal
    // unless the decode below finds a better code.
    result.Error = done.NoFit ? TError::NoFit : TError::Internal;
    if (!done.NoFit && !options.Room) {
      // Without a room given, the old block's decode is what can fail.
      TByteArray old;
      // Decodes the old block again just to learn its error code, with the same plain limit that
      // InsertBlock was given. When this decode succeeds, the Internal code and the block work's
      // message stay.
      const TDecodeReport report = TLZ().DecompressChecked(
          image.subspan(static_cast<std::size_t>(start)), old, inner.MaxPlain);
      if (report.Error != TDecodeError::None) {
        result.Error = FromDecode(report.Error);
        result.Message = "no well-formed packed block at " + Address(start) + ": " +
                         DecodeErrorText(report.Error) + " (give the room)";
      }
    }
    return result;
  }
  result.Mode = done.Mode == TInsertMode::Exact ? TMode::Exact : TMode::Optimal;
  result.Block = FromInfo(done.Block);
  result.Image = std::move(done.Image);
  return result;
}

std::string Address(std::uint64_t value) {
  char text[32];
  // Pads to eight digits and grows for larger values: 0x1234 gives $00001234. The longest result,
  // 16 digits with the $ and the terminator, takes 18 of the 32 bytes. The cast matches %llX where
  // uint64_t is another type.
  std::snprintf(text, sizeof text, "$%08llX", static_cast<unsigned long long>(value));
  return text;
}

} // namespace ruvo
