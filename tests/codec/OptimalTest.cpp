// Optimal mode: decodes back, never larger than exact mode, and within the rounding of
// code words and flag bytes of the fewest bits any parse can take, which a separate
// brute-force shortest path computes here.
#include "Inputs.h"
#include "Internal.h"
#include "LZSS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace {

struct TInput {
  std::string Name;
  TByteArray Data;
};

void PrintTo(const TInput& input, std::ostream* os) {
  *os << input.Name;
}

std::uint32_t LengthBits(std::uint32_t v) {
  std::uint32_t digits = 0;
  while ((v >> digits) > 1)
    ++digits;
  return v >= 128 ? 14 : 2 * digits + 1;
}

std::uint32_t DistanceBits(std::uint32_t d) {
  const std::uint32_t lasts[] = {3, 7, 31, 127, 255, 511, 1023, 2047, 4095};
  for (std::uint32_t row = 0;; ++row)
    if (d <= lasts[row]) return 6 + row;
}

// Fewest bits of flags, literals (8 + flag), back-references (flag + codes), any distance
// 1..4096 and length 2..255, by trying every distance at every position.
std::uint64_t FewestBits(const TByteArray& plain) {
  const std::size_t n = plain.size();
  std::vector<std::uint64_t> best(n + 1, std::numeric_limits<std::uint64_t>::max());
  best[0] = 0;
  for (std::size_t i = 0; i < n; ++i) {
    best[i + 1] = std::min(best[i + 1], best[i] + 9);
    for (std::size_t d = 1; d <= 4096 && d <= i; ++d) {
      std::size_t len = 0;
      while (len < 255 && i + len < n && plain[i + len - d] == plain[i + len])
        ++len;
      for (std::size_t l = 2; l <= len; ++l)
        best[i + l] = std::min<std::uint64_t>(
            best[i + l], best[i] + 1 + LengthBits(static_cast<std::uint32_t>(l - 1)) +
                             DistanceBits(static_cast<std::uint32_t>(d - 1)));
    }
  }
  return best[n] + 1; // the end token's flag; its marker rides in the first code word
}

std::vector<TInput> Inputs() {
  std::vector<TInput> out;
  std::uint32_t seed = 100;
  for (std::size_t n : {0, 1, 2, 3, 9, 64, 300, 1500, 5000}) {
    const std::string s = std::to_string(n);
    out.push_back({"random_" + s, Inputs::Random(n, seed++)});
    out.push_back({"two_letters_" + s, Inputs::Alphabet(n, 2, seed++)});
    out.push_back({"four_letters_" + s, Inputs::Alphabet(n, 4, seed++)});
    out.push_back({"text_" + s, Inputs::Text(n, seed++)});
  }
  out.push_back({"run_256", TByteArray(256, 'a')});
  out.push_back({"runs_5000", Inputs::Runs(5000, seed++)});
  out.push_back({"period_4096", Inputs::Periodic(9000, 4096, seed++)});
  out.push_back({"period_255", Inputs::Periodic(3000, 255, seed++)});
  out.push_back({"fibonacci_3000", Inputs::Fibonacci(3000)});
  out.push_back({"thue_morse_3000", Inputs::ThueMorse(3000)});
  TByteArray mixed = Inputs::Text(6000, seed++); // long and short repeats, near and far
  for (std::size_t i = 1000; i + 300 < mixed.size(); i += 900)
    std::copy(mixed.begin() + static_cast<std::ptrdiff_t>(i - 1000),
              mixed.begin() + static_cast<std::ptrdiff_t>(i - 1000 + 280),
              mixed.begin() + static_cast<std::ptrdiff_t>(i));
  out.push_back({"text_with_long_repeats", mixed});
  return out;
}

class Optimal : public testing::TestWithParam<TInput> {};

