// Insert and build: the room, the mode, the checks made before any byte changes, the new
// image and its read-back (see Insert.h).
#include "Insert.h"

#include "Checksum.h"

#include <algorithm>

namespace {

// Writes packed blocks into a copy of an image: one block, in place or at a new address, through
// InsertBlock, or the changed blocks of a manifest through BuildImage. Both check addresses, rooms
// and neighbouring blocks against the input bytes first. FitBlock then picks the encoding, the
// block is copied in, and BlockReadsBack decodes it again from the new image. The input span is
// not written to, and a result with an error or a block that is too long carries no image.
std::string Hex8(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "$%08llX", static_cast<unsigned long long>(value));
  return text;
}

std::string Bytes(std::uint64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// Whether [a, a + aSize) and [b, b + bSize) share a byte.
bool Overlap(std::uint64_t a, std::uint64_t aSize, std::uint64_t b, std::uint64_t bSize) {
  // The ranges are half-open, so neighbours that only touch do not overlap: for [0, 4) and [4, 8)
  // the test 4 < 4 fails. An empty range overlaps nothing.
  return aSize > 0 && bSize > 0 && a < b + bSize && b < a + aSize;
}

// The room [start, start + room) inside an image of `size` bytes, or the error.
std::string RoomError(std::uint64_t start, std::uint64_t room, std::uint64_t size) {
  // Subtracting avoids the wrap-around that start + room could have. It needs start <= size, which
  // the callers check beforehand.
  if (room > size - start)
    return "the room of " + Bytes(room) + " at " + Hex8(start) +
           " runs past the end of the image (" + Bytes(size) + ")";
  return {};
}

// Also used for an address equal to the size, since the last byte of the image is at size - 1.
std::string BeyondError(const char* what, std::uint64_t address, std::uint64_t size) {
  return std::string(what) + " " + Hex8(address) + " lies beyond the end of the image (" +
         Bytes(size) + ")";
}

// The packed length of the block at start, or the error.
std::optional<std::uint64_t> OldBlockLength(std::span<const std::uint8_t> image,
                                            std::uint64_t start, std::uint64_t maxPlain,
                                            std::string& error) {
  TByteArray plain;
  // The block's end is known only after decoding, so the decoder gets everything from start to the
  // end of the image. The plain bytes are dropped; only the length is wanted. The caller has to
  // make sure that start lies inside the image.
  const TDecodeReport report =
      TLZ().DecompressChecked(image.subspan(static_cast<std::size_t>(start)), plain, maxPlain);
  if (report.Error != TDecodeError::None) {
    error = "no well-formed packed block at " + Hex8(start) + ": " + DecodeErrorText(report.Error);
    return std::nullopt;
  }
  return report.BlockSize;
}

// The checks of a move's pointers; empty when all hold.
std::string PointerError(std::span<const std::uint8_t> image, const TInsertOptions& options,
                         std::uint64_t newRoom, std::uint64_t oldRoom) {
  const std::uint64_t size = image.size();
  // Read without a test, because InsertBlock calls this only for a move.
  const std::uint64_t to = *options.MoveTo;
  // Testing the larger of the two addresses covers both sums below, so neither can wrap.
  if (options.Base > UINT64_MAX - std::max(options.Start, to))
    return "the base " + Hex8(options.Base) + " is too large";
  const std::uint64_t oldValue = options.Start + options.Base;
  const std::uint64_t newValue = to + options.Base;
  const auto& places = options.Pointers;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const TPointerPlace& p = places[i];
    const std::uint64_t width = PointerWidth(p.Format);
    const std::string name =
        "the pointer at " + Hex8(p.Offset) + " (" + std::string(PointerFormatName(p.Format)) + ")";
    // The offset is tested first so that size - p.Offset cannot wrap below zero.
    if (p.Offset >= size || width > size - p.Offset)
      return name + " reaches past the end of the image (" + Bytes(size) + ")";
    // Pointers are written after the block, so one inside the new room would overwrite packed
    // bytes or padding.
    if (Overlap(p.Offset, width, to, newRoom)) return name + " lies inside the room at " + Hex8(to);
    // Only a fill rewrites the old room. Without one, a pointer that lies there is allowed.
    if (options.Fill && Overlap(p.Offset, width, options.Start, oldRoom))
      return name + " lies inside the old block's room at " + Hex8(options.Start);
    // Comparing with the earlier places alone covers each pair once. The same offset listed twice
    // is refused here too.
    for (std::size_t j = 0; j < i; ++j)
      if (Overlap(p.Offset, width, places[j].Offset, PointerWidth(places[j].Format)))
        return name + " overlaps the pointer at " + Hex8(places[j].Offset);
    // The place must already hold the old address, which catches a wrong offset or format before
    // anything is overwritten. For a block at $1000 and a base of $8000 it has to read $9000.
    const std::uint64_t holds = *ReadPointer(image, p.Offset, p.Format);
    if (holds != oldValue)
      return name + " holds " + Hex8(holds) + ", not the block's address plus the base (" +
             Hex8(oldValue) + ")";
    // That the old value fitted says nothing about the new one: a move to a higher address can
    // exceed what the format holds.
    if (newValue > PointerMaxValue(p.Format))
      return name + " cannot hold the new address plus the base (" + Hex8(newValue) + ")";
  }
  return {};
}

