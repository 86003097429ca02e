// The match finder against two plain oracles: the straight scan of the window
// (Reference::LongestMatch) on small inputs, and the per-distance run lengths
// (Reference::AllMatches) at every position of inputs up to 1 MB, for both the exact
// mode's limits (window 4095, 254 bytes) and the format's full reach (4096, 255).
// The encoder's longest-match finder (chains with the tree as fallback) against the
// same oracle, in each of its modes, at every position and at scattered ones. Then the
// whole encoder on the large inputs, block for block against the oracle's parse.
#include "MatchFinder.h"
#include "Inputs.h"
#include "LZSS.h"
#include "LongestMatch.h"
#include "Reference.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include <algorithm>
#include <string>

namespace {

using LZSSInternal::TFinderMode;
using LZSSInternal::TLongestMatchFinder;
using LZSSInternal::TMatchEntry;
using LZSSInternal::TMatchFinder;

struct TInput {
  std::string Name;
  TByteArray Data;
};

void PrintTo(const TInput& input, std::ostream* os) {
  *os << input.Name;
}

// Data periodic with the given period, over a small alphabet so that matches at
// other distances compete with the period's.
TByteArray PeriodicFewLetters(std::size_t n, std::size_t period, std::uint32_t seed) {
  const TByteArray base = Inputs::Alphabet(period, 3, seed);
  TByteArray out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = base[i % period];
  return out;
}

// Shapes one after another, so the finder crosses from one to the next.
TByteArray Mixed(std::size_t n, std::uint32_t seed) {
  TByteArray out;
  while (out.size() < n) {
    TByteArray part;
    switch (seed++ % 6) {
    case 0:
      part = Inputs::Text(30000, seed);
      break;
    case 1:
      part = Inputs::Runs(20000, seed);
      break;
    case 2:
      part = Inputs::Alphabet(10000, 2, seed);
      break;
    case 3:
      part = Inputs::Random(5000, seed);
      break;
    case 4:
      part = Inputs::ThueMorse(20000);
      break;
    default:
      part = PeriodicFewLetters(20000, 250 + seed % 10, seed);
      break;
    }
    out.insert(out.end(), part.begin(), part.end());
  }
  out.resize(n);
  return out;
}

// Runs of one byte of every length from 1 to 40 (and now and then 300), each followed
// by one to three bytes of two others: many earlier runs of each length, where what
// follows a run decides which of them matches farthest.
TByteArray RunLengths(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  TByteArray out;
  while (out.size() < n) {
    const std::size_t run = rng() % 50 == 0 ? 300 : 1 + rng() % 40;
    out.insert(out.end(), run, 'a');
    for (std::uint32_t i = 0, tail = 1 + rng() % 3; i < tail; ++i)
      out.push_back(static_cast<std::uint8_t>('b' + rng() % 2));
  }
  out.resize(n);
  return out;
}

// Runs of one byte, 16 to 40 long and now and then 280, each followed by the same 19
// bytes and one of two: what follows two runs matches far, often past the room a
// position has left after its run (and further as the run goes on), and more earlier
// runs of the same kind lie in the window than the finder keeps those lengths for.
TByteArray AlikeRuns(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const TByteArray tail = Inputs::FromString("bcdefghijklmnopqrst");
  TByteArray out;
  while (out.size() < n) {
    const std::size_t run = rng() % 40 == 0 ? 280 : 16 + rng() % 25;
    out.insert(out.end(), run, 'a');
    out.insert(out.end(), tail.begin(), tail.end());
    out.push_back(static_cast<std::uint8_t>('x' + rng() % 2));
  }
  out.resize(n);
  return out;
}

std::vector<TInput> LargeInputs() {
  constexpr std::size_t MB = 1 << 20;
  std::vector<TInput> out = {
      {"two_letters", Inputs::Alphabet(MB, 2, 1)},
      {"four_letters", Inputs::Alphabet(MB, 4, 2)},
      {"fibonacci", Inputs::Fibonacci(MB)},
      {"thue_morse", Inputs::ThueMorse(MB)},
      {"runs", Inputs::Runs(MB / 2, 3)},
      {"text", Inputs::Text(MB / 2, 4)},
      {"random", Inputs::Random(MB / 4, 5)},
      {"mixed", Mixed(MB / 2, 6)},
      {"one_byte", TByteArray(MB / 4, 'a')},
      {"short_runs", Inputs::ShortRuns(MB / 2, 8)},
      {"short_periods", Inputs::ShortPeriods(MB / 2, 9)},
      {"run_lengths", RunLengths(MB / 2, 10)},
      {"alike_runs", AlikeRuns(MB / 2, 11)},
  };
  for (std::size_t period : {253, 254, 255, 256, 4094, 4095, 4096, 4097})
    out.push_back({"period_" + std::to_string(period), PeriodicFewLetters(MB / 4, period, 7)});
  return out;
}

struct TLimits {
  std::uint32_t Window, MaxLength;
};

// Every position of the input, in order, against the run-length oracle; returns the
// oracle's longest matches (for the parse) when asked for the exact mode's limits.
std::vector<Reference::TMatch> CheckEveryPosition(const TByteArray& plain, TLimits limits) {
  const auto n = static_cast<std::uint32_t>(plain.size());
  TMatchFinder finder(plain.data(), n, limits.Window, limits.MaxLength);
  std::vector<Reference::TMatch> longest;
  longest.reserve(n);
  constexpr std::uint32_t Stretch = 1 << 16;
  for (std::uint32_t from = 0; from < n; from += Stretch) {
    const auto oracle =
        Reference::AllMatches(plain, limits.Window, limits.MaxLength, from, from + Stretch);
    for (std::uint32_t p = from; p < from + oracle.size(); ++p) {
      const Reference::TPositionMatches& want = oracle[p - from];
      const auto list = finder.Matches(p);
      const bool sameList = std::equal(list.begin(), list.end(), want.List.begin(), want.List.end(),
                                       [](const TMatchEntry& a, const Reference::TMatch& b) {
                                         return a.Length == b.Length && a.Distance == b.Distance;
                                       });
      if (!sameList) {
        ADD_FAILURE() << "match list differs at " << p << ": " << list.size() << " entries, want "
                      << want.List.size() << "; longest " << finder.Longest(p).Length << " at "
                      << finder.Longest(p).Distance << ", want " << want.Longest.Length << " at "
                      << want.Longest.Distance;
        return {};
      }
      const TMatchEntry best = finder.Longest(p);
      if (best.Length != want.Longest.Length || best.Distance != want.Longest.Distance) {
        ADD_FAILURE() << "longest differs at " << p << ": " << best.Length << " at "
                      << best.Distance << ", want " << want.Longest.Length << " at "
                      << want.Longest.Distance;
        return {};
      }
      longest.push_back(want.Longest);
    }
  }
  return longest;
}

// The longest-match finder in every mode against the oracle's longest matches: at
// every position in order, then at positions that skip ahead by 1 to 300 bytes, now
// and then by more than a window, and now and then ask again or step back. Short
// epochs make the adaptive and alternating modes hand over often.
void CheckLongestFinder(const TByteArray& plain, TLimits limits,
                        const std::vector<Reference::TMatch>& want) {
  const auto n = static_cast<std::uint32_t>(plain.size());
  ASSERT_EQ(want.size(), plain.size());
  const TFinderMode modes[] = {TFinderMode::Adaptive, TFinderMode::Chains, TFinderMode::Tree,
                               TFinderMode::Alternate};
  for (const TFinderMode mode : modes) {
    for (const bool skip : {false, true}) {
      TLongestMatchFinder finder(plain.data(), n, limits.Window, limits.MaxLength, mode, 3000);
      std::uint32_t state = 12345;
      for (std::uint32_t p = 0; p < n;) {
        const TMatchEntry got = finder.Longest(p);
        if (got.Length != want[p].Length || got.Distance != want[p].Distance) {
          ADD_FAILURE() << "mode " << static_cast<int>(mode) << (skip ? " skipping" : "")
                        << ": longest differs at " << p << ": " << got.Length << " at "
                        << got.Distance << ", want " << want[p].Length << " at "
                        << want[p].Distance;
          return;
        }
        if (!skip) {
          ++p;
          continue;
        }
        state = state * 1103515245 + 12345;
        const std::uint32_t r = (state >> 8) % 1000;
        if (r == 0)
          p += limits.Window + 1 + (state >> 20) % 5000; // past the whole window
        else if (r == 1)
          p -= std::min<std::uint32_t>(p, (state >> 20) % 9000); // back
        else if (r != 2)
          p += 1 + r % 300; // r == 2: the same position again
      }
    }
  }
}

class MatchFinderLarge : public testing::TestWithParam<TInput> {};

TEST_P(MatchFinderLarge, EveryPositionAsTheOracleAndTheSameBlock) {
  const TByteArray& plain = GetParam().Data;
  const auto longest = CheckEveryPosition(plain, {4095, 254});
  ASSERT_FALSE(HasFailure());
  CheckLongestFinder(plain, {4095, 254}, longest);

  // The encoder's block equals the oracle's parse of the same longest matches.
  const auto tokens = Reference::Parse(plain, [&longest](std::uint32_t p) {
    const Reference::TMatch m = longest[p];
    return m.Length == 0 ? Reference::TMatch{1, 0} : m;
  });
  const auto n = static_cast<std::uint32_t>(plain.size());
  TByteArray packed(MaxPackedSize(n), 0);
  const std::int32_t size = TLZ().Compress(plain, packed, n);
  packed.resize(static_cast<std::size_t>(size));
  EXPECT_EQ(packed, Reference::Build(tokens));
}

TEST_P(MatchFinderLarge, FullReachListsAsTheOracle) {
  // The limits of the format itself, as an optimal parse uses them; a quarter of the
  // input is enough to pass every shape.
  const TByteArray& whole = GetParam().Data;
  const TByteArray plain(whole.begin(),
                         whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 4));
  const auto longest = CheckEveryPosition(plain, {4096, 255});
  ASSERT_FALSE(HasFailure());
  CheckLongestFinder(plain, {4096, 255}, longest);
}