TEST_P(Optimal, SmallestBlockThatDecodesBack) {
  const TByteArray& plain = GetParam().Data;
  const auto n = static_cast<std::uint32_t>(plain.size());
  TByteArray exact(MaxPackedSize(n)), optimal(MaxPackedSize(n));
  const std::int32_t exactSize = TLZ().Compress(plain, exact, n);
  const std::int32_t size = TLZ().CompressOptimal(plain, optimal, n);
  ASSERT_GT(size, 0);
  EXPECT_LE(size, exactSize);

  optimal.resize(static_cast<std::size_t>(size));
  TByteArray back;
  const TDecodeReport r = TLZ().DecompressChecked(optimal, back);
  ASSERT_EQ(r.Error, TDecodeError::None);
  EXPECT_EQ(back, plain);
  EXPECT_EQ(r.BlockSize, static_cast<std::uint64_t>(size));

  // A block of L literals, T tokens and C code bits (the end marker's not counted)
  // takes L + ceil(T/8) + 2*(ceil(C/16) + 1) bytes: no less than (8L + T + C)/8 + 2,
  // and the rounding to whole flag bytes and code words adds at most 2 bytes more.
  const std::uint64_t ideal = (FewestBits(plain) + 7) / 8 + 2;
  EXPECT_GE(static_cast<std::uint64_t>(size), ideal);
  EXPECT_LE(static_cast<std::uint64_t>(size), ideal + 2);
}

INSTANTIATE_TEST_SUITE_P(Codec, Optimal, testing::ValuesIn(Inputs()),
                         [](const auto& info) { return info.param.Name; });

TEST(OptimalReach, ExactModesLongestMatchesFromTheWiderLists) {
  // Optimal mode runs the exact parse on longest matches read off its own, wider match
  // lists; they must be exact mode's at every position.
  for (const TInput& input : Inputs()) {
    const TByteArray& plain = input.Data;
    const auto n = static_cast<std::uint32_t>(plain.size());
    LZSSInternal::TMatchFinder wide(plain.data(), n, 4096, 255);
    LZSSInternal::TMatchFinder exact(plain.data(), n, 4095, 254);
    for (std::uint32_t i = 0; i < n; ++i) {
      const LZSSInternal::TMatchEntry want = exact.Longest(i);
      const LZSSInternal::TMatchEntry got = LZSSInternal::ExactLongest(wide.Matches(i));
      if (want.Length < 2) {
        ASSERT_LT(got.Length, 2u) << input.Name << " at " << i;
        continue;
      }
      ASSERT_EQ(got.Length, want.Length) << input.Name << " at " << i;
      ASSERT_EQ(got.Distance, want.Distance) << input.Name << " at " << i;
    }
    TByteArray viaTable(MaxPackedSize(n)), viaFinder(MaxPackedSize(n));
    std::vector<LZSSInternal::TMatchEntry> table(n);
    LZSSInternal::TMatchFinder again(plain.data(), n, 4096, 255);
    for (std::uint32_t i = 0; i < n; ++i)
      table[i] = LZSSInternal::ExactLongest(again.Matches(i));
    TLZ codec;
    EXPECT_EQ(LZSSInternal::CompressExact(codec, plain, viaTable, n, table.data()),
              TLZ().Compress(plain, viaFinder, n));
    EXPECT_EQ(viaTable, viaFinder) << input.Name;
  }
}

TEST(OptimalReach, UsesLength255AndDistance4096) {
  // Exact mode stops at 254 bytes and 4095 back; optimal mode goes one further.
  const TByteArray run(256, 'a');
  TByteArray a(MaxPackedSize(256)), b(MaxPackedSize(256));
  EXPECT_LT(TLZ().CompressOptimal(run, a, 256), TLZ().Compress(run, b, 256));

  TByteArray far = Inputs::Random(4096 + 40, 8);
  std::copy(far.begin(), far.begin() + 40, far.begin() + 4096);
  TByteArray c(MaxPackedSize(far.size())), d(MaxPackedSize(far.size()));
  const auto n = static_cast<std::uint32_t>(far.size());
  const std::int32_t optimalSize = TLZ().CompressOptimal(far, c, n);
  EXPECT_LT(optimalSize, TLZ().Compress(far, d, n));
  c.resize(static_cast<std::size_t>(optimalSize));
  TByteArray back;
  EXPECT_EQ(TLZ().DecompressChecked(c, back).Error, TDecodeError::None);
  EXPECT_EQ(back, far);
}

