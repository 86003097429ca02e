// IPS and BPS writers. Both only append to an output array; neither reads outside the two
// images, and running out of memory comes back as an error text like any other failure.
#include "Patch.h"

#include "Checksum.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

namespace {

// "1,234,567": sizes in messages read the way people write them.
std::string Grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// ---- IPS ----

constexpr std::size_t IpsEndMarkerOffset = 0x454F46; // the offset "EOF" would spell
constexpr std::size_t IpsMaxRecord = 0xFFFF;
constexpr std::size_t IpsMaxTruncation = 0xFFFFFF;
// Equal bytes between two differences are written along when there are fewer than this
// many: a new record header costs 5 bytes.
constexpr std::size_t IpsGapSplit = 5;
// A literal record costs 5 bytes of header, a run-length record 8 bytes in all.
constexpr std::size_t IpsRecordHeader = 5;
constexpr std::size_t IpsRunRecord = 8;

class TIpsWriter {
public:
  TIpsWriter(std::span<const std::uint8_t> oldImage, std::span<const std::uint8_t> newImage)
      : Old(oldImage), New(newImage) {}

  TByteArray Write() {
    Out.assign({'P', 'A', 'T', 'C', 'H'});
    const std::size_t size = New.size();
    std::size_t pos = 0;
    while (pos < size) {
      if (!Differs(pos)) {
        ++pos;
        continue;
      }
      const std::size_t start = pos;
      std::size_t end = pos;
      for (;;) {
        while (end < size && Differs(end))
          ++end;
        std::size_t gap = 0;
        while (end + gap < size && gap < IpsGapSplit && !Differs(end + gap))
          ++gap;
        if (gap == 0 || gap >= IpsGapSplit || end + gap == size) break;
        end += gap;
      }
      WriteRange(start, end);
      pos = end;
    }
    Out.insert(Out.end(), {'E', 'O', 'F'});
    if (size < Old.size()) Put(size, 3);
    return std::move(Out);
  }

private:
  // Every byte past the old image's end is written, whatever its value, so that the
  // applier grows the image to the full length.
  bool Differs(std::size_t pos) const { return pos >= Old.size() || Old[pos] != New[pos]; }

  void Put(std::size_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
      Out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  // Records for new bytes [start, end): literal stretches, and runs of one value where a
  // run-length record is cheaper than writing the run inline.
  void WriteRange(std::size_t start, std::size_t end) {
    std::size_t literalStart = start;
    std::size_t pos = start;
    while (pos < end) {
      std::size_t runEnd = pos + 1;
      while (runEnd < end && New[runEnd] == New[pos])
        ++runEnd;
      const std::size_t runLength = runEnd - pos;
      const std::size_t splitCost = IpsRunRecord + (runEnd < end ? IpsRecordHeader : 0);
      if (runLength > splitCost) {
        WriteLiteral(literalStart, pos);
        WriteRun(pos, runEnd);
        literalStart = runEnd;
      }
      pos = runEnd;
    }
    WriteLiteral(literalStart, end);
  }

  void WriteLiteral(std::size_t start, std::size_t end) {
    while (start < end) {
      // The byte before is a byte of the new image too, so starting there is harmless.
      if (start == IpsEndMarkerOffset) --start;
      const std::size_t length = std::min(end - start, IpsMaxRecord);
      Put(start, 3);
      Put(length, 2);
      Out.insert(Out.end(), New.begin() + static_cast<std::ptrdiff_t>(start),
                 New.begin() + static_cast<std::ptrdiff_t>(start + length));
      start += length;
    }
  }

  void WriteRun(std::size_t start, std::size_t end) {
    while (start < end) {
      if (start == IpsEndMarkerOffset) {
        // A run cannot move back a byte (that byte may hold another value), so the byte
        // at the marker offset goes into a two-byte literal record that starts before it.
        WriteLiteral(start, start + 1);
        ++start;
        continue;
      }
      const std::size_t length = std::min(end - start, IpsMaxRecord);
      Put(start, 3);
      Put(0, 2);
      Put(length, 2);
      Out.push_back(New[start]);
      start += length;
    }
  }

  std::span<const std::uint8_t> Old;
  std::span<const std::uint8_t> New;
  TByteArray Out;
};

// ---- BPS ----

enum TBpsAction : std::uint64_t { SourceRead = 0, TargetRead = 1, SourceCopy = 2, TargetCopy = 3 };

constexpr std::size_t BpsHashLength = 8;

class TBpsWriter {
public:
  TBpsWriter(std::span<const std::uint8_t> oldImage, std::span<const std::uint8_t> newImage)
      : Old(oldImage), New(newImage) {
    const std::size_t larger = std::max(Old.size(), New.size());
    while (HashBits < 22 && (std::size_t{1} << HashBits) < larger)
      ++HashBits;
    OldTable.assign(std::size_t{1} << HashBits, None);
    NewTable.assign(std::size_t{1} << HashBits, None);
    for (std::size_t p = 0; p + BpsHashLength <= Old.size(); ++p)
      OldTable[Hash(Old, p)] = p;
  }

