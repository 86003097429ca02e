// Streaming file work for `ruvo`: an input seen in place (a mapping of a regular file,
// or the bytes of a pipe read into memory), an output written piece by piece on the
// same road as a whole write (a temporary file beside the target, flushed, then moved
// into place; nothing is left behind on failure), and a progress line on a terminal.
#pragma once

#include "Files.h"
#include "LZSS.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

class TLargeBuffer;

// The largest regular input read into memory rather than mapped (see TInputView).
constexpr std::uint64_t ReadWholeBound = std::uint64_t(64) << 20;

// The bytes of an input file ("-": standard input). A regular file named by its path is
// read into memory when it is at most ReadWholeBound bytes (one copy into a few huge
// pages costs less than the page faults of a mapping, one for every 64 KiB read): from
// the page of the first byte asked for, and then as a decode asks for more, so the
// bytes before a start address are never read (Bytes() holds zeros there). A larger
// file is mapped, so that only the pages that are read come into memory. Anything else (a pipe, a
// FIFO, a device) is read into memory: at first only as far as the caller asks, and
// then as a decode asks for more (as its feed), never past a limit.
class TInputView : public TSourceFeed {
public:
  TInputView() = default;
  ~TInputView() override;
  TInputView(const TInputView&) = delete;
  TInputView& operator=(const TInputView&) = delete;

  // On failure returns false and sets error to the system's reason. What is not mapped
  // is read now up to `first` bytes and later up to `limit` bytes in all (an endless
  // pipe or device stops there).
  bool Open(const std::string& path, std::uint64_t limit, std::string& error,
            std::uint64_t first = UINT64_MAX);
  std::span<const std::uint8_t> Bytes() const { return {Data, Size}; }

  // The feed for a decode of the bytes from `offset` on; nullptr when there is no more
  // to come (a mapping, or an input read to its end).
  TSourceFeed* FeedFrom(std::size_t offset);
  std::span<const std::uint8_t> Extend(std::size_t more) override;
  // Why reading more failed ("" when it did not).
  const std::string& ReadError() const { return Why; }

private:
  void ReadMore(std::uint64_t more);

  const std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
  void* Mapping = nullptr;             // when mapped
  std::unique_ptr<TLargeBuffer> Whole; // a regular file read into memory
  std::size_t ReadFrom = 0;            // where its reading started (the bytes before are not read)
  TByteArray Copy;         // when read
  int Fd = -1;             // when read and more may come
  bool OwnFd = false;
  std::uint64_t Limit = 0;
  std::size_t Offset = 0; // where the feed's bytes start
  std::string Why;
};

// Makes room for size bytes in array (which must be empty) and asks for that room to
// be backed by huge pages, where the system offers them: fewer page faults and TLB
// misses over a large array. Call before the array is filled.
void ReserveLarge(TByteArray& array, std::size_t size);

// A buffer of up to a few hundred MiB whose pages come into memory only as they are
// written (and as huge pages, where the system offers them). Empty when the memory
// cannot be had.
class TLargeBuffer {
public:
  explicit TLargeBuffer(std::size_t size);
  ~TLargeBuffer();
  TLargeBuffer(const TLargeBuffer&) = delete;
  TLargeBuffer& operator=(const TLargeBuffer&) = delete;
  std::span<std::uint8_t> Bytes() const { return {Data, Size}; }

private:
  std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
  void* Mapping = nullptr; // where Data's mapping starts (POSIX)
  std::size_t MappingSize = 0;
};

// The size of a regular file, 0 for anything else.
std::size_t FileSizeHint(const std::string& path);

// A line on standard error that tells how far a long job has got: drawn only when
// standard error is a terminal and the job has run for a while, redrawn at most four
// times a second, and wiped when the job ends.
class TProgress {
public:
  TProgress(bool wanted, std::string label, std::uint64_t total);
  ~TProgress() { Clear(); }
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  void Update(std::uint64_t done);
  void Clear();

private:
  bool Enabled;
  bool Shown = false;
  std::string Label;
  std::uint64_t Total; // 0: unknown
  std::chrono::steady_clock::time_point Start, Next;
};

// The output of a command as a sink for the decoder: the plain bytes go to a TOutputFile
// piece by piece, so a regular file appears complete at Commit or not at all.
class TFileSink : public TPlainSink {
public:
  bool Open(const std::string& path, bool force, std::string& error, TDurability durability) {
    return Out.Open(path, force, error, durability);
  }
  bool Put(const std::uint8_t* data, std::size_t size) override;
  bool Commit(std::string& error) { return Out.Commit(error); }
  bool TakesBack() const { return Out.TakesBack(); }

  const std::string& Error() const { return Why; } // why Put failed
  std::uint64_t Written() const { return Count; }
  TProgress* Progress = nullptr;

private:
  TOutputFile Out;
  std::uint64_t Count = 0;
  std::string Why;
};

// Takes plain bytes and only checks them against the expected ones, piece by piece;
// refuses the first piece that differs or runs past them.
class TCompareSink : public TPlainSink {
public:
  explicit TCompareSink(std::span<const std::uint8_t> expected) : Expected(expected) {}
  bool Put(const std::uint8_t* data, std::size_t size) override;
  std::uint64_t Matched() const { return At; }

private:
  std::span<const std::uint8_t> Expected;
  std::size_t At = 0;
};

// Counts what it is handed and keeps none of it.
class TCountSink : public TPlainSink {
public:
  bool Put(const std::uint8_t*, std::size_t size) override {
    Count += size;
    return true;
  }
  std::uint64_t Count = 0;
};