// The same bits and the same steps, step by step.
void ExpectSamePath(const LZSSInternal::TOptimalPath& got, const LZSSInternal::TOptimalPath& want) {
  EXPECT_EQ(got.Bits, want.Bits);
  ASSERT_EQ(got.Steps.size(), want.Steps.size());
  for (std::size_t k = 0; k < want.Steps.size(); ++k) {
    ASSERT_EQ(got.Steps[k].Length, want.Steps[k].Length) << "step " << k;
    ASSERT_EQ(got.Steps[k].Distance, want.Steps[k].Distance) << "step " << k;
  }
}

TEST(OptimalRepeats, SamePathAsSearchingEveryPosition) {
  // Long stretches of one match list (zeros, short periods) have their steps repeated
  // from a period back instead of searched, and their lists taken from the period
  // instead of the finder. The path must be the one that searching every position
  // finds, wherever a stretch starts and stops (each stop leaves another part of a
  // period unfinished; the finder then catches up with the positions passed, or starts
  // afresh a window back) and however far each call advances the search.
  Inputs::TBytes mixed;
  for (const Inputs::TBytes& part :
       {Inputs::TBytes(100000, 0), Inputs::Random(3000, 1), Inputs::Periodic(90000, 7, 2),
        Inputs::Random(500, 3), Inputs::TBytes(70000, 'a'), Inputs::Random(40, 4),
        Inputs::TBytes(8000, 'b'), Inputs::Random(10, 5), Inputs::Periodic(20000, 4000, 6),
        Inputs::Random(10, 7), Inputs::Periodic(9000, 3, 8), Inputs::TBytes(4300, 0)})
    mixed.insert(mixed.end(), part.begin(), part.end());
  // A period whose lists are one entry only at some of its positions ("ba" comes once
  // in it, "ab" twice): no list there follows from the one a byte before.
  for (int k = 0; k < 8000; ++k)
    for (const char c : std::string("ababc"))
      mixed.push_back(static_cast<std::uint8_t>(c));
  mixed.resize(mixed.size() + 5000, 0);
  Inputs::TBytes broken(260000, 0);
  for (const std::size_t at : {45000, 90001, 135077, 180200, 225333, 259700})
    broken[at] = 1;

  for (const auto& [name, data] : {std::pair{"mixed", &mixed}, std::pair{"broken", &broken}}) {
    const auto n = static_cast<std::uint32_t>(data->size());
    const LZSSInternal::TOptimalPath plain = LZSSInternal::OptimalPath(data->data(), n, n, false);
    EXPECT_EQ(plain.Repeated, 0u);
    EXPECT_EQ(plain.Skipped, 0u);
    for (const std::uint32_t stride : {1u, 97u, 254u, n}) {
      SCOPED_TRACE(std::string(name) + ", stride " + std::to_string(stride));
      const LZSSInternal::TOptimalPath fast =
          LZSSInternal::OptimalPath(data->data(), n, stride, true);
      EXPECT_GT(fast.Repeated, n / 4);
      EXPECT_GT(fast.Skipped, n / 4);
      ExpectSamePath(fast, plain);
    }
  }
}