TEST_P(MatchFinderLarge, ListsSplitBetweenTwoHalvesAsWhole) {
  // A finder that leaves out the nearest sharing 2 and 3 bytes and the lists of long
  // runs in stretches, and a completer that adds them there from tables and runs of its
  // own: every position's list as a whole finder's (proven against the oracle above).
  // The stretches switch after 1 to 5000 positions, so both sides catch up across short
  // gaps, exactly a window, and more.
  const TByteArray& whole = GetParam().Data;
  const TByteArray plain(whole.begin(),
                         whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 4));
  const auto n = static_cast<std::uint32_t>(plain.size());
  TMatchFinder reference(plain.data(), n, 4096, 255);
  TMatchFinder part(plain.data(), n, 4096, 255);
  LZSSInternal::TListCompleter completer(plain.data(), n, 4096, 255);
  constexpr std::uint32_t Stretches[] = {1, 2, 17, 300, 4095, 4096, 4097, 5000, 40};
  std::uint32_t stretch = 0, left = 0;
  bool near = true;
  for (std::uint32_t p = 0; p < n; ++p) {
    if (left == 0) {
      near = !near;
      left = Stretches[stretch++ % std::size(Stretches)];
      part.WithNearest(near);
    }
    --left;
    const auto want = reference.Matches(p);
    const auto got = near ? part.Matches(p) : completer.Complete(p, part.Matches(p));
    if (!std::equal(got.begin(), got.end(), want.begin(), want.end(),
                    [](const TMatchEntry& a, const TMatchEntry& b) {
                      return a.Length == b.Length && a.Distance == b.Distance;
                    })) {
      ADD_FAILURE() << "list differs at " << p << (near ? " (whole)" : " (completed)") << ": "
                    << got.size() << " entries, want " << want.size();
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codec, MatchFinderLarge, testing::ValuesIn(LargeInputs()),
                         [](const auto& info) { return info.param.Name; });

TEST(MatchFinderOracles, RunLengthOracleAgreesWithTheStraightScan) {
  // The two oracles are independent; on inputs small enough for the straight scan
  // they must agree at every position.
  const std::vector<TByteArray> inputs = {
      Inputs::Random(5000, 11),     Inputs::Alphabet(6000, 2, 12),   Inputs::Text(6000, 13),
      Inputs::Runs(3000, 14),       Inputs::Periodic(4500, 255, 15), Inputs::ThueMorse(5000),
      Inputs::FromString("aabaaa"), Inputs::FromString("abXabYab"),
  };
  for (const TByteArray& plain : inputs) {
    const auto n = static_cast<std::uint32_t>(plain.size());
    const auto all = Reference::AllMatches(plain, 4095, 254, 0, n);
    ASSERT_EQ(all.size(), plain.size());
    for (std::uint32_t p = 0; p < n; ++p) {
      const Reference::TMatch scan = Reference::LongestMatch(plain, p);
      const Reference::TMatch runs = all[p].Longest;
      ASSERT_EQ(std::max<std::uint32_t>(runs.Length, 1), scan.Length) << p;
      ASSERT_EQ(runs.Distance, scan.Distance) << p;
      if (runs.Length >= 2) {
        ASSERT_FALSE(all[p].List.empty());
        EXPECT_EQ(all[p].List.back().Length, runs.Length);
        EXPECT_EQ(all[p].List.back().Distance, runs.Distance);
      }
    }
  }
}

TEST(MatchFinder, FindMatchGivesWhatTheScanGivesInAnyOrder) {
  // TLZ::FindMatch at every position in order (one finder throughout) and at scattered
  // positions on fresh codecs (a finder filled for that window alone), including the
  // source of a one-byte match and the untouched source when no byte matches.
  const TByteArray plain = Mixed(12000, 21);
  const auto n = static_cast<std::uint32_t>(plain.size());
  TLZ inOrder;
  inOrder.Plain = const_cast<TByteArray*>(&plain);
  inOrder.PlainSize = n;
  std::vector<std::uint32_t> positions;
  for (std::uint32_t p = 0; p < n; ++p)
    positions.push_back(p);
  for (std::uint32_t p : {11999u, 5000u, 4096u, 4095u, 9000u, 1u, 0u, 8191u, 8191u, 8192u})
    positions.push_back(p);
  for (std::uint32_t p : positions) {
    const Reference::TMatch want = Reference::LongestMatch(plain, p);
    std::uint32_t source = 0xDEADBEEF, length = 0;
    inOrder.PlainPos = p;
    inOrder.FindMatch(source, length);
    ASSERT_EQ(length, want.Length) << p;
    ASSERT_EQ(source, want.Distance == 0 ? 0xDEADBEEF : p - want.Distance) << p;
  }
  // A byte seen nowhere in the window: length 1, source untouched.
  TByteArray fresh = Inputs::FromString("abcab");
  TLZ codec;
  codec.Plain = &fresh;
  codec.PlainSize = 5;
  codec.PlainPos = 2;
  std::uint32_t source = 77, length = 0;
  codec.FindMatch(source, length);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(source, 77u);
  codec.PlainPos = 3;
  codec.FindMatch(source, length);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(source, 0u);
}

TEST(MatchFinder, LimitsAndTheEndOfTheInput) {
  struct TCase {
    const char* Name;
    TByteArray Plain;
    TLimits Limits;
    std::uint32_t Position;
    TMatchEntry Want;
  };
  // "aaaab" at 0 and at 4096, nothing else with two a's: 5 bytes at 4096 back, 3 at 4095.
  TByteArray far(4101);
  for (std::size_t i = 0; i < far.size(); ++i)
    far[i] = static_cast<std::uint8_t>('c' + i % 20);
  for (std::size_t at : {0u, 4096u})
    std::copy_n(Inputs::FromString("aaaab").begin(), 5,
                far.begin() + static_cast<std::ptrdiff_t>(at));
  const TCase cases[] = {
      {"run_stops_at_254", TByteArray(600, 'a'), {4095, 254}, 1, {254, 1}},
      {"run_stops_at_255", TByteArray(600, 'a'), {4096, 255}, 1, {255, 1}},
      {"run_stops_at_the_end", TByteArray(600, 'a'), {4095, 254}, 500, {100, 1}},
      {"last_two_bytes", TByteArray(600, 'a'), {4095, 254}, 598, {2, 1}},
      {"last_byte", TByteArray(600, 'a'), {4095, 254}, 599, {1, 1}},
      {"nearest_of_equals", Inputs::FromString("abXabYab"), {4095, 254}, 6, {2, 3}},
      {"ends_at_the_end", Inputs::FromString("abcabc"), {4095, 254}, 3, {3, 3}},
      {"first_byte", Inputs::FromString("aaaa"), {4095, 254}, 0, {0, 0}},
      {"window_4095_stops_at_4095", far, {4095, 254}, 4096, {3, 4095}},
      {"window_4096_reaches_4096", far, {4096, 255}, 4096, {5, 4096}},
  };
  for (const TCase& c : cases) {
    TMatchFinder finder(c.Plain.data(), static_cast<std::uint32_t>(c.Plain.size()), c.Limits.Window,
                        c.Limits.MaxLength);
    const TMatchEntry got = finder.Longest(c.Position);
    EXPECT_EQ(got.Length, c.Want.Length) << c.Name;
    EXPECT_EQ(got.Distance, c.Want.Distance) << c.Name;
  }
}

TEST(MatchFinder, ListsRiseWithTheNearestDistanceOfEachLength) {
  const TByteArray plain = Inputs::FromString("abcdabcabab");
  TMatchFinder finder(plain.data(), static_cast<std::uint32_t>(plain.size()), 4095, 254);
  const auto list = finder.Matches(7); // "abab": "ab" 3 and 7 back, nothing longer
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Length, 2u);
  EXPECT_EQ(list[0].Distance, 3u);
  const auto last = finder.Matches(9); // the last two bytes: "ab" 2 back
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].Distance, 2u);
  const TByteArray text = Inputs::FromString("abcd_abc_ab_abcde");
  TMatchFinder other(text.data(), static_cast<std::uint32_t>(text.size()), 4095, 254);
  const auto rising = other.Matches(12); // "abcde": "ab" 3 back, "abc" 7, "abcd" 12
  ASSERT_EQ(rising.size(), 3u);
  EXPECT_EQ(rising[0].Length, 2u);
  EXPECT_EQ(rising[0].Distance, 3u);
  EXPECT_EQ(rising[1].Length, 3u);
  EXPECT_EQ(rising[1].Distance, 7u);
  EXPECT_EQ(rising[2].Length, 4u);
  EXPECT_EQ(rising[2].Distance, 12u);
}

