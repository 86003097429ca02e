// The exact match finder; the design and its guarantees are in MatchFinder.h.
#include "MatchFinder.h"

#include <algorithm>
#include <bit>

namespace LZSSInternal {

namespace {

constexpr std::uint32_t Buckets = 65536;

} // namespace

TMatchFinder::TMatchFinder(const std::uint8_t* data, std::uint32_t size, std::uint32_t window,
                           std::uint32_t maxLength)
    : Data(data), Size(size), Window(window), MaxLength(maxLength),
      SlotMask(std::bit_ceil(window + 1) - 1), Root(Buckets, 0),
      Links(2 * static_cast<std::size_t>(SlotMask + 1), 0), List(maxLength) {}

// Node numbers are positions plus the slot count, so that 0 (no node) lies farther
// back than any window reaches from any position.
void TMatchFinder::Restart(std::uint32_t position) {
  std::fill(Root.begin(), Root.end(), 0);
  std::fill(std::begin(LastOfByte), std::end(LastOfByte), 0);
  Cursor = position > Window ? position - Window : 0;
}

std::uint32_t TMatchFinder::Insert(std::uint32_t position, TMatchEntry* list) {
  const std::uint32_t slots = SlotMask + 1;
  const std::uint32_t node = position + slots;
  const std::uint8_t* const here = Data + position;
  const std::uint32_t limit = std::min(MaxLength, Size - position);
  std::uint32_t count = 0;

  if (limit >= 2) {
    std::uint32_t& root = Root[(static_cast<std::uint32_t>(here[0]) << 8) | here[1]];
    std::uint32_t candidate = root;
    root = node;
    std::uint32_t* const links = Links.data();
    std::uint32_t* lowLink = links + 2 * (node & SlotMask); // where the next smaller key hangs
    std::uint32_t* highLink = lowLink + 1;                  // where the next larger key hangs
    std::uint32_t lowLength = 2, highLength = 2;            // common prefix with the split bounds
    std::uint32_t best = 1;
    for (;;) {
      const std::uint32_t distance = node - candidate;
      if (distance > Window) {
        *lowLink = *highLink = 0;
        break;
      }
      std::uint32_t* const pair = links + 2 * (candidate & SlotMask);
      const std::uint8_t* const there = here - distance;
      const std::uint32_t len = CommonLength(there, here, std::min(lowLength, highLength), limit);
      if (len > best) {
        best = len;
        list[count++] = {len, distance};
      }
      if (len == limit) { // the candidate holds the whole key: the position takes its place
        *lowLink = pair[0];
        *highLink = pair[1];
        break;
      }
      if (there[len] < here[len]) {
        *lowLink = candidate;
        lowLink = pair + 1;
        candidate = pair[1];
        lowLength = len;
      } else {
        *highLink = candidate;
        highLink = pair;
        candidate = pair[0];
        highLength = len;
      }
    }
  }

  if (count > 0) {
    Best = list[count - 1];
  } else {
    const std::uint32_t distance = node - LastOfByte[here[0]];
    Best = distance <= Window ? TMatchEntry{1, distance} : TMatchEntry{0, 0};
  }
  LastOfByte[here[0]] = node;
  return count;
}

void TMatchFinder::Advance(std::uint32_t position) {
  if (position + 1 == Cursor) return; // asked again: the stored answer stands
  // Behind the cursor, or so far ahead that every inserted position has left the window.
  if (position < Cursor || position - Cursor > Window) Restart(position);
  while (Cursor < position)
    Insert(Cursor++, List.data());
  ListCount = Insert(Cursor++, List.data());
}

std::span<const TMatchEntry> TMatchFinder::Matches(std::uint32_t position) {
  Advance(position);
  return {List.data(), ListCount};
}

TMatchEntry TMatchFinder::Longest(std::uint32_t position) {
  Advance(position);
  return Best;
}

} // namespace LZSSInternal