TBlockInfo WrittenBlock(std::uint64_t start, const TFitResult& fit,
                        std::span<const std::uint8_t> plain) {
  const TByteArray& block = fit.Block;
  TBlockInfo b;
  b.Start = start;
  b.Packed = block.size();
  // End is the last address once the length is rounded up to an even number. At start $100,
  // lengths 5 and 6 both count as 6 and give $105.
  b.End = start + ((block.size() + 1) & ~std::uint64_t(1)) - 1;
  b.Plain = plain.size();
  // The smallest block is taken only when it is shorter than the exact one.
  b.Identical = fit.Mode == TInsertMode::Exact;
  b.Smallest = fit.Mode == TInsertMode::Optimal;
  b.Crc32 = Crc32(plain);
  return b;
}

// The refusal of a room with another identical block inside, or empty. When that block
// ends where the block at `except` ends, the bytes cannot tell which it is: a block that
// the one at `except` runs straight into, or that block's own tail, which sometimes
// decodes as a shorter identical block too (often so in blocks of random-looking data).
// The message says so, since only the person knows.
std::string HiddenBlockError(std::span<const std::uint8_t> image, const char* what,
                             std::uint64_t at, std::uint64_t room, std::uint64_t except,
                             std::uint64_t maxPlain) {
  // The block at `except` is the one being replaced or moved, so finding it is no reason to
  // refuse.
  const auto other = BlockInsideRoom(image, at, room, except, maxPlain);
  if (!other) return {};
  std::string why = std::string(what) + " of " + Bytes(room) + " at " + Hex8(at) +
                    " reaches over the identical block at " + Hex8(other->Start) + " (" +
                    Bytes(other->Packed) + ")";
  // Only a block that starts later can be the tail of the one at `except`, so only then is that
  // block decoded to learn where it ends. For example, 64 bytes at $100 and 32 bytes at $120 both
  // end before $140.
  if (other->Start > except) {
    const TBlockAt block = ReadBlockAt(image, except, maxPlain);
    if (block.Error == TDecodeError::None &&
        other->Start + other->Packed == except + block.Info.Packed)
      why += ", which ends where the block at " + Hex8(except) +
             " ends (a block hidden behind it, or its own tail that also decodes as a block)";
  }
  return why + "; --overwrite-blocks writes it anyway";
}

} // namespace

std::optional<TBlockInfo> BlockInsideRoom(std::span<const std::uint8_t> image, std::uint64_t at,
                                          std::uint64_t room, std::uint64_t except,
                                          std::uint64_t maxPlain) {
  TScanOptions options;
  options.From = at;
  // An end past 64 bits is held at the maximum; wrapped around, it would become a small address
  // before the start.
  options.To = room > UINT64_MAX - at ? UINT64_MAX : at + room;
  options.MaxPlain = maxPlain;
  // Returns the first block in the scan's order that starts anywhere but at `except`; further ones
  // are not reported.
  for (TBlockInfo& b : ScanImage(image, options))
    if (b.Start != except) return std::move(b);
  return std::nullopt;
}

const char* InsertModeName(TInsertMode mode) {
  return mode == TInsertMode::Exact ? "exact" : "optimal";
}

