// Two polynomial hashes modulo the prime 2^31 - 1, with two bases, side by side in the
// halves of one 64-bit word (modulo 2^64 alone, such a hash is the same for many of the
// highly repetitive strings it is rolled over). Rolled one value at a time: each half
// times its base, plus the value entering, less what the value leaving weighs. Used by
// the finder's repeated lists and by optimal mode's repeated steps, each with bases of
// its own; hashes only ever pick candidates, which their users compare in full.
#pragma once

#include <cstdint>
#include <type_traits>
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace LZSSInternal {

inline constexpr std::uint64_t HashPrime = (std::uint64_t{1} << 31) - 1;

// x modulo the prime, for any x below 2^64.
constexpr std::uint64_t ModPrime(std::uint64_t x) {
  x = (x & HashPrime) + (x >> 31);
  x = (x & HashPrime) + (x >> 31);
  return x >= HashPrime ? x - HashPrime : x;
}

// Each half of h times its base in `bases`, plus `plus` (below 2^32), less the same half
// of `minus` (below the prime). (Asked at every position of a repeat: the two halves side
// by side in one vector register where there are such, the same arithmetic lane by lane.)
[[gnu::always_inline]] constexpr std::uint64_t RollOn(std::uint64_t h, std::uint64_t bases,
                                                      std::uint64_t plus, std::uint64_t minus) {
  constexpr std::uint64_t zero = HashPrime * HashPrime; // above any half's subtrahend
#if defined(__SSE2__) && defined(__x86_64__)
  if (!std::is_constant_evaluated()) {
    const __m128i none = _mm_setzero_si128();
    const __m128i prime = _mm_set1_epi64x(HashPrime);
    // The halves in the low 32 bits of the two 64-bit lanes (low half first).
    const __m128i halves = _mm_unpacklo_epi32(_mm_cvtsi64_si128(static_cast<long long>(h)), none);
    const __m128i factors = _mm_set_epi64x(static_cast<long long>(bases >> 32),
                                           static_cast<long long>(bases & 0xFFFFFFFFu));
    __m128i x = _mm_add_epi64(_mm_mul_epu32(halves, factors),
                              _mm_set1_epi64x(static_cast<long long>(plus + zero)));
    x = _mm_sub_epi64(x,
                      _mm_unpacklo_epi32(_mm_cvtsi64_si128(static_cast<long long>(minus)), none));
    x = _mm_add_epi64(_mm_and_si128(x, prime), _mm_srli_epi64(x, 31));
    x = _mm_add_epi64(_mm_and_si128(x, prime), _mm_srli_epi64(x, 31));
    const __m128i less = _mm_sub_epi64(x, prime); // its top bit set where x is below the prime
    const __m128i below = _mm_sub_epi64(none, _mm_srli_epi64(less, 63));
    x = _mm_or_si128(_mm_and_si128(below, x), _mm_andnot_si128(below, less));
    return static_cast<std::uint64_t>(
        _mm_cvtsi128_si64(_mm_shuffle_epi32(x, _MM_SHUFFLE(3, 1, 2, 0))));
  }
#endif
  const std::uint64_t high = ModPrime((h >> 32) * (bases >> 32) + plus + zero - (minus >> 32));
  const std::uint64_t low =
      ModPrime((h & 0xFFFFFFFFu) * (bases & 0xFFFFFFFFu) + plus + zero - (minus & 0xFFFFFFFFu));
  return high << 32 | low;
}

// Each half times the same value (below the prime): what a value weighs once it has been
// rolled on past as many values as h is the power for.
constexpr std::uint64_t HalvesTimes(std::uint64_t h, std::uint64_t value) {
  return ModPrime((h >> 32) * value) << 32 | ModPrime((h & 0xFFFFFFFFu) * value);
}

// Each base to the n-th power, in its half.
constexpr std::uint64_t HalvesPower(std::uint64_t bases, std::uint32_t n) {
  std::uint64_t r = std::uint64_t{1} << 32 | 1;
  for (std::uint32_t k = 0; k < n; ++k)
    r = RollOn(r, bases, 0, 0);
  return r;
}

} // namespace LZSSInternal