TEST(MatchFinder, HalvesCatchUpAWindowBackAfterAJump) {
  // "QZ" twice, 4096 bytes apart, and nowhere else: the second's only match. The half
  // that finds the nearest at position 0 and next at that second one (the finder itself,
  // or the completer) jumps more than a window, and must take the first into its
  // tables again.
  TByteArray plain(6000);
  std::mt19937 rng(5);
  for (std::uint8_t& b : plain)
    b = static_cast<std::uint8_t>('a' + rng() % 16);
  for (const std::uint32_t at : {1000u, 5096u}) {
    plain[at] = 'Q';
    plain[at + 1] = 'Z';
  }
  const auto n = static_cast<std::uint32_t>(plain.size());
  for (const bool nearFirst : {false, true}) {
    TMatchFinder part(plain.data(), n, 4096, 255);
    LZSSInternal::TListCompleter completer(plain.data(), n, 4096, 255);
    const auto at = [&](std::uint32_t p) {
      return nearFirst ? part.Matches(p) : completer.Complete(p, part.Matches(p));
    };
    part.WithNearest(nearFirst);
    (void)at(0);
    part.WithNearest(!nearFirst); // the other half finds them from 1 to 5095
    for (std::uint32_t p = 1; p < 5096; ++p)
      (void)part.Matches(p);
    part.WithNearest(nearFirst);
    const auto list = at(5096);
    ASSERT_EQ(list.size(), 1u) << nearFirst;
    EXPECT_EQ(list[0].Length, 2u);
    EXPECT_EQ(list[0].Distance, 4096u);
  }
}

