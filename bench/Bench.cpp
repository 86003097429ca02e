// Throughput benchmark: the codec against zlib and against the exhaustive window scan.
//
// For each input it measures, in one run: ruvo compress and decompress (MB/s of plain
// bytes; decompress into the caller's array, into a growing array, and streamed into
// a sink), zlib level 9 (compress2) and zlib inflate on the same bytes, and the
// exhaustive encoder (the tests' straight-scan oracle) on a slice of the input, whose
// block must equal ruvo's for that slice byte for byte. It also counts the heap bytes
// a Compress and a Decompress allocate at their peak beyond the caller's arrays.
// Optimal mode is measured beside exact mode in a second table. Every round trip is
// checked; a mismatch ends the run with exit code 1.
//
// Inputs: text and an executable read from the system when present (generated text
// and this program's own file otherwise), bitmap-like tiles, random bytes, and the
// shapes that stress a match finder: random 2- and 4-letter alphabets, the Fibonacci
// word, the Thue-Morse sequence, long runs, short runs and short stretches of a 3-byte
// period between random bytes (long hash chains), and periodic data.
//
// Usage: ruvo_bench [--size MiB] [--slice KiB] [--min-time seconds] [--text file]
//                   [--binary file]
// Prints a markdown table. Times are the mean of repeated runs lasting at least
// --min-time in all; MB is 10^6 bytes.
#include "Inputs.h"
#include "LZSS.h"
#include "Reference.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

// Heap accounting: every allocation carries its size in a header, so the live total
// and its peak are known at any moment.
namespace {
std::atomic<std::size_t> LiveBytes{0};
std::atomic<std::size_t> PeakBytes{0};
constexpr std::size_t HeaderSize = alignof(std::max_align_t);
} // namespace

void* operator new(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + HeaderSize));
  if (block == nullptr) throw std::bad_alloc();
  std::memcpy(block, &size, sizeof size);
  const std::size_t live = LiveBytes += size;
  std::size_t peak = PeakBytes.load();
  while (live > peak && !PeakBytes.compare_exchange_weak(peak, live)) {
  }
  return block + HeaderSize;
}

void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) return;
  auto* block = static_cast<unsigned char*>(pointer) - HeaderSize;
  std::size_t size;
  std::memcpy(&size, block, sizeof size);
  LiveBytes -= size;
  std::free(block);
}

void operator delete(void* pointer, std::size_t) noexcept {
  operator delete(pointer);
}

namespace {

using Clock = std::chrono::steady_clock;

struct TOptions {
  std::size_t Size = 1 << 20;
  std::size_t Slice = 32 << 10;
  double MinTime = 0.5;
  std::string Text, Binary;
};

struct TInput {
  std::string Name;
  TByteArray Data;
};

TByteArray ReadFile(const std::string& path, std::size_t most) {
  std::ifstream in(path, std::ios::binary);
  TByteArray out(most);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(most));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

// English text: the editor manuals when installed, generated words otherwise.
TInput TextInput(const TOptions& options) {
  if (!options.Text.empty())
    return {"text (" + options.Text + ")", ReadFile(options.Text, options.Size)};
  const std::filesystem::path docs = "/usr/share/vim/vim90/doc";
  TByteArray text;
  if (std::filesystem::is_directory(docs)) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(docs))
      if (entry.path().extension() == ".txt") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      const TByteArray part = ReadFile(file.string(), options.Size - text.size());
      text.insert(text.end(), part.begin(), part.end());
      if (text.size() >= options.Size) break;
    }
  }
  if (text.size() >= options.Size) return {"text (vim manuals)", text};
  return {"text (generated words)", Inputs::Text(options.Size, 1)};
}

TInput BinaryInput(const TOptions& options) {
  std::string path = options.Binary;
  if (path.empty())
    path = std::filesystem::exists("/usr/bin/cmake") ? "/usr/bin/cmake" : "/proc/self/exe";
  return {"binary (" + path + ")", ReadFile(path, options.Size)};
}