  TByteArray Write() {
    Out.assign({'B', 'P', 'S', '1'});
    Number(Old.size());
    Number(New.size());
    Number(0); // no metadata

    const std::size_t size = New.size();
    std::size_t literalStart = 0;
    std::size_t pos = 0;
    while (pos < size) {
      const TChoice choice = Choose(pos);
      if (choice.Length == 0) {
        Remember(pos);
        ++pos;
        continue;
      }
      FlushLiteral(literalStart, pos);
      Number(((choice.Length - 1) << 2) | choice.Action);
      if (choice.Action == SourceCopy) {
        Number(Relative(choice.From, OldRelative));
        OldRelative = choice.From + choice.Length;
      } else if (choice.Action == TargetCopy) {
        Number(Relative(choice.From, NewRelative));
        NewRelative = choice.From + choice.Length;
      }
      for (std::size_t p = pos; p < pos + choice.Length; ++p)
        Remember(p);
      pos += choice.Length;
      literalStart = pos;
    }
    FlushLiteral(literalStart, size);

    PutLittle(Crc32(Old));
    PutLittle(Crc32(New));
    PutLittle(Crc32(Out));
    return std::move(Out);
  }

private:
  static constexpr std::size_t None = std::numeric_limits<std::size_t>::max();

  struct TChoice {
    std::uint64_t Action = SourceRead;
    std::size_t Length = 0; // 0: take a new byte
    std::size_t From = 0;
  };

  std::size_t Hash(std::span<const std::uint8_t> bytes, std::size_t pos) const {
    std::uint64_t v;
    std::memcpy(&v, bytes.data() + pos, sizeof v);
    return static_cast<std::size_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - HashBits));
  }

  void Remember(std::size_t pos) {
    if (pos + BpsHashLength <= New.size()) NewTable[Hash(New, pos)] = pos;
  }

  // How many bytes from `from` in `bytes` equal the new image from `pos`. With bytes = New
  // and from < pos the stretches may overlap, as a byte-by-byte copy allows.
  std::size_t MatchLength(std::span<const std::uint8_t> bytes, std::size_t from,
                          std::size_t pos) const {
    std::size_t n = 0;
    while (from + n < bytes.size() && pos + n < New.size() && bytes[from + n] == New[pos + n])
      ++n;
    return n;
  }

  static std::size_t NumberSize(std::uint64_t value) {
    std::size_t n = 1;
    while ((value >>= 7) != 0) {
      --value;
      ++n;
    }
    return n;
  }

  static std::uint64_t Relative(std::size_t to, std::size_t from) {
    return to >= from ? std::uint64_t{to - from} << 1 : (std::uint64_t{from - to} << 1) | 1;
  }

  // The action that saves the most over new bytes here, or none worth its header.
  TChoice Choose(std::size_t pos) const {
    TChoice best;
    std::size_t bestGain = 0;
    auto consider = [&](std::uint64_t action, std::size_t from, std::size_t length,
                        std::size_t cost) {
      // Breaking a stretch of new bytes costs about one more header byte later.
      if (length <= cost + 1) return;
      const std::size_t gain = length - cost;
      if (gain > bestGain) {
        bestGain = gain;
        best = {action, length, from};
      }
    };
    auto header = [](std::uint64_t length) { return NumberSize((length - 1) << 2); };

    if (pos < Old.size()) {
      const std::size_t length = MatchLength(Old, pos, pos);
      if (length > 0) consider(SourceRead, pos, length, header(length));
    }
    if (pos + BpsHashLength <= New.size()) {
      const std::size_t h = Hash(New, pos);
      if (const std::size_t from = OldTable[h]; from != None) {
        const std::size_t length = MatchLength(Old, from, pos);
        if (length > 0)
          consider(SourceCopy, from, length,
                   header(length) + NumberSize(Relative(from, OldRelative)));
      }
      if (const std::size_t from = NewTable[h]; from != None && from < pos) {
        const std::size_t length = MatchLength(New, from, pos);
        if (length > 0)
          consider(TargetCopy, from, length,
                   header(length) + NumberSize(Relative(from, NewRelative)));
      }
    }
    return best;
  }