namespace {

// A random block of four letters repeated (its length within the window), one byte
// changed every so often: the lists repeat at multiples of the block's length, except
// where a context holds a changed byte.
TByteArray RepeatedWithChanges(std::size_t n, std::size_t block, std::size_t every,
                               std::uint32_t seed) {
  std::mt19937 rng(seed);
  TByteArray out(n);
  for (std::size_t k = 0; k < n; ++k)
    out[k] = k < block ? static_cast<std::uint8_t>('a' + rng() % 4) : out[k - block];
  for (std::size_t at = every; at < n; at += every)
    out[at - rng() % block] ^= 0x20;
  return out;
}

} // namespace

TEST(RepeatingFinder, ListsGivenAgainAreTheFindersOwn) {
  // Asked in turn, with the nearest left out in stretches (the lists are then the
  // finder's partial ones), and with jumps ahead: every list as a plain finder's, and
  // most of them given again where the data repeats. With a small ring of kept entries,
  // lists are overwritten before they would be given again, and only those still whole
  // may be.
  struct TCase {
    const char* Name;
    TByteArray Data;
    double Repeated; // least share of positions given again, asked in turn
    std::uint32_t KeptEntries = LZSSInternal::TRepeatingFinder::DefaultKeptEntries;
  };
  const TCase cases[] = {
      {"thue_morse", Inputs::ThueMorse(400000), 0.8},
      {"fibonacci", Inputs::Fibonacci(300000), 0.8},
      {"block of 1000, a change every 25000", RepeatedWithChanges(300000, 1000, 25000, 7), 0.6},
      {"block of 3001, a change every 9000", RepeatedWithChanges(200000, 3001, 9000, 8), 0.05},
      {"text", Inputs::Text(100000, 9), 0.0},
      {"thue_morse, a ring of 65536 entries", Inputs::ThueMorse(200000), 0.1, 65536},
      // Too small for a block's lists: none whole by the time they would repeat.
      {"block of 1000, a ring of 2048 entries", RepeatedWithChanges(200000, 1000, 25000, 9), 0.0,
       2048},
  };
  for (const TCase& c : cases) {
    const auto n = static_cast<std::uint32_t>(c.Data.size());
    for (const int pass : {0, 1, 2}) {
      SCOPED_TRACE(std::string(c.Name) + " pass " + std::to_string(pass));
      TMatchFinder reference(c.Data.data(), n, 4096, 255);
      LZSSInternal::TRepeatingFinder repeating(c.Data.data(), n, 4096, 255, true, c.KeptEntries);
      std::mt19937 rng(pass);
      bool near = true;
      for (std::uint32_t p = 0; p < n; ++p) {
        if (pass == 1 && rng() % 5000 == 0) { // a stretch without the nearest
          near = !near;
          reference.WithNearest(near);
          repeating.WithNearest(near);
        }
        if (pass == 2 && rng() % 20000 == 0) p += rng() % 9000; // a jump ahead
        if (p >= n) break;
        const auto want = reference.Matches(p);
        const auto got = repeating.Matches(p);
        if (!std::equal(got.begin(), got.end(), want.begin(), want.end(),
                        [](const TMatchEntry& a, const TMatchEntry& b) {
                          return a.Length == b.Length && a.Distance == b.Distance;
                        })) {
          ADD_FAILURE() << "list differs at " << p << ": " << got.size() << " entries, want "
                        << want.size();
          break;
        }
        // Asked again, the same.
        if (p % 1000 == 0) {
          ASSERT_EQ(repeating.Matches(p).data(), got.data()) << p;
        }
      }
      if (pass == 0) {
        EXPECT_GE(static_cast<double>(repeating.Repeated), c.Repeated * n);
      }
    }
  }
}