// An 8-bit picture built from 8x8 tiles of four colours each, as a tile-based screen
// or sprite sheet: a small tile set, repeated, some tiles mirrored, some recoloured.
TByteArray Tiles(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  constexpr std::size_t TileCount = 40, Width = 64; // tiles per row of the picture
  std::vector<std::array<std::uint8_t, 64>> set(TileCount);
  for (auto& tile : set) {
    // Shapes rather than noise: runs along rows, rows often repeated.
    for (std::size_t y = 0; y < 8; ++y) {
      if (y > 0 && rng() % 3 == 0) {
        std::copy_n(tile.begin() + (y - 1) * 8, 8, tile.begin() + y * 8);
        continue;
      }
      std::uint8_t colour = static_cast<std::uint8_t>(rng() % 4);
      for (std::size_t x = 0; x < 8; ++x) {
        if (rng() % 4 == 0) colour = static_cast<std::uint8_t>(rng() % 4);
        tile[y * 8 + x] = colour;
      }
    }
  }
  TByteArray out;
  out.reserve(n + Width * 64);
  while (out.size() < n) {
    // One row of tiles: choose them, then lay out their 8 pixel rows.
    std::array<std::size_t, Width> row;
    std::array<std::uint8_t, Width> palette, mirror;
    for (std::size_t i = 0; i < Width; ++i) {
      row[i] = rng() % 2 ? 0 : rng() % TileCount; // half the screen is the blank tile
      palette[i] = static_cast<std::uint8_t>(16 * (rng() % 3));
      mirror[i] = static_cast<std::uint8_t>(rng() % 4 == 0);
    }
    for (std::size_t y = 0; y < 8; ++y)
      for (std::size_t i = 0; i < Width; ++i)
        for (std::size_t x = 0; x < 8; ++x)
          out.push_back(
              static_cast<std::uint8_t>(palette[i] + set[row[i]][y * 8 + (mirror[i] ? 7 - x : x)]));
  }
  out.resize(n);
  return out;
}

std::vector<TInput> AllInputs(const TOptions& options) {
  const std::size_t n = options.Size;
  return {
      TextInput(options),
      BinaryInput(options),
      {"bitmap tiles", Tiles(n, 2)},
      {"random bytes", Inputs::Random(n, 3)},
      {"random 2 letters", Inputs::Alphabet(n, 2, 4)},
      {"random 4 letters", Inputs::Alphabet(n, 4, 5)},
      {"Fibonacci word", Inputs::Fibonacci(n)},
      {"Thue-Morse", Inputs::ThueMorse(n)},
      {"long runs", Inputs::Runs(n, 6)},
      {"short runs", Inputs::ShortRuns(n, 9)},
      {"short periods", Inputs::ShortPeriods(n, 10)},
      {"period 255", Inputs::Periodic(n, 255, 7)},
      {"period 4095", Inputs::Periodic(n, 4095, 8)},
  };
}

// Mean seconds per call of `work`, repeated until minTime has passed (at least once).
double SecondsPerRun(const std::function<void()>& work, double minTime) {
  const auto start = Clock::now();
  std::size_t runs = 0;
  double elapsed = 0;
  do {
    work();
    ++runs;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < minTime);
  return elapsed / static_cast<double>(runs);
}

double MBps(std::size_t bytes, double seconds) {
  return static_cast<double>(bytes) / seconds / 1e6;
}

// Peak heap bytes that `work` allocates beyond what is live before it.
std::size_t PeakExtra(const std::function<void()>& work) {
  const std::size_t before = LiveBytes.load();
  PeakBytes = before;
  work();
  return PeakBytes.load() - before;
}

struct TRow {
  std::string Name;
  std::size_t Size = 0;
  double Ratio = 0, ZlibRatio = 0;                 // packed / plain
  double Compress = 0, Zlib9 = 0, Exhaustive = 0;  // MB/s
  double Decompress = 0, Checked = 0, Inflate = 0; // MB/s
  double Stream = 0;                               // MB/s
  double CompressMemory = 0, DecompressMemory = 0; // peak extra heap bytes per plain byte
  bool Same = true;                                // slice block equals the exhaustive one
  double OptimalRatio = 0, Optimal = 0;            // optimal mode: packed / plain, MB/s
};

