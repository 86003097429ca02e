// The streaming decode, and the decodes from a source that arrives in pieces (a feed)
// and into the caller's buffer, against the whole-array checked decode: the same plain
// bytes, counts and errors, whatever the piece size and wherever the pieces are cut. Small
// pieces (down to the least, 256 bytes) put many cuts inside each block, so
// back-references reach across cuts, blocks end on and beside a cut, and errors come
// in later pieces.
#include "Inputs.h"
#include "LZSS.h"
#include "Reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

namespace {

// Keeps what it is handed, and the size of every piece; refuses the piece numbered
// RefuseAt (counting from 0) and every one after it.
class TRecordingSink : public TPlainSink {
public:
  TByteArray Bytes;
  std::vector<std::size_t> Pieces;
  std::size_t RefuseAt = SIZE_MAX;

  bool Put(const std::uint8_t* data, std::size_t size) override {
    if (Pieces.size() >= RefuseAt) return false;
    EXPECT_GT(size, 0u);
    Pieces.push_back(size);
    Bytes.insert(Bytes.end(), data, data + size);
    return true;
  }
};

TByteArray Pack(const TByteArray& plain) {
  TByteArray packed(MaxPackedSize(plain.size()));
  packed.resize(static_cast<std::size_t>(
      TLZ().Compress(plain, packed, static_cast<std::uint32_t>(plain.size()))));
  return packed;
}

// Gives a source a little at a time, as a pipe would: what is asked and `Extra` bytes
// more, each time in a new array (so the earlier bytes move).
class TTrickleFeed : public TSourceFeed {
public:
  TTrickleFeed(std::span<const std::uint8_t> source, std::size_t extra)
      : Source(source), Extra(extra) {}
  std::span<const std::uint8_t> Extend(std::size_t more) override {
    if (more > 0) {
      Given = std::min(Source.size(), Given + more + Extra);
      ++Calls;
    }
    Copy = std::make_unique<TByteArray>(Source.begin(), Source.begin() + Given);
    return *Copy;
  }
  std::size_t Given = 0, Calls = 0;

private:
  std::span<const std::uint8_t> Source;
  std::size_t Extra;
  std::unique_ptr<TByteArray> Copy = std::make_unique<TByteArray>();
};

void ExpectSameReport(const TDecodeReport& got, const TDecodeReport& expected) {
  EXPECT_EQ(got.Error, expected.Error);
  EXPECT_EQ(got.PlainSize, expected.PlainSize);
  EXPECT_EQ(got.BlockSize, expected.BlockSize);
  EXPECT_EQ(got.FetchedSize, expected.FetchedSize);
}

// Decodes source every way and expects the same outcome: whole, streamed, streamed from
// a feed, and into a buffer of the caller's from a feed. Returns the streaming sink.
TRecordingSink ExpectSameAsChecked(std::span<const std::uint8_t> source, std::uint64_t maxPlain,
                                   std::size_t piece) {
  TByteArray whole;
  TLZ checkedCodec;
  const TDecodeReport expected = checkedCodec.DecompressChecked(source, whole, maxPlain);
  TRecordingSink sink;
  TLZ streamCodec;
  const TDecodeReport got = streamCodec.DecompressStream(source, sink, maxPlain, piece);
  EXPECT_EQ(got.Error, expected.Error);
  EXPECT_EQ(got.PlainSize, expected.PlainSize);
  EXPECT_EQ(got.BlockSize, expected.BlockSize);
  EXPECT_EQ(got.FetchedSize, expected.FetchedSize);
  EXPECT_EQ(streamCodec.PlainPos, checkedCodec.PlainPos);
  EXPECT_EQ(streamCodec.PackedPos, checkedCodec.PackedPos);
  EXPECT_TRUE(sink.Bytes == whole)
      << "plain bytes differ (" << sink.Bytes.size() << " vs " << whole.size() << ")";

  TTrickleFeed feed(source, piece % 7);
  TRecordingSink fedSink;
  ExpectSameReport(TLZ().DecompressStream(feed.Extend(0), fedSink, maxPlain, piece, &feed),
                   expected);
  EXPECT_TRUE(fedSink.Bytes == whole) << "fed plain bytes differ";
  // The decode asks for no more than a group's worth beyond what it uses.
  EXPECT_LE(feed.Given, expected.BlockSize + 41 + piece % 7);

  // A decode that needs no more room than this never stops for room short of maxPlain.
  TByteArray into(static_cast<std::size_t>(std::min<std::uint64_t>(maxPlain, whole.size() + 300)));
  TTrickleFeed intoFeed(source, 0);
  ExpectSameReport(TLZ().DecompressInto(intoFeed.Extend(0), into, &intoFeed), expected);
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), into.begin()));
  return sink;
}

