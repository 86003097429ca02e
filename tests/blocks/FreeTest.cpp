// Runs of one byte and the hints of a block that does not fit, on small images where the
// answer can be read off by eye.
#include "Free.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

std::vector<std::uint64_t> Starts(const std::vector<TFreeRun>& runs) {
  std::vector<std::uint64_t> starts;
  for (const TFreeRun& r : runs)
    starts.push_back(r.Start);
  return starts;
}

TEST(Free, RunsLargestFirstByStartAmongEquals) {
  //                 0  1  2  3  4  5  6  7  8  9 10 11 12 13
  const TBytes image{7, 7, 7, 1, 2, 2, 2, 2, 9, 9, 9, 5, 5, 5};
  const auto runs = FindFreeRuns(image, std::nullopt, 3);
  EXPECT_EQ(Starts(runs), (std::vector<std::uint64_t>{4, 0, 8, 11}));
  EXPECT_EQ(runs[0].Length, 4u);
  EXPECT_EQ(runs[0].Byte, 2);
  EXPECT_EQ(runs.back().Length, 3u); // the run at the very end counts
  EXPECT_EQ(Starts(FindFreeRuns(image, std::uint8_t(9), 3)), (std::vector<std::uint64_t>{8}));
  EXPECT_EQ(Starts(FindFreeRuns(image, std::uint8_t(1), 3)), (std::vector<std::uint64_t>{}));
  EXPECT_EQ(FindFreeRuns(image, std::nullopt, 0).size(), 5u); // every run, single bytes too
  EXPECT_TRUE(FindFreeRuns(image, std::nullopt, 5).empty());
  EXPECT_TRUE(FindFreeRuns({}, std::nullopt, 1).empty());
  EXPECT_EQ(FreeRunsJson(FindFreeRuns(image, std::uint8_t(9), 3)),
            "{\n  \"runs\": [\n    {\n      \"start\": 8,\n      \"length\": 3,\n"
            "      \"byte\": 9\n    }\n  ]\n}\n");
}

TEST(Free, HintsNameTheFillAfterTheRoomAndTheRunsThatTakeTheBlock) {
  TBytes image(200, 0x11);
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<std::uint8_t>(i * 37 + 3);        // no two equal neighbours
  std::fill(image.begin() + 20, image.begin() + 60, 0xFF);   // 40 after a room [10, 20)
  std::fill(image.begin() + 100, image.begin() + 150, 0x00); // 50 elsewhere
  EXPECT_EQ(NoFitHints(image, 10, 10, 45, true),
            "; the 40 bytes of $FF after it make room (--room 50); free runs that would take "
            "it: $00000064 (50 bytes of $00); move it there with --to 0x64 --room 50 and "
            "--pointer OFFSET:FORMAT (ruvo info lists them) or --no-pointers");
  EXPECT_EQ(NoFitHints(image, 10, 10, 50, false),
            "; the 40 bytes of $FF after it make room (ruvo insert --room 50 --in-place, which "
            "keeps that room); free runs that would take it: $00000064 (50 bytes of $00); ruvo "
            "insert --to moves it there and keeps the folder up to date");
  EXPECT_EQ(NoFitHints(image, 10, 10, 51, true), "");
  // Fewer than 16 equal bytes after the room are data, not fill.
  std::fill(image.begin() + 20, image.begin() + 60, 0x42);
  image[35] = 0;
  EXPECT_EQ(NoFitHints(image, 10, 10, 20, false).find("after it"), std::string::npos);
}

} // namespace
