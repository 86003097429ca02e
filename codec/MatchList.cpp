// Match lists by a plain scan of the window from the nearest candidate outwards:
// whenever a candidate beats the longest length so far, it opens a new entry.
#include "Internal.h"

#include <algorithm>

namespace LZSSInternal {

TMatchLister::TMatchLister(const std::uint8_t* data, std::uint32_t size, std::uint32_t window,
                           std::uint32_t maxLength)
    : Data(data), Size(size), Window(window), MaxLength(maxLength) {}

void TMatchLister::List(std::uint32_t p, std::vector<TMatchEntry>& out) {
  out.clear();
  const std::uint32_t limit = std::min(MaxLength, Size - p);
  std::uint32_t best = 1;
  for (std::uint32_t distance = 1; distance <= Window && distance <= p && best < limit; ++distance) {
    const std::uint8_t* from = Data + p - distance;
    std::uint32_t j = 0;
    while (j < limit && from[j] == Data[p + j]) ++j;
    if (j > best) {
      best = j;
      out.push_back({j, distance});
    }
  }
}

} // namespace LZSSInternal
