// The oracle encoder; see Reference.h.
#include "Reference.h"

#include <algorithm>
#include <stdexcept>

namespace Reference {

// Starts from {1, 0}, so a position with no equal byte, or p at the very end, still reports length
// 1, with distance 0 telling it apart from a real one-byte match.
TMatch LongestMatch(const TBytes& plain, std::uint32_t p) {
  TMatch best{1, 0};
  const std::uint32_t first = p >= 4095 ? p - 4095 : 0;
  for (std::uint32_t i = first; i < p; ++i) {
    std::uint32_t j = 0;
    // i + j may run past p, so a match can overlap the bytes it produces: in "aaaa" at p = 1,
    // distance 1 gives length 3.
    while (p + j < plain.size() && j < 254 && plain[i + j] == plain[p + j])
      ++j;
    // The scan goes from far to near, so >= lets a nearer candidate replace an equally long one.
    if (j >= 1 && j >= best.Length) best = {j, p - i};
  }
  return best;
}

std::vector<TPositionMatches> AllMatches(const TBytes& plain, std::uint32_t window,
                                         std::uint32_t maxLength, std::uint32_t from,
                                         std::uint32_t to) {
  // Lengths are kept in bytes, so 255 is the largest cap they can hold.
  if (maxLength > 255) throw std::out_of_range("maxLength");
  const std::uint32_t n = static_cast<std::uint32_t>(plain.size());
  to = std::min(to, n);
  std::vector<TPositionMatches> out(to > from ? to - from : 0);
  // run[d]: match length at distance d for the position in hand. Lengths at positions
  // maxLength or more beyond `to` cannot reach back into [from, to), so start there.
  std::vector<std::uint8_t> run(static_cast<std::size_t>(window) + 1, 0);
  const TBytes reversed(plain.rbegin(), plain.rend());
  const std::uint32_t start =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::uint64_t(to) + maxLength));
  const auto cap = static_cast<std::uint8_t>(maxLength);
  for (std::uint32_t p = start; p-- > from;) {
    // Entries of run beyond p go stale, but p only falls, so reach never grows back to read them.
    const std::uint32_t reach = std::min(window, p);
    const std::uint8_t* back = reversed.data() + (n - 1 - p); // back[d] = plain[p - d]
    const std::uint8_t b = plain[p];
    std::uint8_t longest = 0;
    for (std::uint32_t d = 1; d <= reach; ++d) {
      const std::uint8_t next = run[d] == cap ? cap : static_cast<std::uint8_t>(run[d] + 1);
      run[d] = back[d] == b ? next : 0;
      longest = std::max(longest, run[d]);
    }
    // Positions from `to` upward only warm up run.
    if (p >= to) continue;
    TPositionMatches& here = out[p - from];
    here.Longest = {0, 0};
    std::uint32_t best = 1;
    for (std::uint32_t d = 1; d <= reach && longest > 0; ++d) {
      if (here.Longest.Length == 0 && run[d] >= 1) {
        here.Longest = {1, d};
        if (longest == 1) break;
      }
      // Distances rise, so only a strictly longer match is listed. Lengths 1, 0, 3, 3, 5 at
      // distances 1 to 5 list {3, 3} and {5, 5}.
      if (run[d] > best) {
        best = run[d];
        here.List.push_back({best, d});
        here.Longest = {best, d};
        if (best == longest) break;
      }
    }
  }
  return out;
}

std::vector<TToken> Parse(const TBytes& plain) {
  return Parse(plain, [&plain](std::uint32_t p) { return LongestMatch(plain, p); });
}

// Two chains race, one from pos and one from pos + 1, taking turns to jump by their longest match.
// `longest` can be asked about plain.size() itself and must then return a length of at most 1.
std::vector<TToken> Parse(const TBytes& plain,
                          const std::function<TMatch(std::uint32_t)>& longest) {
  std::vector<TToken> out;
  const std::uint32_t n = static_cast<std::uint32_t>(plain.size());
  std::uint32_t pos = 0;
  while (pos < n) {
    TMatch first = longest(pos);
    if (first.Length < 2) {
      out.push_back({true, plain[pos], 0, 0});
      ++pos;
      continue;
    }
    // Chain entries a[k]; how each was reached: from a[k-2] by match[k].
    std::vector<std::uint32_t> a = {pos, pos + 1};
    std::vector<TMatch> match = {{0, 0}, {0, 0}};
    TMatch current = first;
    std::size_t m = 0;
    for (std::size_t k = 2;; ++k) {
      a.push_back(a[k - 2] + current.Length);
      match.push_back(current);
      // The chain that fails to pass the other loses. Entries rise strictly until then, so a match
      // of length 1 always ends the race and is never emitted.
      if (a[k] <= a[k - 1]) {
        m = k;
        break;
      }
      if (k + 1 == 127) {
        m = 127;
        break;
      }
      current = longest(a[k - 1]);
    }
    std::size_t e = 0;
    // An even m means the pos + 1 chain won, which costs a literal first. With lengths 3 at 10, 5
    // at 11 and 1 at 13, a is 10, 11, 13, 16, 14: m = 4, so a literal and a 5-byte match lead to
    // 16.
    if (m % 2 == 0) {
      out.push_back({true, plain[pos], 0, 0});
      e = 1;
    }
    for (; e + 1 < m; e += 2)
      out.push_back({false, 0, match[e + 2].Length, match[e + 2].Distance});
    pos = a[m - 1];
  }
  return out;
}

