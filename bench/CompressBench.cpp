// Compress speed benchmark (Google Benchmark): exact mode against zlib level 6 (the
// level of `gzip -6`), and optimal mode against exact mode, on the kinds of input whose
// speed the encoder has goals for.
//
// Each benchmark times its own call (CPU time of the thread, reported as the manual
// time) and, in the same iteration, the call it is compared with, so both see the same
// load on a shared machine; the counters give the
// ratio of the two speeds beside the goal:
//   Exact/<input>    x_zlib6       exact speed / zlib -6 speed      (goal 1.3 on text and
//   executable) Optimal/<input>  of_exact      optimal speed / exact speed      (goal 1/3 on text
//   and
//                                                                    executable, 1/4 elsewhere)
// with `ratio` the packed size over the plain size, and for optimal mode `vs_exact` its
// block over exact mode's (never above 1). Finder/<input> times optimal mode's match
// finder alone (the list of every position, at optimal mode's limits), with `entries`
// the list entries per position.
//
// Inputs: text (editor manuals and documentation from /usr/share, generated words
// otherwise), an executable (the compiler's cc1plus, else /usr/bin/cmake, else this
// program), zeros, a 7-byte period, runs of 1 to 600 bytes, short runs between random
// bytes, the Thue-Morse and Fibonacci words, and DNA-like letters.
//
// Usage: ruvo_compress_bench [--size=MiB] [--write-inputs=FOLDER] [benchmark flags]
//   --size            bytes of each input, in MiB (default 8)
//   --write-inputs    writes each input to FOLDER/<name> and exits (for timing whole
//                     processes on the same bytes)
#include "Inputs.h"
#include "LZSS.h"
#include "MatchFinder.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// CPU time of this thread: the machine may be shared, and waiting for a core is not
// the encoder's time.
struct TCpuClock {
  using time_point = double;
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
};
using Clock = TCpuClock;

struct TInput {
  std::string Name;
  TByteArray Data;
  double OptimalGoal; // least optimal / exact speed
};

TByteArray ReadFile(const std::filesystem::path& path, std::size_t most) {
  std::ifstream in(path, std::ios::binary);
  TByteArray out(most);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(most));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

// Documentation text in a fixed order, up to n bytes; generated words if too little.
TByteArray Text(std::size_t n) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const char* folder : {"/usr/share/vim/vim90/doc", "/usr/share/doc"}) {
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const auto ext = it->path().extension();
      if (it->is_regular_file(ec) && (ext == ".txt" || ext == ".md" || ext == ".html"))
        files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  TByteArray text;
  for (const auto& file : files) {
    if (text.size() >= n) break;
    const TByteArray part = ReadFile(file, n - text.size());
    text.insert(text.end(), part.begin(), part.end());
  }
  return text.size() >= n ? text : Inputs::Text(n, 1);
}

TByteArray Executable(std::size_t n) {
  std::error_code ec;
  std::vector<std::filesystem::path> candidates;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/lib/gcc", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename() == "cc1plus") candidates.push_back(it->path());
  std::sort(candidates.begin(), candidates.end());
  candidates.push_back("/usr/bin/cmake");
  candidates.push_back("/proc/self/exe");
  for (const auto& path : candidates) {
    TByteArray data = ReadFile(path, n);
    if (data.size() == n || path == "/proc/self/exe") return data;
  }
  return {};
}

std::vector<TInput>& AllInputs() {
  static std::vector<TInput> inputs;
  return inputs;
}

void MakeInputs(std::size_t n) {
  AllInputs() = {
      {"text", Text(n), 1.0 / 3},
      {"executable", Executable(n), 1.0 / 3},
      {"zeros", TByteArray(n, 0), 0.25},
      {"period7", Inputs::Periodic(n, 7, 11), 0.25},
      {"runs", Inputs::Runs(n, 6), 0.25},
      {"shortruns", Inputs::ShortRuns(n, 9), 0.25},
      {"thuemorse", Inputs::ThueMorse(n), 0.25},
      {"fibonacci", Inputs::Fibonacci(n), 0.25},
      {"dna", Inputs::DnaLike(n, 12), 0.25},
  };
}