bool Fail(const std::string& name, const char* what) {
  std::fprintf(stderr, "%s: %s\n", name.c_str(), what);
  return false;
}

bool Measure(const TInput& input, const TOptions& options, TRow& row) {
  const TByteArray& plain = input.Data;
  const auto n = static_cast<std::uint32_t>(plain.size());
  row.Name = input.Name;
  row.Size = plain.size();

  // ruvo compress.
  TByteArray packed(MaxPackedSize(n), 0);
  std::int32_t packedSize = 0;
  row.Compress = MBps(
      n, SecondsPerRun([&] { packedSize = TLZ().Compress(plain, packed, n); }, options.MinTime));
  row.Ratio = static_cast<double>(packedSize) / n;
  row.CompressMemory =
      static_cast<double>(PeakExtra([&] { TLZ().Compress(plain, packed, n); })) / n;
  packed.resize(static_cast<std::size_t>(packedSize));

  // ruvo decompress, into an array of plain size + trailer.
  TByteArray dest(plain.size() + 2, 0);
  std::int32_t plainSize = 0;
  row.Decompress =
      MBps(n, SecondsPerRun([&] { plainSize = TLZ().Decompress(packed, dest); }, options.MinTime));
  row.DecompressMemory =
      static_cast<double>(PeakExtra([&] { TLZ().Decompress(packed, dest); })) / n;
  if (plainSize != static_cast<std::int32_t>(n) ||
      !std::equal(plain.begin(), plain.end(), dest.begin()))
    return Fail(input.Name, "ruvo round trip differs");

  // The checked decode, into a new array that grows as needed (as `ruvo decompress`).
  bool checkedSame = false;
  row.Checked = MBps(n, SecondsPerRun(
                            [&] {
                              TByteArray grown;
                              const TDecodeReport r = TLZ().DecompressChecked(packed, grown);
                              checkedSame = r.Error == TDecodeError::None && grown == plain;
                            },
                            options.MinTime));
  if (!checkedSame) return Fail(input.Name, "ruvo checked round trip differs");

  // The streaming decode, its pieces only counted (as `ruvo decompress`, less the
  // writing).
  struct TCounter : TPlainSink {
    std::uint64_t Count = 0;
    bool Put(const std::uint8_t*, std::size_t size) override {
      Count += size;
      return true;
    }
  };
  bool streamSame = false;
  row.Stream = MBps(n, SecondsPerRun(
                           [&] {
                             TCounter counter;
                             const TDecodeReport r = TLZ().DecompressStream(packed, counter);
                             streamSame = r.Error == TDecodeError::None && counter.Count == n;
                           },
                           options.MinTime));
  if (!streamSame) return Fail(input.Name, "ruvo streaming decode differs");

  // Optimal mode, checked by decoding.
  TByteArray smallest(MaxPackedSize(n), 0);
  std::int32_t smallestSize = 0;
  row.Optimal =
      MBps(n, SecondsPerRun([&] { smallestSize = TLZ().CompressOptimal(plain, smallest, n); },
                            options.MinTime));
  row.OptimalRatio = static_cast<double>(smallestSize) / n;
  smallest.resize(static_cast<std::size_t>(smallestSize));
  if (smallestSize > packedSize ||
      TLZ().Decompress(smallest, dest) != static_cast<std::int32_t>(n) ||
      !std::equal(plain.begin(), plain.end(), dest.begin()))
    return Fail(input.Name, "optimal mode's block is larger than exact mode's or decodes wrong");

  // zlib level 9 and inflate.
  uLongf zipped = compressBound(n);
  TByteArray zip(zipped);
  row.Zlib9 = MBps(n, SecondsPerRun(
                          [&] {
                            zipped = compressBound(n);
                            compress2(zip.data(), &zipped, plain.data(), n, 9);
                          },
                          options.MinTime));
  row.ZlibRatio = static_cast<double>(zipped) / n;
  TByteArray unzipped(plain.size());
  int status = Z_OK;
  row.Inflate = MBps(n, SecondsPerRun(
                            [&] {
                              uLongf size = n;
                              status = uncompress(unzipped.data(), &size, zip.data(), zipped);
                            },
                            options.MinTime));
  if (status != Z_OK || unzipped != plain) return Fail(input.Name, "zlib round trip differs");

  // The exhaustive scan on a slice, which must give ruvo's block for that slice.
  const TByteArray slice(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(
                                                            std::min(plain.size(), options.Slice)));
  TByteArray exhaustive;
  row.Exhaustive =
      MBps(slice.size(),
           SecondsPerRun([&] { exhaustive = Reference::Compress(slice); }, options.MinTime));
  TByteArray ours(MaxPackedSize(slice.size()), 0);
  ours.resize(static_cast<std::size_t>(
      TLZ().Compress(slice, ours, static_cast<std::uint32_t>(slice.size()))));
  row.Same = ours == exhaustive;
  if (!row.Same) return Fail(input.Name, "block differs from the exhaustive encoder's");
  return true;
}

