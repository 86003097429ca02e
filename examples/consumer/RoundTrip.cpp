// Compresses a text, puts the block into an image between fill bytes, decodes it from
// its start address and scans the image, through the C++ face of an installed ruvo.
#include <ruvo/ruvo.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

int main() {
  std::string text;
  // The lines differ only in their number, which makes the text highly repetitive: 10 lines of 47
  // bytes and 30 of 48, 1910 bytes in all.
  for (int i = 0; i < 40; ++i)
    text += "line " + std::to_string(i) + ": a packed block ends with an end marker\n";
  // The pointer comes from text.data(), so text has to be complete by here; a later append could
  // move its storage.
  const ruvo::TByteView plain(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());

  ruvo::TBytes block;
  if (ruvo::Compress(plain, block) != ruvo::TError::None) return 1;
  std::printf("plain %zu packed %zu\n", plain.size(), block.size());

  ruvo::TBytes image(100, 0xFF);
  image.insert(image.end(), block.begin(), block.end());
  image.insert(image.end(), 100, 0xFF);

  ruvo::TBytes back;
  // The offset 100 must equal the count of fill bytes put in front of the block. The call is not
  // told the block's length, though the image runs on 100 bytes past it.
  const ruvo::TDecodeInfo info = ruvo::Decompress(image, 100, back);
  if (info.Error != ruvo::TError::None) {
    std::fprintf(stderr, "%s\n", ruvo::ErrorText(info.Error));
    return 1;
  }
  // The sizes are compared first, so std::equal runs only when plain has as many bytes as back and
  // cannot read past its end.
  std::printf("start %s end %s packed %llu plain %llu, same bytes: %s\n",
              ruvo::Address(info.Start).c_str(), ruvo::Address(info.End).c_str(),
              static_cast<unsigned long long>(info.Packed),
              static_cast<unsigned long long>(info.Plain),
              ruvo::TByteView(back).size() == plain.size() &&
                      std::equal(back.begin(), back.end(), plain.begin())
                  ? "yes"
                  : "no");

  for (const ruvo::TBlock& b : ruvo::Scan(image))
    std::printf("found at %s: packed %llu plain %llu crc32 %08x %s\n",
                ruvo::Address(b.Start).c_str(), static_cast<unsigned long long>(b.Packed),
                static_cast<unsigned long long>(b.Plain), static_cast<unsigned>(b.Crc32),
                b.Identical ? "identical" : b.Reason.c_str());
  // The exit status here rests on the size alone; the byte comparison and the scan results are
  // only printed.
  return back.size() == plain.size() ? 0 : 1;
}
