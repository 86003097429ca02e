// Runs of one byte: one pass, then a sort by length (see Free.h).
#include "Free.h"

#include "Insert.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

// Splits an image into maximal stretches of one repeated byte and presents them as records, as
// JSON or as advice for an insert that does not fit. NoFitHints first measures the stretch
// directly behind the room, then asks FindFreeRuns for stretches of at least the needed length. It
// relies on the largest-first order there, because the first entry becomes the suggested
// destination. All of it works on the caller's span and keeps no state between calls.
std::vector<TFreeRun> FindFreeRuns(std::span<const std::uint8_t> image,
                                   std::optional<std::uint8_t> byte, std::uint64_t least) {
  least = std::max<std::uint64_t>(least, 1);
  std::vector<TFreeRun> runs;
  const std::size_t size = image.size();
  for (std::size_t i = 0; i < size;) {
    std::size_t end = i + 1;
    while (end < size && image[end] == image[i])
      ++end;
    // A rejected run is still stepped over whole. With least = 3, the bytes 00 00 FF FF FF give
    // one run, start 2 and length 3.
    if (end - i >= least && (!byte || image[i] == *byte)) runs.push_back({i, end - i, image[i]});
    i = end;
  }
  // The scan adds runs in address order, and only a stable sort keeps that order among equal
  // lengths.
  std::stable_sort(runs.begin(), runs.end(),
                   [](const TFreeRun& a, const TFreeRun& b) { return a.Length > b.Length; });
  return runs;
}

std::string FreeRunsJson(const std::vector<TFreeRun>& runs) {
  nlohmann::ordered_json doc;
  doc["runs"] = nlohmann::ordered_json::array();
  for (const TFreeRun& r : runs)
    doc["runs"].push_back({{"start", r.Start}, {"length", r.Length}, {"byte", r.Byte}});
  return doc.dump(2) + "\n";
}

namespace {

// The shortest run after a room that counts as fill rather than data.
constexpr std::uint64_t LeastFill = 16;

std::string RunText(const TFreeRun& run) {
  // The widest text takes 59 characters and the final zero: 16 hex digits for the start and 26
  // characters for a grouped 20-digit length.
  char text[64];
  std::snprintf(text, sizeof text, "$%08llX (%s bytes of $%02X)",
                static_cast<unsigned long long>(run.Start), GroupedDigits(run.Length).c_str(),
                run.Byte);
  return text;
}

} // namespace

std::string NoFitHints(std::span<const std::uint8_t> image, std::uint64_t start, std::uint64_t room,
                       std::uint64_t needed, bool canMove) {
  std::string hints;
  // The run right after the room, when it makes the room large enough.
  const std::uint64_t after = start + room;
  if (after < image.size()) {
    std::uint64_t end = after;
    while (end < image.size() && image[end] == image[after])
      ++end;
    // Room 100, needed 130 and a run of 40 pass, and the hint names room 140. The run counts from
    // the room's end, even if the same byte also fills the room's tail.
    if (end - after >= LeastFill && room + (end - after) >= needed) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "$%02X", image[after]);
      const std::string larger = std::to_string(room + (end - after));
      hints += "; the " + GroupedDigits(end - after) + " bytes of " + byte +
               " after it make room (" +
               (canMove ? "--room " + larger
                        : "ruvo insert --room " + larger + " --in-place, which keeps that room") +
               ")";
    }
  }
  std::vector<TFreeRun> runs = FindFreeRuns(image, std::nullopt, needed);
  if (!runs.empty()) {
    hints += "; free runs that would take it: ";
    for (std::size_t i = 0; i < runs.size() && i < 3; ++i)
      hints += (i == 0 ? "" : ", ") + RunText(runs[i]);
    if (runs.size() > 3) hints += " and " + std::to_string(runs.size() - 3) + " more (ruvo free)";
    if (canMove) {
      char move[96];
      std::snprintf(move, sizeof move, "--to 0x%llX --room %llu",
                    static_cast<unsigned long long>(runs[0].Start),
                    static_cast<unsigned long long>(runs[0].Length));
      hints += std::string("; move it there with ") + move +
               " and --pointer OFFSET:FORMAT (ruvo info lists them) or --no-pointers";
    } else {
      hints += "; ruvo insert --to moves it there and keeps the folder up to date";
    }
  }
  return hints;
}
