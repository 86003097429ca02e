/*
 * Builds the byte sequences that the tests feed to the codec: some drawn from a seeded generator,
 * some fixed by a rule alone, and one, LongRun, already in packed form. Seeded sequences come from
 * a std::mt19937 created inside the call and reduced with % rather than a library distribution, so
 * equal arguments give equal bytes on every run. No changing state is shared, so calls can come in
 * any order. Where whole stretches or words are appended, the result overshoots and is cut back to
 * n bytes at the end.
 */
#include "Inputs.h"

#include "Reference.h"

#include <bit>
#include <random>

namespace Inputs {

TBytes Random(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  TBytes out(n);
  for (auto& b : out)
    b = static_cast<std::uint8_t>(rng());
  return out;
}

// Letters must be at least 1, since it is a divisor; above 159 the sum passes 255 and wraps round
// to low byte values.
TBytes Alphabet(std::size_t n, unsigned letters, std::uint32_t seed) {
  std::mt19937 rng(seed);
  TBytes out(n);
  for (auto& b : out)
    b = static_cast<std::uint8_t>('a' + rng() % letters);
  return out;
}

TBytes Runs(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  TBytes out;
  while (out.size() < n) {
    // Neighbouring runs can draw the same one of four values and join, so a stretch of equal bytes
    // can be longer than 600.
    const std::size_t run = 1 + rng() % 600;
    const auto b = static_cast<std::uint8_t>(rng() % 4);
    for (std::size_t i = 0; i < run && out.size() < n; ++i)
      out.push_back(b);
  }
  return out;
}

namespace {

// Stretches of 16..23 bytes of "abc..." cut to `period` letters, each followed by 4
// random bytes.
TBytes StretchesBetweenRandomBytes(std::size_t n, std::size_t period, std::uint32_t seed) {
  std::mt19937 rng(seed);
  TBytes out;
  while (out.size() < n) {
    const std::size_t length = 16 + rng() % 8;
    // Counting restarts at 0, so every stretch begins with 'a' and repeats the same keys; with a
    // period of 1, i % period is 0 throughout and the stretch is all 'a'.
    for (std::size_t i = 0; i < length; ++i)
      out.push_back(static_cast<std::uint8_t>('a' + i % period));
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<std::uint8_t>(rng()));
  }
  out.resize(n);
  return out;
}

} // namespace

TBytes ShortRuns(std::size_t n, std::uint32_t seed) {
  return StretchesBetweenRandomBytes(n, 1, seed);
}

TBytes ShortPeriods(std::size_t n, std::uint32_t seed) {
  return StretchesBetweenRandomBytes(n, 3, seed);
}

TBytes Periodic(std::size_t n, std::size_t period, std::uint32_t seed) {
  const TBytes base = Random(period, seed);
  TBytes out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = base[i % period];
  return out;
}

TBytes Text(std::size_t n, std::uint32_t seed) {
  static const char* words[] = {"the",     "packed", "block", "ends",    "with",  "an",   "end",
                                "marker",  "inside", "its",   "own",     "codes", "flag", "byte",
                                "literal", "code",   "word",  "address", "start", "of",   "data"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += words[rng() % (sizeof words / sizeof *words)];
    const unsigned r = rng() % 16;
    s += r == 0 ? ".\n" : r == 1 ? ", " : " ";
  }
  s.resize(n);
  return FromString(s);
}