namespace {

void AppendBits(std::vector<bool>& bits, std::uint32_t code, std::uint32_t count) {
  for (std::uint32_t i = count; i-- > 0;)
    bits.push_back((code >> i) & 1u);
}

// Length code of v (1..255) as (code, bits).
std::pair<std::uint32_t, std::uint32_t> LengthCode(std::uint32_t v) {
  // Fourteen bits hold seven zeros and the low seven bits of v. v = 255 would equal the end
  // marker, so token lengths must stay at 255 or less (v = 254).
  if (v >= 128) return {v - 128, 14};
  std::uint32_t digits = 0;
  while ((v >> digits) > 1)
    ++digits;
  // The value follows as many zeros as it has bits after its first: 5 becomes 00101.
  return {v, 2 * digits + 1};
}

// Takes distance - 1; the first row that holds it wins, so rows must ascend. 99 gives 163 in 9
// bits. A distance of 0 wraps round and throws.
std::pair<std::uint32_t, std::uint32_t> DistanceCode(std::uint32_t d) {
  struct TRow {
    std::uint32_t Last, Bits, Offset;
  };
  static const TRow rows[] = {{3, 6, 0},        {7, 7, 4},        {31, 8, 16},
                              {127, 9, 64},     {255, 10, 256},   {511, 11, 768},
                              {1023, 12, 2048}, {2047, 13, 5120}, {4095, 14, 12288}};
  for (const TRow& row : rows)
    if (d <= row.Last) return {d + row.Offset, row.Bits};
  throw std::out_of_range("distance value");
}

} // namespace

TBytes Build(const std::vector<TToken>& tokens) {
  // All code bits in order, and each back-reference's two code lengths.
  std::vector<bool> codeBits;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> codeLengths; // per back-reference
  for (const TToken& t : tokens) {
    if (t.Literal) continue;
    auto [lc, lb] = LengthCode(t.Length - 1);
    auto [dc, db] = DistanceCode(t.Distance - 1);
    AppendBits(codeBits, lc, lb);
    AppendBits(codeBits, dc, db);
    codeLengths.push_back({lb, db});
  }
  AppendBits(codeBits, 127, 14); // end marker
  while (codeBits.size() % 16)
    codeBits.push_back(false);

  std::size_t nextWord = 0;
  TBytes block;
  auto placeWord = [&]() {
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < 16; ++i) {
      const std::size_t bit = nextWord * 16 + i;
      // The earliest bit becomes the word's highest, and bits past the end read as 0.
      w = (w << 1) | (bit < codeBits.size() && codeBits[bit] ? 1u : 0u);
    }
    ++nextWord;
    block.push_back(static_cast<std::uint8_t>(w & 0xFF));
    block.push_back(static_cast<std::uint8_t>(w >> 8));
  };

  placeWord();
  int lookAhead = 16;
  std::size_t backRef = 0;
  // The end token needs a flag bit too, left 0 as for a back-reference, so 8 tokens take a second
  // flag byte.
  const std::size_t total = tokens.size() + 1; // with the end token
  for (std::size_t group = 0; group * 8 < total; ++group) {
    std::uint8_t flags = 0;
    for (std::size_t i = 0; i < 8 && group * 8 + i < tokens.size(); ++i)
      if (tokens[group * 8 + i].Literal) flags |= static_cast<std::uint8_t>(0x80 >> i);
    block.push_back(flags);
    for (std::size_t i = 0; i < 8; ++i) {
      const std::size_t t = group * 8 + i;
      // At least 16 unread bits are already placed here, enough for the 14-bit end marker. An
      // empty list gives FC 01 00.
      if (t >= tokens.size()) return block; // the end token
      if (tokens[t].Literal) {
        block.push_back(tokens[t].Byte);
        continue;
      }
      // Each code is charged separately because one check adds at most one word: two 14-bit codes
      // from 16 go 2, 18, 4, 20 and place two words.
      for (std::uint32_t bits : {codeLengths[backRef].first, codeLengths[backRef].second}) {
        lookAhead -= static_cast<int>(bits);
        if (lookAhead < 16) {
          placeWord();
          lookAhead += 16;
        }
      }
      ++backRef;
    }
  }
  return block;
}

} // namespace Reference