struct TStreamCase {
  const char* Name;
  TByteArray Plain;
};

std::vector<TStreamCase> StreamCases() {
  return {
      {"text", Inputs::Text(60000, 3)},
      {"random", Inputs::Random(20000, 4)},
      {"runs", Inputs::Runs(60000, 5)},
      {"short_periods", Inputs::ShortPeriods(40000, 6)},
      {"period_4095", Inputs::Periodic(50000, 4095, 7)},
      {"period_3", Inputs::Periodic(50000, 3, 8)},
  };
}

class StreamDecodeTest : public testing::TestWithParam<TStreamCase> {};

// Every piece size from the least to more than the block: back-references that reach
// across cuts (up to 4096 back, over several pieces of 256) come out as in one array.
TEST_P(StreamDecodeTest, SameBytesAndCountsForEveryPieceSize) {
  const TByteArray& plain = GetParam().Plain;
  const TByteArray packed = Pack(plain);
  for (const std::size_t piece : {std::size_t(256), std::size_t(1000), std::size_t(4096),
                                  std::size_t(65536), StreamPieceSize}) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    const TRecordingSink sink = ExpectSameAsChecked(packed, UINT64_C(0xFFFFFFFF), piece);
    EXPECT_EQ(sink.Bytes, plain);
    if (piece < plain.size() / 2) {
      EXPECT_GT(sink.Pieces.size(), 2u);
    }
    for (std::size_t i = 0; i < sink.Pieces.size(); ++i)
      EXPECT_LE(sink.Pieces[i], piece + 4096) << "piece " << i;
  }
}

