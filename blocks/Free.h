// Free space in an image: the runs of one repeated byte (fill left by a linker or a
// mastering tool) long enough to take a block, and the hints a refused insert gives
// about where a block that does not fit could go.
//
// A run is a stretch of one byte value that the byte before and the byte after do not
// continue; runs never overlap, so the list is found in one pass over the image.
//
// Nothing here reads or writes a file; the image is the caller's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct TFreeRun {
  std::uint64_t Start = 0;
  std::uint64_t Length = 0;
  std::uint8_t Byte = 0;
};

// Every run of one byte (only of `byte` when given) at least `least` bytes long (a
// `least` of 0 counts as 1), largest first; runs of the same length by start address.
std::vector<TFreeRun> FindFreeRuns(std::span<const std::uint8_t> image,
                                   std::optional<std::uint8_t> byte, std::uint64_t least);

// The runs as JSON: {"runs": [{"start", "length", "byte"}...]} (indented, final newline).
std::string FreeRunsJson(const std::vector<TFreeRun>& runs);

// What to say after "needs N bytes, room is R: S short" for the block at start with the
// room [start, start + room): the room that would take it when the run of one byte
// right after the room (at least 16 bytes, so fill rather than data) is long enough, and the
// largest runs elsewhere (at most three) that would take `needed` bytes, with the options that move
// the block to the largest (canMove) or the command that does (a build). Empty when there is
// nothing to suggest. Each part opens with "; ".
std::string NoFitHints(std::span<const std::uint8_t> image, std::uint64_t start, std::uint64_t room,
                       std::uint64_t needed, bool canMove);