TEST(LongestMatchFinder, ChainsCompareEveryCandidate) {
  // "ab" + c + 1 for every byte c, then "ab" + c + 2 for every c in another order: at
  // each "ab" of the second half the only 3-byte match is its own c's, 1024 or so bytes
  // back, and nearer positions of 512 other keys lie in the window, some of them in the
  // same hash chain, to be told apart by comparing.
  TByteArray plain;
  for (unsigned c = 0; c < 256; ++c)
    plain.insert(plain.end(), {'a', 'b', static_cast<std::uint8_t>(c), 1});
  for (unsigned c = 0; c < 256; ++c)
    plain.insert(plain.end(), {'a', 'b', static_cast<std::uint8_t>(c * 7 + 3), 2});
  const auto n = static_cast<std::uint32_t>(plain.size());
  std::vector<Reference::TMatch> want;
  for (const Reference::TPositionMatches& at : Reference::AllMatches(plain, 4095, 254, 0, n))
    want.push_back(at.Longest);
  EXPECT_EQ(want[1024].Length, 3u);
  EXPECT_EQ(want[1024].Distance, 1024u - 4 * 3);
  CheckLongestFinder(plain, {4095, 254}, want);
}

// Chains remember positions by their low 16 bits: a key last seen 65536 bytes back (or
// a multiple of that) must read as out of the window, not as a match at distance 0 or
// a few bytes.
TEST(LongestMatchFinder, KeysSeenAMultipleOf65536BackAreOutOfTheWindow) {
  std::mt19937 random(77);
  TByteArray plain(3 * 65536 + 5000);
  for (std::uint8_t& b : plain)
    b = static_cast<std::uint8_t>(16 + random() % 240);
  const TByteArray key = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const std::size_t at : {std::size_t{0}, std::size_t{65536}, std::size_t{2 * 65536 + 3},
                               std::size_t{3 * 65536 + 3 - 2}})
    std::copy(key.begin(), key.end(), plain.begin() + static_cast<std::ptrdiff_t>(at));
  const auto n = static_cast<std::uint32_t>(plain.size());
  std::vector<Reference::TMatch> want;
  for (const Reference::TPositionMatches& at : Reference::AllMatches(plain, 4095, 254, 0, n))
    want.push_back(at.Longest);
  EXPECT_EQ(want[65536].Length, 0u); // byte 1 last seen 65536 back
  CheckLongestFinder(plain, {4095, 254}, want);
}