std::string GroupedDigits(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains: 1234567 gets one before index 1
    // (six left) and one before index 4 (three left), giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// Requires needed > most, since the unsigned difference would wrap otherwise. For 1200 and 1000
// with the limit "room is" it gives "needs 1,200 bytes, room is 1,000: 200 short".
std::string ShortfallText(std::uint64_t needed, const std::string& limit, std::uint64_t most) {
  return "needs " + GroupedDigits(needed) + " bytes, " + limit + " " + GroupedDigits(most) + ": " +
         GroupedDigits(needed - most) + " short";
}

// Tries the exact encoder first and the optimal one only when the exact block is too long, so a
// block that fits keeps the exact form.
TFitResult FitBlock(std::span<const std::uint8_t> plain, std::uint64_t most) {
  TFitResult r;
  r.Block = CompressExactBlock(plain);
  r.Mode = TInsertMode::Exact;
  if (r.Block.size() > most) {
    TByteArray optimal = CompressOptimalBlock(plain);
    // A tie keeps the exact block. The shorter one is kept even if it does not fit either, so the
    // shortfall is counted from the best size reached: with room 100, exact 110 and optimal 104,
    // the caller reports 4 bytes short.
    if (optimal.size() < r.Block.size()) {
      r.Block = std::move(optimal);
      r.Mode = TInsertMode::Optimal;
    }
  }
  r.Fits = r.Block.size() <= most;
  return r;
}

bool BlockReadsBack(std::span<const std::uint8_t> image, std::uint64_t start,
                    std::span<const std::uint8_t> plain, std::uint64_t packed) {
  if (start >= image.size()) return false;
  TByteArray back;
  const TDecodeReport report =
      TLZ().DecompressChecked(image.subspan(static_cast<std::size_t>(start)), back, plain.size());
  // Equal plain bytes are not enough: the decoded length must match as well, or the decoder
  // stopped somewhere other than at the end of the written block.
  return report.Error == TDecodeError::None && report.BlockSize == packed &&
         std::equal(back.begin(), back.end(), plain.begin(), plain.end());
}

// Each check leans on the ones before it: addresses first, then rooms, which subtract those
// addresses, then pointers, which need both rooms. Compression comes after all of them, and the
// image is copied only once the block is known to fit.
TInsertResult InsertBlock(std::span<const std::uint8_t> image, std::span<const std::uint8_t> plain,
                          const TInsertOptions& options) {
  TInsertResult r;
  const std::uint64_t size = image.size();
  const std::uint64_t start = options.Start;
  const bool move = options.MoveTo.has_value();
  // From here on `at` is where the block is written, while `start` stays the address of the old
  // block. Without a move they are equal.
  const std::uint64_t at = move ? *options.MoveTo : start;
  if (start >= size) {
    r.Error = BeyondError("start address", start, size);
    return r;
  }
  if (!move && (!options.Pointers.empty() || options.Fill)) {
    r.Error = "pointers and a fill belong to a move to a new address";
    return r;
  }
  if (move) {
    if (at >= size) {
      r.Error = BeyondError("the new address", at, size);
      return r;
    }
    if (!options.Room) {
      r.Error = "a move needs the room at the new address";
      return r;
    }
  }
  if (options.Room) {
    r.Room = *options.Room;
    r.Error = RoomError(at, r.Room, size);
    if (!r.Error.empty()) return r;
  } else {
    // With no room given, the old block's own packed length is the limit, so a replacement may not
    // be even one byte longer.
    const auto length = OldBlockLength(image, start, options.MaxPlain, r.Error);
    if (!length) {
      r.Error += " (give the room with --room)";
      return r;
    }
    r.Room = *length;
  }
  if (move) {
    if (options.Fill) {
      const auto length = OldBlockLength(image, start, options.MaxPlain, r.Error);
      if (!length) {
        r.Error = "the fill needs the old block: " + r.Error;
        return r;
      }
      // The fill covers at least the whole old block, whatever room was given for it. For a block
      // of 90 bytes, a given 64 becomes 90 and a given 128 stays 128.
      r.OldRoom = std::max(*length, options.OldRoom.value_or(0));
      r.Error = RoomError(start, r.OldRoom, size);
      if (!r.Error.empty()) return r;
    }
    r.Error = PointerError(image, options, r.Room, r.OldRoom);
    if (!r.Error.empty()) return r;
    // One value serves all pointers. PointerError has already ruled out that this sum wraps or is
    // too large for a listed format.
    r.PointerValue = at + options.Base;
  }
  // The worst-case packed size is tested, not the real one, so data over the limit is refused even
  // if it would pack well.
  if (MaxPackedSize(plain.size()) > 0x7FFFFFFFu) {
    r.Error = "the plain data is too large to compress (more than 1.8 GiB)";
    return r;
  }
  if (!options.OverwriteBlocks) {
    // `start` is the exception even for a move: the old block may lie within the new room without
    // blocking it.
    r.Error = HiddenBlockError(image, "the room", at, r.Room, start, options.MaxPlain);
    if (r.Error.empty() && options.Fill)
      r.Error = HiddenBlockError(image, "the old room", start, r.OldRoom, start, options.MaxPlain);
    if (!r.Error.empty()) return r;
  }

  const TFitResult fit = FitBlock(plain, r.Room);
  r.Mode = fit.Mode;
  if (!fit.Fits) {
    // NoFit sets this refusal apart from the others, and Needed gives the caller the size to look
    // for elsewhere.
    r.NoFit = true;
    r.Needed = fit.Block.size();
    r.Error = ShortfallText(fit.Block.size(), "room is", r.Room);
    return r;
  }

  // Every check has passed: the new image.
  r.Image.assign(image.begin(), image.end());
  const auto begin = r.Image.begin();
  // The fill has to come before the copy. The new room may overlap the old one, as with a move
  // from $100 to $120, and a later fill would wipe out the new block.
  if (options.Fill)
    std::fill_n(begin + static_cast<std::ptrdiff_t>(start), r.OldRoom, *options.Fill);
  const auto where = begin + static_cast<std::ptrdiff_t>(at);
  std::copy(fit.Block.begin(), fit.Block.end(), where);
  // The padding starts behind the block and stops at the room's end. The fit check above ensures
  // that this range does not run backwards.
  if (options.Pad)
    std::fill(where + static_cast<std::ptrdiff_t>(fit.Block.size()),
              where + static_cast<std::ptrdiff_t>(r.Room), *options.Pad);
  for (const TPointerPlace& p : options.Pointers)
    WritePointer(r.Image, p.Offset, p.Format, r.PointerValue); // checked above

  // Done after the fill, padding and pointers, so damage to the block by any of these writes would
  // show up too. On failure the image is emptied, so the caller gets no unusable bytes.
  if (!BlockReadsBack(r.Image, at, plain, fit.Block.size())) {
    r.Image.clear();
    r.Error = "the new block does not read back as the plain data; please report this";
    return r;
  }
  r.Block = WrittenBlock(at, fit, plain);
  return r;
}

std::string BuildStateText(const TBuildRow& row) {
  switch (row.State) {
  case TBuildState::Unchanged:
    return "unchanged";
  case TBuildState::Replaced:
    return "replaced";
  case TBuildState::Missing:
    return "no file: left as it is";
  case TBuildState::Short:
    break;
  }
  // Only a Short row gets here, and BuildImage sets that state only when the new block is longer
  // than the room, so the subtraction cannot wrap.
  return GroupedDigits(row.NewPacked - row.Room) + " bytes short";
}

// The first pass compares each entry with the image, the second looks for conflicts around the
// changed blocks, and the third compresses and writes. Rows receives one row per input in the same
// order, so the later passes use one index for both lists.
TBuildResult BuildImage(std::span<const std::uint8_t> image, const TImageFacts& facts,
                        const std::vector<TBuildInput>& blocks, std::uint64_t maxPlain,
                        std::optional<std::uint8_t> pad, bool overwriteBlocks) {
  TBuildResult r;
  const std::uint64_t size = image.size();
  const std::uint32_t crc = Crc32(image);
  if (size != facts.Size || crc != facts.Crc32) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "the image no longer matches the manifest: it has %llu bytes and crc32 %08X, "
                  "the manifest records %llu bytes and crc32 %08X",
                  static_cast<unsigned long long>(size), crc,
                  static_cast<unsigned long long>(facts.Size), facts.Crc32);
    r.Error = text;
    r.ImageMismatch = true;
    return r;
  }

  // Every block as recorded, every room inside the image, before anything is compressed.
  std::vector<bool> changed(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const TManifestBlock& e = blocks[i].Entry;
    const std::string name = "block " + Hex8(e.Block.Start);
    TBuildRow row;
    row.Start = e.Block.Start;
    row.OldPacked = e.Block.Packed;
    // The recorded size stands in until a block is compressed, so unchanged and missing rows still
    // show the size in the image.
    row.NewPacked = e.Block.Packed;
    row.Room = RoomOf(e);
    // The row is added even without a file: it keeps the indexes aligned, and the block still
    // counts as a neighbour in the overlap test. Its entry in `changed` stays false, so nothing is
    // written for it.
    if (blocks[i].Missing) {
      row.State = TBuildState::Missing;
      r.Rows.push_back(row);
      continue;
    }
    if (row.Start >= size) {
      r.Error = name + ": " + BeyondError("its start", row.Start, size);
      return r;
    }
    TByteArray old;
    const TDecodeReport report =
        TLZ().DecompressChecked(image.subspan(static_cast<std::size_t>(row.Start)), old, maxPlain);
    // The decoded block must agree in packed length, plain length and checksum, so a different
    // block at the same address is not replaced by mistake.
    if (report.Error != TDecodeError::None || report.BlockSize != e.Block.Packed ||
        old.size() != e.Block.Plain || Crc32(old) != e.Block.Crc32) {
      r.Error = name + ": the image holds no block there as the manifest records it";
      return r;
    }
    const std::string roomError = RoomError(row.Start, row.Room, size);
    if (!roomError.empty()) {
      r.Error = name + ": " + roomError;
      return r;
    }
    const TByteArray& plain = blocks[i].Plain;
    // Plain data with the recorded length and checksum counts as unchanged. Such a block is not
    // compressed again and keeps its present packed bytes.
    changed[i] = plain.size() != e.Block.Plain || Crc32(plain) != e.Block.Crc32;
    r.Rows.push_back(row);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (!changed[i]) continue;
    // Only the rooms of changed blocks are tested, since nothing is written into the others. The
    // neighbour counts with its room or its packed length, whichever is larger, so its data is
    // covered even if its room is recorded as smaller.
    for (std::size_t j = 0; j < blocks.size() && !overwriteBlocks; ++j)
      if (j != i && Overlap(r.Rows[i].Start, r.Rows[i].Room, r.Rows[j].Start,
                            std::max(r.Rows[j].Room, r.Rows[j].OldPacked))) {
        r.Error = "block " + Hex8(r.Rows[i].Start) + ": its room overlaps the block at " +
                  Hex8(r.Rows[j].Start);
        return r;
      }
    // A block the manifest does not list (a manifest of chosen blocks, or one written
    // before blocks that share bytes were all listed).
    if (!overwriteBlocks) {
      const std::string hidden = HiddenBlockError(image, "its room", r.Rows[i].Start,
                                                  r.Rows[i].Room, r.Rows[i].Start, maxPlain);
      if (!hidden.empty()) {
        r.Error = "block " + Hex8(r.Rows[i].Start) + ": " + hidden;
        return r;
      }
    }
    if (MaxPackedSize(blocks[i].Plain.size()) > 0x7FFFFFFFu) {
      r.Error = "block " + Hex8(r.Rows[i].Start) +
                ": the plain data is too large to compress (more than 1.8 GiB)";
      return r;
    }
  }

  r.Image.assign(image.begin(), image.end());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (!changed[i]) continue;
    TBuildRow& row = r.Rows[i];
    const TFitResult fit = FitBlock(blocks[i].Plain, row.Room);
    row.NewPacked = fit.Block.size();
    row.Mode = fit.Mode;
    // The loop goes on after a block that is too long, so one run reports the shortfall of every
    // such block.
    if (!fit.Fits) {
      row.State = TBuildState::Short;
      row.Shortfall = ShortfallText(fit.Block.size(), "room is", row.Room);
      ++r.ShortCount;
      continue;
    }
    row.State = TBuildState::Replaced;
    ++r.Replaced;
    const auto where = r.Image.begin() + static_cast<std::ptrdiff_t>(row.Start);
    std::copy(fit.Block.begin(), fit.Block.end(), where);
    if (pad)
      std::fill(where + static_cast<std::ptrdiff_t>(fit.Block.size()),
                where + static_cast<std::ptrdiff_t>(row.Room), *pad);
    row.Block = WrittenBlock(row.Start, fit, blocks[i].Plain);
    // Checked right after writing, so a failure here comes from this block or its padding and not
    // from a later one.
    if (!BlockReadsBack(r.Image, row.Start, blocks[i].Plain, fit.Block.size())) {
      r.Error = "block " + Hex8(row.Start) +
                ": the new block does not read back as the plain data; please report this";
      r.Image.clear();
      return r;
    }
  }
  // One short block discards the whole image, but the rows and counts stay for the report.
  // Replaced can therefore be above zero although there is no image.
  if (r.ShortCount > 0) {
    r.Image.clear();
    return r;
  }
  // Rooms allowed to overlap: a block written later may have overwritten an earlier one.
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (r.Rows[i].State == TBuildState::Replaced &&
        !BlockReadsBack(r.Image, r.Rows[i].Start, blocks[i].Plain, r.Rows[i].NewPacked)) {
      // This block read back correctly when it was written, so only a later write can have broken
      // it: with 64 bytes at $100, a block or its padding written from $120 on would.
      r.Error = "block " + Hex8(r.Rows[i].Start) +
                ": another changed block was written over it; change one of them only";
      r.Image.clear();
      return r;
    }
  // If no block changed, the result is an exact copy of the input and Replaced is 0.
  return r;
}
