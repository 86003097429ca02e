// The probe: a careful decoder that also checks, token by token, properties that every
// block of the exact encoder has, so that the scan can drop junk after a few tokens.
//
// It takes the same steps as the codec's checked decoder (code word 0, then flag
// bytes, literals and code words strictly in order) and stops with the same result
// where that one stops with an error, so the bytes used and the plain size agree with
// `ruvo decompress`. The checks only ever drop an offset; whatever passes them is
// still compressed again and compared byte for byte. Each check below is proved from
// the encoder's parse, and tests run the probe over the encoder's own blocks.
//
// The encoder's parse, in short: at each position it searches the longest match (2 to
// 254 bytes within the 4095 bytes before, the nearest of equals); with none it writes
// a literal, else it races two chains of longest matches (from the position and from
// the next one, after a literal) and writes the chain that reaches farther. Every
// back-reference written is therefore the longest match at its position, the nearest
// of equal length, and a literal is either a position with no match of 2 bytes or the
// literal in front of the second chain, which a back-reference always follows.
//
// Properties checked, with why they hold:
//  1. The first token is a literal (or the end token of an empty block): the window
//     before position 0 is empty, so nothing matches there. (The decode itself refuses
//     a back-reference before the start.)
//  2. No length of 255 and no distance of 4096: the search stops at 254 bytes and
//     looks 4095 bytes back.
//  3. A back-reference from p of length L < 254, followed by more plain bytes, is
//     followed by a byte other than the one after its source: plain[p+L] !=
//     plain[p+L-D]. Otherwise its source would match L+1 bytes, and the search keeps
//     the longest match. (So two back-references in a row never share a distance
//     unless the first is 254 long.)
//  4. No nearer source matches as long: the pair table gives the nearest t < p where
//     the two bytes at p occur; if t lies nearer than the source p-D and matches L
//     bytes or more, the search, which keeps the nearest of equal matches and any
//     longer one, would have taken t.
//  5. A literal at p followed by another literal has no match of 2 bytes within the
//     window: it is not the literal before a second chain (a back-reference follows
//     that one), so the search at p found no 2 bytes, and p+1 is inside the plain data.
//  6. In the last flag byte the bits after the end token's are 0, and the code bits
//     after the end marker are 0: the assembly fills both with 0 bits, and every code
//     word fetched lies within the block.
#include "Codes.h"
#include "Scan.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint64_t Window = 4095;
constexpr std::uint32_t MostLength = 254;

// The nearest earlier position of every pair of bytes, for one probe at a time. Entries
// carry the probe's stamp, so a new probe needs no clearing.
class TPairTable {
public:
  void NewProbe() {
    if (++Stamp == 0) { // wrapped: old stamps could look current
      std::fill(Stamps.begin(), Stamps.end(), 0u);
      Stamp = 1;
    }
    Filled = 0;
  }
  // Records the pairs that start before `end` (plain[i], plain[i+1]).
  void FillTo(const std::uint8_t* plain, std::uint64_t end) {
    for (; Filled < end; ++Filled) {
      const unsigned key = plain[Filled] << 8 | plain[Filled + 1];
      Stamps[key] = Stamp;
      Last[key] = Filled;
    }
  }
  // The nearest position before the filled end that holds the pair a, b.
  std::optional<std::uint64_t> Nearest(std::uint8_t a, std::uint8_t b) const {
    const unsigned key = a << 8 | b;
    if (Stamps[key] != Stamp) return std::nullopt;
    return Last[key];
  }

private:
  std::vector<std::uint32_t> Stamps = std::vector<std::uint32_t>(65536, 0);
  std::vector<std::uint64_t> Last = std::vector<std::uint64_t>(65536, 0);
  std::uint32_t Stamp = 0;
  std::uint64_t Filled = 0;
};

enum class TKind { None, Literal, Reference };

} // namespace

struct TProbeScratch::TTables {
  TPairTable Pairs;
  // The states met at flag bytes, remembered when the decode ends without an end
  // marker for a reason that more plain bytes would not mend.
  std::vector<std::pair<TProbeMemo::TKey, std::uint64_t>> States;
};

TProbeScratch::TProbeScratch() : Own(std::make_unique<TTables>()) {}
TProbeScratch::~TProbeScratch() = default;