TEST(LongestMatchFinder, RefusesAWindowWiderThanItsTables) {
  const TByteArray plain(100, 'a');
  EXPECT_THROW(TLongestMatchFinder(plain.data(), 100, TLongestMatchFinder::MaxWindow + 1, 254),
               std::invalid_argument);
  TLongestMatchFinder widest(plain.data(), 100, TLongestMatchFinder::MaxWindow, 254);
  EXPECT_EQ(widest.Longest(50).Length, 50u);
  EXPECT_EQ(widest.Longest(50).Distance, 1u);
}

// The 8-byte chains are left where the searches walk little and kept where the
// 4-byte chains alone would walk long (runs, DNA-like repeats); the answers are the
// oracle's either way (CheckLongestFinder, whose alternating mode takes them up and
// leaves them epoch by epoch).
TEST(LongestMatchFinder, KeepsTheEightByteChainsWhereTheyPay) {
  struct TCase {
    const char* Name;
    TByteArray Plain;
    bool WantKept; // every chain epoch with them (else: most without them)
  };
  const TCase cases[] = {
      {"random", Inputs::Random(300000, 41), false},
      {"alphabet_of_16", Inputs::Alphabet(300000, 16, 44), false},
      {"runs", Inputs::Runs(300000, 42), true},
      {"dna", Inputs::DnaLike(300000, 43), true},
  };
  for (const TCase& c : cases) {
    const auto n = static_cast<std::uint32_t>(c.Plain.size());
    TLongestMatchFinder finder(c.Plain.data(), n, 4095, 254);
    for (std::uint32_t p = 0; p < n; p += 3)
      finder.Longest(p);
    EXPECT_GT(finder.ChainEpochs(), 10u) << c.Name;
    if (c.WantKept)
      EXPECT_EQ(finder.EightEpochs(), finder.ChainEpochs()) << c.Name;
    else
      EXPECT_LT(finder.EightEpochs() * 2, finder.ChainEpochs()) << c.Name;
  }
}

