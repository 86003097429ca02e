// Several threads use the codec at once: each compresses and decodes its own inputs,
// exact and optimal mode and both decode calls, and must get the blocks a lone thread
// gets. Each thread keeps its own token streams and decoder state.
#include "Inputs.h"
#include "LZSS.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct TJob {
  TByteArray Plain;
  TByteArray Exact;   // the block a lone thread writes
  TByteArray Optimal; // the same in optimal mode
};

TByteArray Pack(const TByteArray& plain, bool optimal) {
  TByteArray packed(static_cast<std::size_t>(MaxPackedSize(plain.size())), 0);
  const auto size = static_cast<std::uint32_t>(plain.size());
  const std::int32_t n =
      optimal ? TLZ().CompressOptimal(plain, packed, size) : TLZ().Compress(plain, packed, size);
  packed.resize(static_cast<std::size_t>(n));
  return packed;
}

TEST(Threads, EachThreadGetsItsOwnResults) {
  std::vector<TJob> jobs;
  jobs.push_back({Inputs::Text(60000, 1), {}, {}});
  jobs.push_back({Inputs::Random(40000, 2), {}, {}});
  jobs.push_back({Inputs::Runs(80000, 3), {}, {}});
  jobs.push_back({Inputs::ShortPeriods(50000, 4), {}, {}});
  for (TJob& job : jobs) {
    job.Exact = Pack(job.Plain, false);
    job.Optimal = Pack(job.Plain, true);
  }

  std::vector<int> faults(jobs.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < jobs.size(); ++t) {
    threads.emplace_back([&, t] {
      const TJob& job = jobs[t];
      for (int round = 0; round < 4; ++round) {
        if (Pack(job.Plain, false) != job.Exact) ++faults[t];
        if (Pack(job.Plain, true) != job.Optimal) ++faults[t];
        TByteArray plain(job.Plain.size() + 2, 0);
        if (TLZ().Decompress(job.Exact, plain) != static_cast<std::int32_t>(job.Plain.size()) ||
            !std::equal(job.Plain.begin(), job.Plain.end(), plain.begin()))
          ++faults[t];
        TByteArray checked;
        const TDecodeReport r = TLZ().DecompressChecked(job.Optimal, checked);
        if (r.Error != TDecodeError::None || checked != job.Plain) ++faults[t];
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (std::size_t t = 0; t < jobs.size(); ++t)
    EXPECT_EQ(faults[t], 0) << "thread " << t;
}

} // namespace