bool ParseOptions(int argc, char** argv, TOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (arg == "--size")
      options.Size = static_cast<std::size_t>(std::atof(value) * (1 << 20));
    else if (arg == "--slice")
      options.Slice = static_cast<std::size_t>(std::atof(value) * 1024);
    else if (arg == "--min-time")
      options.MinTime = std::atof(value);
    else if (arg == "--text")
      options.Text = value;
    else if (arg == "--binary")
      options.Binary = value;
    else
      return false;
  }
  return options.Size > 0 && options.Slice > 0;
}

} // namespace

int main(int argc, char** argv) {
  TOptions options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: ruvo_bench [--size MiB] [--slice KiB] [--min-time seconds] "
                         "[--text file] [--binary file]\n");
    return 2;
  }

  std::printf("| input | size | ruvo ratio | zlib -9 ratio | compress MB/s | zlib -9 MB/s | "
              "exhaustive MB/s (%zu KiB) | × exhaustive | decompress MB/s | checked MB/s | "
              "stream MB/s | inflate MB/s | × inflate (decompress / checked / stream) | "
              "memory B/byte (c/d) |\n",
              options.Slice >> 10);
  std::printf("|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
  bool ok = true;
  std::vector<TRow> rows;
  for (const TInput& input : AllInputs(options)) {
    TRow r;
    if (!Measure(input, options, r)) {
      ok = false;
      continue;
    }
    rows.push_back(r);
    std::printf(
        "| %s | %zu | %.3f | %.3f | %.1f | %.1f | %.3f | %.0f | %.0f | %.0f | %.0f | %.0f | "
        "%.1f / %.1f / %.1f | %.2f / %.2f |\n",
        r.Name.c_str(), r.Size, r.Ratio, r.ZlibRatio, r.Compress, r.Zlib9, r.Exhaustive,
        r.Compress / r.Exhaustive, r.Decompress, r.Checked, r.Stream, r.Inflate,
        r.Decompress / r.Inflate, r.Checked / r.Inflate, r.Stream / r.Inflate, r.CompressMemory,
        r.DecompressMemory);
    std::fflush(stdout);
  }

  std::printf("\nOptimal mode beside exact mode:\n\n");
  std::printf("| input | exact ratio | optimal ratio | optimal vs exact | exact MB/s | "
              "optimal MB/s | optimal / exact speed |\n");
  std::printf("|---|--:|--:|--:|--:|--:|--:|\n");
  for (const TRow& r : rows)
    std::printf("| %s | %.4f | %.4f | %+.1f%% | %.1f | %.1f | %.2f |\n", r.Name.c_str(), r.Ratio,
                r.OptimalRatio, 100 * (r.OptimalRatio - r.Ratio) / r.Ratio, r.Compress, r.Optimal,
                r.Optimal / r.Compress);
  return ok ? 0 : 1;
}