TEST(OptimalSteps, SamePathWithTheStepsOfThePositionBeforeLeftOut) {
  // Where a position's list is one entry, and the position before it had the same entry
  // as long or one longer, the steps that position made for no more bits are left out
  // (inside runs, long matches, and after them); and so are, in longer lists, the steps
  // of entries whose distance matched at the position before too. The path must be the
  // one that relaxing every step finds, ties included: runs of every length up to 600
  // (so lists of one entry from 3 to 255, as long as the one before or one shorter), the
  // same with a second entry from an earlier run now and then, long repeats far back in
  // text, and the long lists of Thue-Morse and Fibonacci words.
  Inputs::TBytes repeats = Inputs::Text(60000, 11);
  for (std::size_t i = 4000; i + 700 < repeats.size(); i += 2300)
    std::copy_n(repeats.begin() + static_cast<std::ptrdiff_t>(i - 3900), 600 + i % 97,
                repeats.begin() + static_cast<std::ptrdiff_t>(i));
  Inputs::TBytes alone; // runs that no earlier run matches beyond their own length
  for (std::uint32_t length = 1; length <= 300; ++length)
    alone.insert(alone.end(), length, static_cast<std::uint8_t>(length));
  for (const auto& [name, data] :
       {std::pair{"runs", Inputs::Runs(200000, 12)}, std::pair{"runs alone", alone},
        std::pair{"text with long repeats", repeats},
        std::pair{"four letters", Inputs::Alphabet(50000, 4, 13)},
        std::pair{"Thue-Morse", Inputs::ThueMorse(60000)},
        std::pair{"Fibonacci", Inputs::Fibonacci(60000)}}) {
    SCOPED_TRACE(name);
    const auto n = static_cast<std::uint32_t>(data.size());
    ExpectSamePath(LZSSInternal::OptimalPath(data.data(), n, n, true),
                   LZSSInternal::OptimalPath(data.data(), n, n, false));
  }
}

// Where the lists of the 255 positions before one are those of an earlier stretch, and
// their costs too but for one delta, the steps are copied from that stretch instead of
// searched, until the bytes stop repeating. The path must be the one searching every
// position finds, ties included: Thue-Morse words, whole and with bytes changed (each
// change ends a copy, and the slots are made again from the last 255 positions), asked
// for in strides that stop inside a copy, with the lists made on one thread or two; a
// Fibonacci word; and a period of 3000 bytes of four letters (lists of several entries),
// over which a path of 255-byte steps comes round to the same costs only every 17
// periods.
TEST(OptimalSteps, SamePathWhereTheStepsAreCopiedFromFurtherBack) {
  Inputs::TBytes changed = Inputs::ThueMorse(500000);
  for (const std::size_t at : {300000u, 400001u, 450007u})
    changed[at] ^= 1;
  const Inputs::TBytes letters = Inputs::Alphabet(3000, 4, 21);
  Inputs::TBytes period;
  while (period.size() < 400000)
    period.insert(period.end(), letters.begin(), letters.end());
  for (const auto& [name, data, ahead] :
       {std::tuple{"Thue-Morse", Inputs::ThueMorse(200000), false},
        std::tuple{"Thue-Morse, two threads", Inputs::ThueMorse(200000), true},
        std::tuple{"Thue-Morse with bytes changed", changed, false},
        std::tuple{"Fibonacci", Inputs::Fibonacci(2000000), false},
        std::tuple{"period of 3000", period, false}}) {
    const auto n = static_cast<std::uint32_t>(data.size());
    const LZSSInternal::TOptimalPath plain = LZSSInternal::OptimalPath(data.data(), n, n, false);
    EXPECT_EQ(plain.Copied, 0u);
    for (const std::uint32_t stride : {n, 4099u}) {
      SCOPED_TRACE(std::string(name) + ", stride " + std::to_string(stride));
      const LZSSInternal::TOptimalPath fast =
          LZSSInternal::OptimalPath(data.data(), n, stride, true, ahead);
      EXPECT_GT(fast.Copied, n / 8);
      ExpectSamePath(fast, plain);
    }
  }
}