// Limits inside the later pieces stop both decodes at the same byte, and a source cut
// short anywhere stops both with the same error and counts.
TEST_P(StreamDecodeTest, LimitsAndCutSourcesStopAlike) {
  const TByteArray& plain = GetParam().Plain;
  const TByteArray packed = Pack(plain);
  for (const std::uint64_t limit : {std::uint64_t(0), std::uint64_t(4000), std::uint64_t(9001),
                                    std::uint64_t(plain.size() - 1), std::uint64_t(plain.size())}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    ExpectSameAsChecked(packed, limit, 256);
  }
  for (const std::size_t cut : {packed.size() / 3, packed.size() / 2, packed.size() - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const TRecordingSink sink =
        ExpectSameAsChecked(std::span(packed.data(), cut), UINT64_C(0xFFFFFFFF), 256);
    EXPECT_TRUE(std::equal(sink.Bytes.begin(), sink.Bytes.end(), plain.begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(Codec, StreamDecodeTest, testing::ValuesIn(StreamCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Plain sizes on both sides of a full buffer (a piece of 256 and 4096 of history):
// blocks of literals and of long back-references that end exactly where the buffer
// ends, one byte before and one after.
TEST(StreamDecode, BlocksEndingAroundTheEndOfABuffer) {
  constexpr std::size_t Buffer = 4096 + 256;
  for (std::size_t n = Buffer - 300; n <= Buffer + 300; ++n) {
    SCOPED_TRACE("size " + std::to_string(n));
    const TByteArray literals = Inputs::Random(n, static_cast<std::uint32_t>(n));
    ASSERT_EQ(ExpectSameAsChecked(Pack(literals), UINT64_C(0xFFFFFFFF), 256).Bytes, literals);
    const TByteArray run(n, 'r');
    ASSERT_EQ(ExpectSameAsChecked(Pack(run), UINT64_C(0xFFFFFFFF), 256).Bytes, run);
  }
}

// Large pieces start in a small buffer and move into the large one when it is first
// full (after 12 KiB and the 4096 bytes of history): blocks that end, and limits that
// fall, just before, at and after the move come out as in one array, with the history
// carried across, and the first piece handed out is the small one.
TEST(StreamDecode, LargePiecesAcrossTheMoveIntoTheLargeBuffer) {
  constexpr std::size_t Small = (12 << 10) + 4096;
  const TByteArray text = Inputs::Text(3 * Small, 21);
  const TByteArray packed = Pack(text);
  for (const std::uint64_t limit :
       {std::uint64_t(Small - 1), std::uint64_t(Small), std::uint64_t(Small + 1),
        std::uint64_t(2 * Small), std::uint64_t(text.size())}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const TRecordingSink sink = ExpectSameAsChecked(packed, limit, StreamPieceSize);
    ASSERT_FALSE(sink.Pieces.empty());
    EXPECT_LE(sink.Pieces[0], Small);
  }
  for (std::size_t n = Small - 2; n <= Small + 2; ++n) {
    SCOPED_TRACE("size " + std::to_string(n));
    const TByteArray part(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    ASSERT_EQ(ExpectSameAsChecked(Pack(part), UINT64_C(0xFFFFFFFF), StreamPieceSize).Bytes, part);
  }
}

// A back-reference before the start of the plain data, met after the first piece has
// gone to the sink: the same error and counts, and the pieces handed out are the
// bytes before it.
TEST(StreamDecode, ErrorInTheSecondPiece) {
  const TByteArray head = Inputs::Random(3500, 9);
  std::vector<Reference::TToken> tokens;
  for (const std::uint8_t b : head)
    tokens.push_back({true, b, 0, 0});
  tokens.push_back({false, 0, 10, 4000}); // 4000 back from byte 3500
  tokens.push_back({true, 'x', 0, 0});
  const TByteArray block = Reference::Build(tokens);

  const TRecordingSink sink = ExpectSameAsChecked(block, UINT64_C(0xFFFFFFFF), 256);
  EXPECT_GT(sink.Pieces.size(), 1u);
  EXPECT_EQ(sink.Bytes, head);
  TByteArray whole;
  EXPECT_EQ(TLZ().DecompressChecked(block, whole).Error, TDecodeError::BeforeStart);
}

// A sink that refuses a piece ends the decode: the error says so, and nothing more is
// handed out.
TEST(StreamDecode, RefusedPieceStopsTheDecode) {
  const TByteArray plain = Inputs::Text(30000, 11);
  const TByteArray packed = Pack(plain);
  for (const std::size_t refuseAt : {std::size_t(0), std::size_t(1), std::size_t(3)}) {
    TRecordingSink sink;
    sink.RefuseAt = refuseAt;
    const TDecodeReport r = TLZ().DecompressStream(packed, sink, UINT64_C(0xFFFFFFFF), 1000);
    EXPECT_EQ(r.Error, TDecodeError::SinkRefused);
    EXPECT_EQ(sink.Pieces.size(), refuseAt);
    EXPECT_TRUE(std::equal(sink.Bytes.begin(), sink.Bytes.end(), plain.begin()));
    EXPECT_LT(r.PlainSize, plain.size());
    EXPECT_STRNE(DecodeErrorText(r.Error), "");
  }
}

// Arbitrary bytes as blocks: whatever they decode to, or wherever they stop, the
// streaming decode agrees with the checked decode.
TEST(StreamDecode, ArbitraryBytesAgreeWithTheCheckedDecode) {
  std::mt19937 rng(2024);
  for (int i = 0; i < 2000; ++i) {
    const TByteArray src = Inputs::Random(rng() % 400, static_cast<std::uint32_t>(rng()));
    const std::uint64_t limit = (i % 3 == 0) ? rng() % 5000 : UINT64_C(0xFFFFFFFF);
    ExpectSameAsChecked(src, limit, 256 + rng() % 300);
    if (testing::Test::HasFailure()) FAIL() << "source " << i;
  }
}

} // namespace