// Gives k * k * k + 2 bytes, and k must be at least 1. For k = 2 the words A, AAB, ABB and B join
// to AAABABBB, and the closing AA adds the 3-grams BBA and BAA.
TBytes DeBruijn3(unsigned k) {
  // Standard construction by Lyndon words (FKM algorithm), made cyclic-complete by
  // appending its first two symbols.
  TBytes out;
  std::vector<unsigned> a(k * 3 + 1, 0);
  auto db = [&](auto&& self, unsigned t, unsigned p) -> void {
    if (t > 3) {
      // Here a[1..3] is filled and p is the length of its Lyndon prefix. Only p = 1 or 3 gives
      // output: 0,0,0 has p = 1 and writes a single A, while 0,1,0 has p = 2 and writes nothing.
      if (3 % p == 0)
        for (unsigned j = 1; j <= p; ++j)
          out.push_back(static_cast<std::uint8_t>('A' + a[j]));
      return;
    }
    a[t] = a[t - p];
    self(self, t + 1, p);
    // A symbol larger than the one a period back makes the whole prefix a new Lyndon word, so the
    // period becomes t.
    for (unsigned j = a[t - p] + 1; j < k; ++j) {
      a[t] = j;
      self(self, t + 1, t);
    }
  };
  db(db, 1, 1);
  out.push_back(out[0]);
  out.push_back(out[1]);
  return out;
}

TBytes Fibonacci(std::size_t n) {
  // S(k) = S(k-1) S(k-2) from "a" and "ab": abaababaabaab...
  TBytes shorter = {'a'}, longer = {'a', 'b'};
  while (longer.size() < n) {
    TBytes next = longer;
    next.insert(next.end(), shorter.begin(), shorter.end());
    shorter = std::move(longer);
    longer = std::move(next);
  }
  longer.resize(n);
  return longer;
}

TBytes ThueMorse(std::size_t n) {
  TBytes out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<std::uint8_t>('a' + (std::popcount(i) & 1));
  return out;
}

TBytes DnaLike(std::size_t n, std::uint32_t seed) {
  static const char letters[] = "ACGT";
  std::mt19937 rng(seed);
  TBytes out;
  out.reserve(n + 512);
  while (out.size() < n) {
    const std::size_t length = 20 + rng() % 200;
    // Until 1000 bytes exist every stretch is random, so that copies have something to draw on.
    if (out.size() < 1000 || rng() % 2 == 0) {
      for (std::size_t i = 0; i < length; ++i)
        out.push_back(static_cast<std::uint8_t>(letters[rng() % 4]));
      continue;
    }
    const std::size_t back = 1 + rng() % std::min<std::size_t>(out.size(), 20000);
    const std::size_t from = out.size() - back;
    // Since back is at least 1, from + i always lies below the growing size. A stretch longer than
    // back reads bytes it has just written and so repeats itself.
    for (std::size_t i = 0; i < length; ++i)
      out.push_back(rng() % 30 == 0 ? static_cast<std::uint8_t>(letters[rng() % 4])
                                    : out[from + i]);
  }
  out.resize(n);
  return out;
}

TBytes FromString(const std::string& s) {
  return TBytes(s.begin(), s.end());
}

TBytes LongRun(std::uint64_t references) {
  auto build = [](std::uint64_t count) {
    std::vector<Reference::TToken> tokens{{true, 0, 0, 0}};
    tokens.resize(1 + count, Reference::TToken{false, 0, 255, 1});
    return Reference::Build(tokens);
  };
  if (references < 64) return build(references);
  // Two small blocks with the same count modulo 8, one group apart: the longer is the
  // shorter with 21 bytes put in where they first differ, and putting in the same
  // bytes again gives one group more each time.
  constexpr std::size_t Group = 21; // a flag byte and ten code words
  // Adding 32 keeps the count modulo 8, so the division below is exact: 100 references give small
  // = 36 and groups = 8, and 36 + 8 * 8 = 100.
  const std::uint64_t small = 32 + references % 8;
  const TBytes a = build(small), b = build(small + 8);
  std::size_t at = 0;
  while (at < a.size() && a[at] == b[at])
    ++at;
  TBytes block(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(at));
  const std::uint64_t groups = (references - small) / 8;
  // This is the exact final size, so a block of many megabytes is not moved while it grows.
  block.reserve(a.size() + groups * Group);
  for (std::uint64_t g = 0; g < groups; ++g)
    block.insert(block.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                 b.begin() + static_cast<std::ptrdiff_t>(at + Group));
  // The rest of the shorter block closes the result, end marker included.
  block.insert(block.end(), a.begin() + static_cast<std::ptrdiff_t>(at), a.end());
  return block;
}

} // namespace Inputs