// Where a copy runs long, the lists of its positions are not even asked for, and the
// longest matches the exact parse alongside asks there come from exact mode's own
// finder instead: the exact block's size must come out as exact mode's own.
TEST(OptimalSteps, ExactSizeAlongsideWhereTheListsAreNotAsked) {
  for (const auto& [name, data] : {std::pair{"Thue-Morse", Inputs::ThueMorse(2000000)},
                                   std::pair{"Fibonacci", Inputs::Fibonacci(2000000)}}) {
    SCOPED_TRACE(name);
    const TByteArray plain(data.begin(), data.end());
    const auto n = static_cast<std::uint32_t>(plain.size());
    const LZSSInternal::TExactAlongside alongside = LZSSInternal::ExactSizeAlongside(plain, n);
    EXPECT_GT(alongside.NotAsked, n / 4);
    TLZ codec;
    TByteArray block(MaxPackedSize(n));
    EXPECT_EQ(alongside.Size, codec.Compress(plain, block, n));
  }
}

// The exact parse alongside stops once its tokens take enough bits more than the
// cheapest path to the same position: its block can then no longer be the smaller one.
// Stopped with too little excess to tell (1 bit), its size must be worked out again
// wherever the path's block is not the least its bits allow, and the exact block kept
// where it is smaller (the first two inputs are such cases, found by search; the
// parse is asked whether it may stop every 256 tokens, which the first never reaches).
// The block must be the same as when the parse never stops.
TEST(OptimalExact, TheExactParseStopsOnlyWhereItsBlockCannotBeTheSmaller) {
  const std::pair<const char*, TByteArray> inputs[] = {
      {"four letters, exact kept", Inputs::Alphabet(51, 4, 1)},
      {"25 letters, exact kept", Inputs::Alphabet(349, 25, 49)},
      {"text", Inputs::Text(20000, 5)},
      {"runs", Inputs::Runs(20000, 6)},
      {"two letters", Inputs::Alphabet(3000, 2, 11)},
      {"random", Inputs::Random(5000, 7)},
      {"Thue-Morse", Inputs::ThueMorse(20000)},
      // (where the steps of a period are repeated instead of searched, the costs of their
      // positions follow from the steps)
      {"zeros", TByteArray(400000, 0)}};
  bool stoppedByDefault = false, sizedAgainAndKept = false;
  for (const auto& [name, plain] : inputs) {
    SCOPED_TRACE(name);
    const auto n = static_cast<std::uint32_t>(plain.size());
    const auto compress = [&](std::uint32_t enoughExcess, LZSSInternal::TOptimalReport& report) {
      TByteArray block(MaxPackedSize(n));
      TLZ codec;
      block.resize(static_cast<std::size_t>(
          LZSSInternal::CompressOptimalTo(codec, plain, block, n, enoughExcess, &report)));
      return block;
    };
    LZSSInternal::TOptimalReport never, byDefault, early;
    const TByteArray whole = compress(~std::uint32_t{0}, never);
    EXPECT_FALSE(never.ExactStopped);
    EXPECT_EQ(compress(0, byDefault), whole);
    EXPECT_EQ(compress(1, early), whole);
    EXPECT_EQ(early.ExactKept, never.ExactKept);
    stoppedByDefault = stoppedByDefault || byDefault.ExactStopped;
    sizedAgainAndKept = sizedAgainAndKept || (early.ExactSizedAgain && early.ExactKept);
    if (std::string(name) == "zeros") {
      EXPECT_TRUE(byDefault.ExactStopped);
    }
    if (std::string(name) == "text") {
      EXPECT_TRUE(byDefault.ExactStopped);
      const LZSSInternal::TExactAlongside stopped = LZSSInternal::ExactSizeAlongside(plain, n, 64);
      EXPECT_EQ(stopped.Size, -1);
      EXPECT_GE(stopped.Excess, 64u);
    }
  }
  EXPECT_TRUE(stoppedByDefault);
  EXPECT_TRUE(sizedAgainAndKept);
}