// The walks of the 8-byte chains pass a run by its start, which linking leaves alone
// while those chains are left; taking them up sets the runs of the window again. With
// epochs shorter than the window the alternating mode takes them up less than a window
// after it left them (only the positions since then are set, the first run found by
// looking back); with longer ones, over the whole window. Runs of one byte, some
// longer than the window, cross those points.
TEST(LongestMatchFinder, TakesUpTheEightByteChainsWithTheRunsOfTheWindow) {
  std::mt19937 random(91);
  TByteArray plain;
  while (plain.size() < 300000) {
    const std::size_t length = random() % 4 == 0 ? 2000 + random() % 7000 : 1 + random() % 300;
    plain.insert(plain.end(), length, static_cast<std::uint8_t>('a' + random() % 3));
  }
  const auto n = static_cast<std::uint32_t>(plain.size());
  std::vector<Reference::TMatch> want;
  constexpr std::uint32_t Stretch = 1 << 16;
  for (std::uint32_t from = 0; from < n; from += Stretch)
    for (const Reference::TPositionMatches& at :
         Reference::AllMatches(plain, 4095, 254, from, std::min(n, from + Stretch)))
      want.push_back(at.Longest);
  ASSERT_EQ(want.size(), plain.size());
  for (const std::uint32_t epoch : {700u, 1900u, 5000u}) {
    TLongestMatchFinder finder(plain.data(), n, 4095, 254, TFinderMode::Alternate, epoch);
    for (std::uint32_t p = 0; p < n; ++p) {
      const TMatchEntry got = finder.Longest(p);
      if (got.Length != want[p].Length || got.Distance != want[p].Distance) {
        ADD_FAILURE() << "epochs of " << epoch << ": longest differs at " << p << ": " << got.Length
                      << " at " << got.Distance << ", want " << want[p].Length << " at "
                      << want[p].Distance;
        break;
      }
    }
    EXPECT_GT(finder.EightEpochs(), 10u) << epoch; // taken up again and again
  }
}