namespace {

// The probe itself, on tables that live as long as the caller keeps them (so that this
// function owns nothing that it would have to destroy on the way out).
TProbeResult Probe(std::span<const std::uint8_t> source, std::uint64_t maxPlain, TByteArray& plain,
                   bool keepGoing, TProbeMemo* memo, TProbeScratch::TTables& tables) {
  TPairTable& pairs = tables.Pairs;
  auto& states = tables.States;
  TProbeResult result;
  const std::uint8_t* src = source.data();
  const std::size_t srcLen = source.size();
  pairs.NewProbe();

  std::size_t used = 0;
  std::uint64_t pos = 0;
  std::uint64_t acc = 0; // low rc bits: the reserve; the 16 bits above: the window
  std::uint32_t rc = 0;
  bool exact = true;
  auto window = [&]() { return static_cast<std::uint16_t>(acc >> rc); };
  auto needBits = [&](std::uint32_t n) -> bool {
    if (n > rc) {
      if (srcLen - used < 2) return false;
      acc = (acc << 16) | src[used] | static_cast<std::uint32_t>(src[used + 1]) << 8;
      used += 2;
      rc += 16;
    }
    rc -= n;
    return true;
  };
  states.clear();
  std::uint64_t groups = 0;
  auto stop = [&](TProbeVerdict verdict) {
    result.Verdict = verdict;
    result.Plain = pos;
    return result;
  };
  auto dead = [&](TProbeVerdict verdict) {
    if (memo != nullptr)
      for (const auto& [key, plainMade] : states)
        memo->Remember(key, plainMade);
    return stop(verdict);
  };
  auto broken = [&](const char* what) -> bool {
    if (exact) {
      exact = false;
      result.Broken = what;
      result.GoodTokens = result.Tokens > 0 ? result.Tokens - 1 : 0;
    }
    return keepGoing;
  };
  auto room = [&](std::uint64_t need) -> bool {
    if (need > maxPlain - std::min(pos, maxPlain)) return false;
    // One byte spare, so the pair at the last position reads inside the array.
    if (pos + need + 1 > plain.size())
      plain.resize(static_cast<std::size_t>(std::max<std::uint64_t>(
          std::min<std::uint64_t>(plain.size() * 2, maxPlain + 1), pos + need + 1)));
    return true;
  };

  // The token before the current one, whose checks wait for the byte after it.
  TKind prevKind = TKind::None;
  std::uint64_t prevPos = 0, prevLength = 0, prevBack = 0;
  // Checks the previous token once the next token is known: `next` is its kind
  // (None for the end token), and plain[pos] its first byte when it has one.
  auto checkPrevious = [&](TKind next) -> bool {
    std::uint8_t* const p = plain.data();
    if (prevKind == TKind::Literal) {
      if (next == TKind::Literal) { // property 5
        pairs.FillTo(p, prevPos);
        const auto t = pairs.Nearest(p[prevPos], p[prevPos + 1]);
        if (t && prevPos - *t <= Window) return broken("a literal where a match of 2 bytes starts");
      }
    } else if (prevKind == TKind::Reference) {
      const std::uint64_t at = prevPos, length = prevLength, back = prevBack;
      if (next != TKind::None && length < MostLength && p[at + length] == p[at + length - back])
        return broken("a back-reference shorter than the longest match"); // property 3
      pairs.FillTo(p, at);                                                // property 4
      const auto t = pairs.Nearest(p[at], p[at + 1]);
      if (t && *t > at - back) {
        std::uint64_t j = 2;
        while (j < length && p[*t + j] == p[at + j])
          ++j;
        if (j >= length) return broken("a nearer source matches as long");
      }
    }
    return true;
  };

  if (srcLen < 2) {
    used = srcLen;
    return stop(TProbeVerdict::DecodeError);
  }
  acc = static_cast<std::uint32_t>(src[0]) | static_cast<std::uint32_t>(src[1]) << 8;
  used = 2;
  if (plain.size() < 4096) plain.resize(4096);

  for (;;) {
    if (used >= srcLen) return dead(TProbeVerdict::DecodeError);
    if (memo != nullptr) {
      const TProbeMemo::TKey key{
          reinterpret_cast<std::uintptr_t>(src + used),
          static_cast<std::uint32_t>(acc & ((std::uint64_t(1) << (16 + rc)) - 1)), rc};
      if (memo->Dead(key, pos)) return dead(TProbeVerdict::DecodeError);
      // One state in sixteen is enough: a decode that joins this one meets the same
      // flag bytes from then on, so it reaches a remembered one within sixteen.
      if (groups++ % 16 == 0) states.emplace_back(key, pos);
    }
    const std::uint32_t flags = src[used++];
    for (std::uint32_t mask = 0x80; mask != 0; mask >>= 1) {
      ++result.Tokens;
      if (flags & mask) {
        if (used >= srcLen) return dead(TProbeVerdict::DecodeError);
        if (!room(1)) return dead(TProbeVerdict::TooLarge);
        plain[pos] = src[used++];
        if (!checkPrevious(TKind::Literal)) return stop(TProbeVerdict::NotExact);
        prevKind = TKind::Literal;
        prevPos = pos++;
        continue;
      }
      const auto length = LZSSCodes::ReadLengthCode(window());
      if (length.Value == 255) {
        if (!checkPrevious(TKind::None)) return stop(TProbeVerdict::NotExact);
        const std::uint64_t fill = acc & ((std::uint64_t(1) << (rc + 2)) - 1);
        if (((flags & (mask - 1)) != 0 || fill != 0) &&
            !broken("bits after the end are not 0")) // property 6
          return stop(TProbeVerdict::NotExact);
        result.Packed = used;
        return stop(exact ? TProbeVerdict::Block : TProbeVerdict::NotExact);
      }
      if (!needBits(length.Bits)) return dead(TProbeVerdict::DecodeError);
      const auto distance = LZSSCodes::ReadDistanceCode(window());
      if (!needBits(distance.Bits)) return dead(TProbeVerdict::DecodeError);
      const std::uint64_t count = length.Value + 1;
      const std::uint64_t back = distance.Value + 1;
      if (back > pos) return stop(TProbeVerdict::DecodeError);
      if (!room(count)) return dead(TProbeVerdict::TooLarge);
      if ((count > MostLength || back > Window) &&
          !broken("a length of 255 or a distance of 4096")) // property 2
        return stop(TProbeVerdict::NotExact);
      std::uint8_t* const p = plain.data();
      for (std::uint64_t i = 0; i < count; ++i)
        p[pos + i] = p[pos + i - back];
      if (!checkPrevious(TKind::Reference)) return stop(TProbeVerdict::NotExact);
      prevKind = TKind::Reference;
      prevPos = pos;
      prevLength = count;
      prevBack = back;
      pos += count;
    }
  }
}

} // namespace

TProbeResult ProbeBlock(std::span<const std::uint8_t> source, std::uint64_t maxPlain,
                        TByteArray& plain, bool keepGoing, TProbeMemo* memo,
                        TProbeScratch* scratch) {
  if (scratch != nullptr) return Probe(source, maxPlain, plain, keepGoing, memo, scratch->Tables());
  TProbeScratch own;
  return Probe(source, maxPlain, plain, keepGoing, memo, own.Tables());
}