// The lists the search gets must be the finder's own wherever they are taken from a
// period instead (one that holds at some of its positions only, breaks of the period a
// byte or a window or more apart, the input ending inside a period), given again where
// they repeat (a Thue-Morse word), or made ahead on a thread of their own.
TEST(OptimalLists, TheFindersOwnFromAPeriodOrMadeAhead) {
  constexpr std::uint32_t thueMorse = 70000;
  Inputs::TBytes data;
  for (const Inputs::TBytes& part :
       {Inputs::TBytes(30000, 0), Inputs::Random(300, 11), Inputs::Periodic(20000, 7, 12),
        Inputs::Text(5000, 13), Inputs::Periodic(12000, 4000, 14), Inputs::TBytes(6000, 'z'),
        Inputs::ThueMorse(thueMorse)})
    data.insert(data.end(), part.begin(), part.end());
  for (int k = 0; k < 4000; ++k)
    for (const char c : std::string("ababc"))
      data.push_back(static_cast<std::uint8_t>(c));
  for (const std::size_t at : {700u, 701u, 5000u, 9100u, 31000u, 60000u})
    data[at] ^= 0x40;
  data.resize(data.size() + 3000, 'q');
  const auto n = static_cast<std::uint32_t>(data.size());

  const LZSSInternal::TListsInTurn finder =
      LZSSInternal::ListsInTurn(data.data(), n, false, false, 0);
  EXPECT_EQ(finder.Skipped, 0u);
  const auto same = [&](const LZSSInternal::TListsInTurn& got) {
    ASSERT_EQ(got.Ends.size(), finder.Ends.size());
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t from = i == 0 ? 0 : finder.Ends[i - 1];
      ASSERT_EQ(got.Ends[i], finder.Ends[i]) << "position " << i;
      for (std::uint32_t k = from; k < finder.Ends[i]; ++k) {
        ASSERT_EQ(got.Entries[k].Length, finder.Entries[k].Length) << "position " << i;
        ASSERT_EQ(got.Entries[k].Distance, finder.Entries[k].Distance) << "position " << i;
      }
    }
  };
  const LZSSInternal::TListsInTurn periods =
      LZSSInternal::ListsInTurn(data.data(), n, true, false, 0);
  EXPECT_GT(periods.Skipped, (n - thueMorse) / 2);
  EXPECT_GT(periods.Repeated, thueMorse / 2);
  same(periods);
  for (const std::uint32_t from : {0u, 12345u}) {
    SCOPED_TRACE("ahead from " + std::to_string(from));
    same(LZSSInternal::ListsInTurn(data.data(), n, true, true, from));
  }
  // Made ahead, chunks whole or completed here, in turns and in a row.
  for (const int whole : {0x00, 0xFF, 0x55, 0x3C}) {
    SCOPED_TRACE("whole chunks " + std::to_string(whole));
    same(LZSSInternal::ListsInTurn(data.data(), n, true, true, 777, whole));
  }
}

} // namespace

// The path may live in a room of the caller's, which is not cleared first: the block
// is the same whatever the room held, and a room too small for the path is not used.
TEST(OptimalWorkRoom, SameBlockInTheCallersRoomWhateverItHeld) {
  std::uint32_t seed = 700;
  for (const TByteArray& plain :
       {Inputs::Text(20000, seed++), Inputs::Runs(20000, seed++), Inputs::Random(5001, seed++),
        Inputs::Fibonacci(7777), TByteArray(1, 'a'), TByteArray()}) {
    const auto n = static_cast<std::uint32_t>(plain.size());
    TByteArray own(MaxPackedSize(n));
    const std::int32_t ownSize = TLZ().CompressOptimal(plain, own, n);
    const std::size_t need = TLZ::OptimalWorkSize(n);
    ASSERT_GE(need, std::size_t{n} * 5 / 2);
    for (const std::size_t roomSize : {need, need + 100, need - 1}) {
      for (const std::uint8_t fill : {0x00, 0xFF, 0xA5}) {
        TByteArray room(roomSize + 2, fill);
        const std::uint8_t guard = static_cast<std::uint8_t>(~fill);
        room.front() = room.back() = guard;
        TLZ codec;
        codec.WorkRoom = std::span<std::uint8_t>(room).subspan(1, roomSize);
        TByteArray block(MaxPackedSize(n));
        EXPECT_EQ(codec.CompressOptimal(plain, block, n), ownSize) << n << " " << roomSize;
        EXPECT_EQ(block, own) << n << " " << roomSize;
        EXPECT_EQ(room.front(), guard);
        EXPECT_EQ(room.back(), guard);
        const bool untouched = std::all_of(room.begin() + 1, room.end() - 1,
                                           [fill](std::uint8_t b) { return b == fill; });
        // Not used when too small; used otherwise (position 0 always gets length 0).
        if (roomSize < need || fill == 0xA5) {
          EXPECT_EQ(untouched, roomSize < need) << n << " " << roomSize;
        }
      }
    }
  }
}