TEST(LongestMatchFinder, FallsBackOnTheTreeOnlyWhereChainsGetLong) {
  struct TCase {
    const char* Name;
    TByteArray Plain;
    bool WantTree;   // some epochs on the tree
    bool WantChains; // some epochs on the chains
  };
  const TCase cases[] = {
      {"text", Inputs::Text(300000, 31), false, true},
      {"random", Inputs::Random(300000, 32), false, true},
      {"short_periods", Inputs::ShortPeriods(300000, 33), true, false},
      // Text, then a stretch where chains get long, then text again: out and back.
      {"text_short_periods_text",
       [] {
         TByteArray v = Inputs::Text(150000, 34);
         const TByteArray runs = Inputs::ShortPeriods(150000, 35);
         const TByteArray more = Inputs::Text(150000, 36);
         v.insert(v.end(), runs.begin(), runs.end());
         v.insert(v.end(), more.begin(), more.end());
         return v;
       }(),
       true, true},
  };
  for (const TCase& c : cases) {
    const auto n = static_cast<std::uint32_t>(c.Plain.size());
    TLongestMatchFinder finder(c.Plain.data(), n, 4095, 254);
    // Search as the parse does on this data: every third position.
    for (std::uint32_t p = 0; p < n; p += 3)
      finder.Longest(p);
    EXPECT_EQ(finder.TreeEpochs() > 0, c.WantTree) << c.Name;
    EXPECT_EQ(finder.ChainEpochs() > 1, c.WantChains) << c.Name; // the first is always chains
    EXPECT_GE(finder.TreeEpochs() + finder.ChainEpochs(), n / TLongestMatchFinder::DefaultEpoch)
        << c.Name;
  }
}

} // namespace
