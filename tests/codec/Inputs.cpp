#include "Inputs.h"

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

TBytes DeBruijn3(unsigned k) {
  // Standard construction by Lyndon words (FKM algorithm), made cyclic-complete by
  // appending its first two symbols.
  TBytes out;
  std::vector<unsigned> a(k * 3 + 1, 0);
  auto db = [&](auto&& self, unsigned t, unsigned p) -> void {
    if (t > 3) {
      if (3 % p == 0)
        for (unsigned j = 1; j <= p; ++j)
          out.push_back(static_cast<std::uint8_t>('A' + a[j]));
      return;
    }
    a[t] = a[t - p];
    self(self, t + 1, p);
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

TBytes FromString(const std::string& s) {
  return TBytes(s.begin(), s.end());
}

} // namespace Inputs