namespace {

// Stretches that give the path work of its own (text, a Thue-Morse word) around long
// ones of zeros, whose steps are copied: the lists' thread starts, stops and starts again.
TByteArray AheadInput() {
  TByteArray mixed;
  for (const TByteArray& part :
       {Inputs::Text(200000, 31), TByteArray(400000, 0), Inputs::Text(200000, 32),
        Inputs::ThueMorse(150000), TByteArray(300000, 0), Inputs::Random(999, 33)})
    mixed.insert(mixed.end(), part.begin(), part.end());
  return mixed;
}

} // namespace

// The match lists may be made ahead on a thread of their own: the path is the same as
// with the lists made in turn, wherever the thread starts and stops and however far each
// call advances the search.
TEST(OptimalThreads, SamePathWithTheListsMadeAhead) {
  const TByteArray data = AheadInput();
  const auto n = static_cast<std::uint32_t>(data.size());
  const LZSSInternal::TOptimalPath inTurn = LZSSInternal::OptimalPath(data.data(), n, n, true);
  EXPECT_EQ(inTurn.AheadStarts, 0u);
  for (const std::uint32_t stride : {n, 4093u}) {
    SCOPED_TRACE("stride " + std::to_string(stride));
    const LZSSInternal::TOptimalPath ahead =
        LZSSInternal::OptimalPath(data.data(), n, stride, true, true);
    EXPECT_GE(ahead.AheadStarts, 2u);
    EXPECT_GE(ahead.AheadStops, 1u);
    ExpectSamePath(ahead, inTurn);
  }
}

TEST(OptimalThreads, SameBlockWhateverTheThreads) {
  const TByteArray plain = AheadInput();
  const auto n = static_cast<std::uint32_t>(plain.size());
  TByteArray alone(MaxPackedSize(n));
  TLZ one;
  const std::int32_t size = one.CompressOptimal(plain, alone, n);
  ASSERT_GT(size, 0);
  for (const unsigned threads : {0u, 2u}) {
    TLZ codec;
    codec.Threads = threads;
    TByteArray block(MaxPackedSize(n));
    EXPECT_EQ(codec.CompressOptimal(plain, block, n), size) << threads;
    EXPECT_EQ(block, alone) << threads;
  }
}

// A caller that stops the compression (its progress call throws) gets its exception, with
// the lists' thread stopped, whatever it was doing.
TEST(OptimalThreads, StopsWhenTheCallerStops) {
  const TByteArray plain = AheadInput();
  const auto n = static_cast<std::uint32_t>(plain.size());
  struct TStop {};
  for (const std::uint64_t at : {std::uint64_t{65536} * 2, std::uint64_t{65536} * 11}) {
    TLZ codec;
    codec.Threads = 2;
    codec.Progress = [at](std::uint64_t done) {
      if (done >= at) throw TStop{};
    };
    TByteArray block(MaxPackedSize(n));
    EXPECT_THROW(codec.CompressOptimal(plain, block, n), TStop) << at;
  }
}