double Seconds(Clock::time_point from) {
  return Clock::now() - from;
}

// Runs `timed` and then `beside` in each iteration; `timed` is the benchmark's time.
// Gives the seconds of each in all.
template <class TTimed, class TBeside>
std::pair<double, double> TimePair(benchmark::State& state, std::uint32_t bytes, TTimed timed,
                                   TBeside beside) {
  double first = 0, second = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    timed();
    const double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    first += seconds;
    start = Clock::now();
    beside();
    second += Seconds(start);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
  return {first, second};
}

void Exact(benchmark::State& state, const TInput* input) {
  const TByteArray& plain = input->Data;
  const auto n = static_cast<std::uint32_t>(plain.size());
  TByteArray packed(MaxPackedSize(n), 0);
  TByteArray zipped(compressBound(n));
  std::int32_t packedSize = 0;
  const auto [ours, zlib] = TimePair(
      state, n, [&] { packedSize = TLZ().Compress(plain, packed, n); },
      [&] {
        uLongf size = compressBound(n);
        compress2(zipped.data(), &size, plain.data(), n, 6);
      });
  state.counters["ratio"] = static_cast<double>(packedSize) / n;
  state.counters["x_zlib6"] = zlib / ours;
}

void Optimal(benchmark::State& state, const TInput* input) {
  const TByteArray& plain = input->Data;
  const auto n = static_cast<std::uint32_t>(plain.size());
  TByteArray packed(MaxPackedSize(n), 0);
  std::int32_t packedSize = 0, exactSize = 0;
  const auto [optimal, exact] = TimePair(
      state, n, [&] { packedSize = TLZ().CompressOptimal(plain, packed, n); },
      [&] { exactSize = TLZ().Compress(plain, packed, n); });
  state.counters["ratio"] = static_cast<double>(packedSize) / n;
  state.counters["vs_exact"] = static_cast<double>(packedSize) / exactSize;
  state.counters["of_exact"] = exact / optimal;
  state.counters["goal"] = input->OptimalGoal;
}

void Finder(benchmark::State& state, const TInput* input) {
  const TByteArray& plain = input->Data;
  const auto n = static_cast<std::uint32_t>(plain.size());
  std::uint64_t entries = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    LZSSInternal::TMatchFinder finder(plain.data(), n, 4096, 255);
    for (std::uint32_t p = 0; p < n; ++p)
      entries += finder.Matches(p).size();
    state.SetIterationTime(Seconds(start));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * n);
  state.counters["entries"] =
      static_cast<double>(entries) / (static_cast<double>(n) * static_cast<double>(state.iterations()));
}

bool WriteInputs(const std::string& folder) {
  std::filesystem::create_directories(folder);
  for (const TInput& input : AllInputs()) {
    std::ofstream out(std::filesystem::path(folder) / input.Name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.Data.data()),
              static_cast<std::streamsize>(input.Data.size()));
    if (!out) return false;
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  double mib = 8;
  std::string writeTo;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--size=", 0) == 0)
      mib = std::atof(arg.c_str() + 7);
    else if (arg.rfind("--write-inputs=", 0) == 0)
      writeTo = arg.substr(15);
    else
      rest.push_back(argv[i]);
  }
  MakeInputs(static_cast<std::size_t>(std::max(mib, 1.0 / 1024) * (1 << 20)));
  if (!writeTo.empty()) return WriteInputs(writeTo) ? 0 : 1;

  for (const TInput& input : AllInputs()) {
    benchmark::RegisterBenchmark(("Exact/" + input.Name).c_str(), Exact, &input)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Optimal/" + input.Name).c_str(), Optimal, &input)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Finder/" + input.Name).c_str(), Finder, &input)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
