// Scan benchmark: how fast `ruvo scan` looks through an image, beside zlib compressing
// the same image at levels 9 and 6 (what gzip -9 and gzip -6 do).
//
// Each host (text, an executable, random bytes; 3 MiB by default) gets five blocks of
// the exact encoder placed in it (text, tiles-like data, runs, small alphabets), at
// odd and even addresses and one at the very end; the scan must find exactly those,
// or the run ends with exit code 1. Times are the best of several runs.
//
// Usage: ruvo_scan_bench [--size MiB] [--runs N] [--binary file] [--text file]
// Prints a markdown table; MB is 10^6 bytes.
#include "Inputs.h"
#include "Scan.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

TByteArray ReadFile(const std::string& path, std::size_t most) {
  std::ifstream in(path, std::ios::binary);
  TByteArray data(most);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(most));
  data.resize(static_cast<std::size_t>(in.gcount()));
  return data;
}

// Text: the first readable of a few big text files, repeated up to the size.
TByteArray TextHost(std::size_t n, const std::string& given) {
  for (const std::string& path : {given, std::string("/usr/share/common-licenses/GPL-3")}) {
    if (path.empty()) continue;
    TByteArray text = ReadFile(path, n);
    if (text.empty()) continue;
    while (text.size() < n)
      text.insert(text.end(), text.begin(),
                  text.begin() +
                      static_cast<std::ptrdiff_t>(std::min(text.size(), n - text.size())));
    return text;
  }
  return Inputs::Text(n, 1);
}

TByteArray BinaryHost(std::size_t n, const std::string& given) {
  for (const std::string& path :
       {given, std::string("/usr/bin/cmake"), std::string("/proc/self/exe")}) {
    if (path.empty()) continue;
    TByteArray data = ReadFile(path, n);
    if (data.size() == n) return data;
  }
  return Inputs::Random(n, 2);
}

struct TPlaced {
  std::uint64_t Start;
  std::uint64_t Packed;
};

std::vector<TPlaced> PlaceBlocks(TByteArray& image) {
  const std::vector<TByteArray> plains = {Inputs::Text(30000, 11), Inputs::Alphabet(20000, 4, 12),
                                          Inputs::Runs(50000, 13), Inputs::Text(5000, 14),
                                          Inputs::Periodic(8000, 255, 15)};
  std::vector<TPlaced> placed;
  const std::size_t n = image.size();
  const std::uint64_t at[] = {0, n / 5 + 1, n / 2, 3 * n / 4 + 3};
  for (std::size_t i = 0; i < plains.size(); ++i) {
    const TByteArray block = CompressExactBlock(plains[i]);
    const std::uint64_t start = i < 4 ? at[i] : n - block.size();
    std::copy(block.begin(), block.end(), image.begin() + static_cast<std::ptrdiff_t>(start));
    placed.push_back({start, block.size()});
  }
  std::sort(placed.begin(), placed.end(), [](auto& a, auto& b) { return a.Start < b.Start; });
  return placed;
}

double Best(const std::function<void()>& work, int runs) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

double ZlibSeconds(const TByteArray& image, int level, int runs) {
  std::vector<Bytef> out(compressBound(static_cast<uLong>(image.size())));
  return Best(
      [&] {
        uLongf size = static_cast<uLongf>(out.size());
        compress2(out.data(), &size, image.data(), static_cast<uLong>(image.size()), level);
      },
      runs);
}

} // namespace

int main(int argc, char** argv) {
  std::size_t mib = 3;
  int runs = 3;
  std::string text, binary;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc)
      mib = static_cast<std::size_t>(std::atoi(argv[++i]));
    else if (arg == "--runs" && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--text" && i + 1 < argc)
      text = argv[++i];
    else if (arg == "--binary" && i + 1 < argc)
      binary = argv[++i];
    else {
      std::fprintf(
          stderr, "usage: ruvo_scan_bench [--size MiB] [--runs N] [--text file] [--binary file]\n");
      return 2;
    }
  }
  const std::size_t n = mib << 20;
  struct THost {
    const char* Name;
    TByteArray Image;
  } hosts[] = {{"text", TextHost(n, text)},
               {"executable", BinaryHost(n, binary)},
               {"random", Inputs::Random(n, 3)}};
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

  std::printf("| host | size | blocks found | scan MB/s (1 thread) | scan MB/s (%u threads) | zlib "
              "-9 MB/s | "
              "zlib -6 MB/s | scan (1 thread) / zlib -9 | scan (1 thread) / zlib -6 |\n",
              cores);
  std::printf("|---|--:|--:|--:|--:|--:|--:|--:|--:|\n");
  bool ok = true;
  for (THost& host : hosts) {
    const std::vector<TPlaced> placed = PlaceBlocks(host.Image);
    std::vector<TBlockInfo> found;
    TScanOptions one;
    one.Threads = 1;
    const double single = Best([&] { found = ScanImage(host.Image, one); }, runs);
    bool same = found.size() == placed.size();
    for (std::size_t i = 0; same && i < found.size(); ++i)
      same = found[i].Start == placed[i].Start && found[i].Packed == placed[i].Packed &&
             found[i].Identical;
    if (!same) {
      std::fprintf(stderr, "%s: the scan found %zu blocks, not the %zu placed\n", host.Name,
                   found.size(), placed.size());
      ok = false;
    }
    TScanOptions all;
    const double multi = Best([&] { found = ScanImage(host.Image, all); }, runs);
    const double z9 = ZlibSeconds(host.Image, 9, runs);
    const double z6 = ZlibSeconds(host.Image, 6, runs);
    const double mb = static_cast<double>(host.Image.size()) / 1e6;
    std::printf("| %s | %zu | %zu of %zu | %.1f | %.1f | %.1f | %.1f | %.1f× | %.1f× |\n",
                host.Name, host.Image.size(), found.size(), placed.size(), mb / single, mb / multi,
                mb / z9, mb / z6, z9 / single, z6 / single);
  }
  return ok ? 0 : 1;
}