  void FlushLiteral(std::size_t start, std::size_t end) {
    if (start == end) return;
    Number((std::uint64_t{end - start - 1} << 2) | TargetRead);
    Out.insert(Out.end(), New.begin() + static_cast<std::ptrdiff_t>(start),
               New.begin() + static_cast<std::ptrdiff_t>(end));
  }

  // Seven bits a byte, low first, the last byte flagged; after each byte that is not
  // the last, one is taken off, so every value has exactly one encoding.
  void Number(std::uint64_t value) {
    for (;;) {
      const auto low = static_cast<std::uint8_t>(value & 0x7F);
      value >>= 7;
      if (value == 0) {
        Out.push_back(static_cast<std::uint8_t>(0x80 | low));
        return;
      }
      Out.push_back(low);
      --value;
    }
  }

  void PutLittle(std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
      Out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  std::span<const std::uint8_t> Old;
  std::span<const std::uint8_t> New;
  unsigned HashBits = 10;
  std::vector<std::size_t> OldTable; // hash of eight bytes -> a position in the old image
  std::vector<std::size_t> NewTable; // the same for positions already passed in the new
  std::size_t OldRelative = 0;
  std::size_t NewRelative = 0;
  TByteArray Out;
};

template <class TWriter>
TPatchResult Run(std::span<const std::uint8_t> oldImage, std::span<const std::uint8_t> newImage) {
  TPatchResult result;
  try {
    result.Bytes = TWriter(oldImage, newImage).Write();
  } catch (const std::bad_alloc&) {
    result.Bytes.clear();
    result.Error = "out of memory while making the patch";
  } catch (const std::exception& e) {
    result.Bytes.clear();
    result.Error = std::string("cannot make the patch: ") + e.what();
  }
  return result;
}

} // namespace

TPatchResult MakeIpsPatch(std::span<const std::uint8_t> oldImage,
                          std::span<const std::uint8_t> newImage) {
  if (newImage.size() > IpsMaxImage) {
    TPatchResult result;
    result.Error = "image too large for IPS: " + Grouped(newImage.size()) +
                   " bytes, IPS reaches 16 MiB (" + Grouped(IpsMaxImage) + " bytes); use BPS";
    return result;
  }
  if (newImage.size() < oldImage.size() && newImage.size() > IpsMaxTruncation) {
    TPatchResult result;
    result.Error = "IPS cannot shorten an image to " + Grouped(newImage.size()) +
                   " bytes: the largest length it records is " + Grouped(IpsMaxTruncation) +
                   "; use BPS";
    return result;
  }
  return Run<TIpsWriter>(oldImage, newImage);
}

TPatchResult MakeBpsPatch(std::span<const std::uint8_t> oldImage,
                          std::span<const std::uint8_t> newImage) {
  return Run<TBpsWriter>(oldImage, newImage);
}

TPatchResult MakePatch(TPatchKind kind, std::span<const std::uint8_t> oldImage,
                       std::span<const std::uint8_t> newImage) {
  return kind == TPatchKind::Ips ? MakeIpsPatch(oldImage, newImage)
                                 : MakeBpsPatch(oldImage, newImage);
}

TPatchKindResult PatchKindFromName(std::string_view fileName) {
  TPatchKindResult result;
  auto endsWith = [&](std::string_view suffix) {
    if (fileName.size() < suffix.size()) return false;
    const std::string_view tail = fileName.substr(fileName.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
      return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
  };
  if (endsWith(".ips")) {
    result.Kind = TPatchKind::Ips;
  } else if (endsWith(".bps")) {
    result.Kind = TPatchKind::Bps;
  } else {
    result.Error = "patch file name must end in .ips or .bps: " + std::string(fileName);
  }
  return result;
}

std::string_view PatchKindName(TPatchKind kind) {
  return kind == TPatchKind::Ips ? "IPS" : "BPS";
}
