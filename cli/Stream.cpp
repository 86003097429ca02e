// Streaming file work with POSIX calls.
//
// Inputs: a regular file of up to ReadWholeBound bytes is read into a buffer of huge
// pages from its start address on, as far as the decode asks; a larger one is mapped
// read-only and read in order (the kernel reads ahead and the pages can be dropped
// again), so a large input costs no copy. Either way none of the bytes before a start
// address are read. Standard input (which may be a
// file already partly read) and anything else is read into memory, up to a limit.
//
// Outputs go through TOutputFile (Files.h), piece by piece, on the roads of whole
// writes.
#include "Stream.h"

#include "Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#include <filesystem>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef _WIN32
namespace {

std::string Reason(int err) {
  return std::strerror(err);
}

} // namespace
#endif

#ifdef _WIN32
// Windows: the input is read, up to the limit; no mapping, no huge pages.
TInputView::~TInputView() = default;

bool TInputView::Open(const std::string& path, std::uint64_t limit, std::string& error,
                      std::uint64_t) {
  bool cut = false;
  const bool ok = ReadFront(path, Copy, limit, cut, error);
  Data = Copy.data();
  Size = Copy.size();
  return ok;
}

TSourceFeed* TInputView::FeedFrom(std::size_t) {
  return nullptr; // read whole at Open
}

std::span<const std::uint8_t> TInputView::Extend(std::size_t) {
  return Bytes().subspan(Offset);
}

void ReserveLarge(TByteArray& array, std::size_t size) {
  if (size <= (std::size_t(1) << 31)) array.reserve(size);
}

TLargeBuffer::TLargeBuffer(std::size_t size) {
  void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) return;
  Data = static_cast<std::uint8_t*>(p);
  Size = size;
}

TLargeBuffer::~TLargeBuffer() {
  if (Data != nullptr) VirtualFree(Data, 0, MEM_RELEASE);
}

std::size_t FileSizeHint(const std::string& path) {
  std::error_code ec;
  if (path == "-" || !std::filesystem::is_regular_file(path, ec)) return 0;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::size_t>(size);
}
#else
TInputView::~TInputView() {
  if (Mapping != nullptr) munmap(Mapping, Size);
  if (OwnFd) close(Fd);
}


bool TInputView::Open(const std::string& path, std::uint64_t limit, std::string& error,
                      std::uint64_t first) {
  const bool standardInput = path == "-";
  const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = Reason(errno);
    return false;
  }
  struct stat st {};
  bool ok = true;
  const bool known = fstat(fd, &st) == 0;
  const bool regular = known && !standardInput && S_ISREG(st.st_mode) && st.st_size > 0;
  if (known && S_ISDIR(st.st_mode)) {
    error = "is a folder";
    ok = false;
  } else if (regular && static_cast<std::uint64_t>(st.st_size) <= ReadWholeBound) {
    // Room for the file up to the limit (the bytes past it are never looked at), filled
    // from the page of the first byte asked for on, and further as the decode asks:
    // neither the bytes before a start address nor those past the block's end are read,
    // and the pages they would take are never touched.
    const auto size = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), limit));
    Whole = std::make_unique<TLargeBuffer>(size);
    if (Whole->Bytes().size() == size) {
      constexpr std::uint64_t Page = 4096;
      const std::uint64_t from = first == 0 || first == UINT64_MAX ? 0 : (first - 1) & ~(Page - 1);
      Data = Whole->Bytes().data();
      Size = ReadFrom = static_cast<std::size_t>(std::min<std::uint64_t>(from, size));
      Fd = fd;
      OwnFd = true;
      Limit = size;
      ReadMore(first == UINT64_MAX ? UINT64_MAX : first - Size);
      error = Why;
      return Why.empty();
    }
    Whole.reset(); // no memory for it: mapped instead
  }
  if (ok && regular && Size == 0) {
    Size = static_cast<std::size_t>(st.st_size);
    void* map = mmap(nullptr, Size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      Mapping = map;
      Data = static_cast<const std::uint8_t*>(map);
      madvise(map, Size, MADV_SEQUENTIAL);
    } else {
      Size = 0;
    }
  }
  if (!ok || Mapping != nullptr) {
    if (!standardInput) close(fd);
    return ok;
  }
  Fd = fd;
  OwnFd = !standardInput;
  Limit = limit;
  ReadMore(first);
  error = Why;
  return Why.empty();
}

// Reads until `more` bytes have come, the input ends, or the limit: in reads of 64 KiB
// to 1 MiB, each of which takes what the input has at hand (a pipe gives what was
// written to it), so no read goes far beyond what was asked.
void TInputView::ReadMore(std::uint64_t more) {
  constexpr std::uint64_t Least = std::uint64_t(1) << 16, Most = std::uint64_t(1) << 20;
  const std::uint64_t target = Size + std::min(more, Limit - Size);
  if (Whole) {
    // A regular file into its room: reads at least as much as has come so far (256 KiB
    // at the least, 8 MiB at the most), so a large block takes a dozen reads and a
    // small one reads little past its end.
    constexpr std::uint64_t FileLeast = std::uint64_t(256) << 10, FileMost = std::uint64_t(8) << 20;
    std::uint64_t chunk = std::clamp<std::uint64_t>(Size - ReadFrom, FileLeast, FileMost);
    while (Fd >= 0 && Size < target) {
      const auto want = static_cast<std::size_t>(
          std::min({std::max(target - Size, chunk), FileMost, Limit - Size}));
      const ssize_t got = pread(Fd, Whole->Bytes().data() + Size, want, static_cast<off_t>(Size));
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) Size += static_cast<std::size_t>(got);
      chunk = std::min(chunk * 2, FileMost);
      if (got <= 0 || Size >= Limit) {
        if (got < 0) Why = Reason(errno);
        if (OwnFd) close(Fd);
        Fd = -1; // the end (perhaps a file that became shorter), the limit or an error
      }
    }
    return;
  }
  while (Fd >= 0 && Size < target) {
    const auto want =
        static_cast<std::size_t>(std::min({std::max(target - Size, Least), Most, Limit - Size}));
    Copy.resize(Size + want);
    const ssize_t got = read(Fd, Copy.data() + Size, want);
    if (got > 0) Size += static_cast<std::size_t>(got);
    Copy.resize(Size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || Size >= Limit) {
      if (got < 0) Why = Reason(errno);
      if (OwnFd) close(Fd);
      Fd = -1; // the end, the limit or an error: no more to read
    }
  }
  Data = Copy.data();
}

TSourceFeed* TInputView::FeedFrom(std::size_t offset) {
  Offset = offset;
  return Fd >= 0 ? this : nullptr;
}

std::span<const std::uint8_t> TInputView::Extend(std::size_t more) {
  if (more > 0) ReadMore(more);
  return Bytes().subspan(Offset);
}

namespace {

constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;

} // namespace

void ReserveLarge(TByteArray& array, std::size_t size) {
  if (size > (std::size_t(1) << 31)) return; // more than the codec takes: left to the caller
  if (size < 2 * HugePage) {
    array.reserve(size);
    return;
  }
  // The array's start is where the allocator puts it, rarely on a huge page: a huge page
  // more of room lets the huge pages reach past the array's last byte, and the small
  // pages before the first huge one are brought in with one call rather than a fault
  // each (a fault is dear on a virtual machine).
  array.reserve(size + HugePage);
  const auto start = reinterpret_cast<std::uintptr_t>(array.data());
  const auto from = (start + HugePage - 1) & ~(HugePage - 1);
  const auto to = (start + array.capacity()) & ~(HugePage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto head = start & ~(page - 1);
  if (from > head) madvise(reinterpret_cast<void*>(head), from - head, MADV_POPULATE_WRITE);
#endif
}

TLargeBuffer::TLargeBuffer(std::size_t size) {
  // Huge pages back only whole 2 MiB-aligned stretches: the buffer starts on one, and
  // its last one is whole too (the pages past the buffer are never touched).
  constexpr std::size_t Huge = std::size_t(2) << 20;
  if (size == 0 || size > SIZE_MAX - 2 * Huge) return;
  const std::size_t rounded = (size + Huge - 1) & ~(Huge - 1);
  void* p = mmap(nullptr, rounded + Huge, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return;
  Mapping = p;
  MappingSize = rounded + Huge;
  const auto from = (reinterpret_cast<std::uintptr_t>(p) + Huge - 1) & ~std::uintptr_t(Huge - 1);
  Data = reinterpret_cast<std::uint8_t*>(from);
  madvise(Data, rounded, MADV_HUGEPAGE);
  Size = size;
}

TLargeBuffer::~TLargeBuffer() {
  if (Mapping != nullptr) munmap(Mapping, MappingSize);
}

std::size_t FileSizeHint(const std::string& path) {
  struct stat st {};
  if (path == "-" || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::size_t>(st.st_size);
}
#endif

TProgress::TProgress(bool wanted, std::string label, std::uint64_t total)
    : Enabled(wanted && StderrIsTerminal()), Label(std::move(label)), Total(total),
      Start(std::chrono::steady_clock::now()), Next(Start + std::chrono::seconds(1)) {}

void TProgress::Update(std::uint64_t done) {
  if (!Enabled) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < Next) return;
  Next = now + std::chrono::milliseconds(250);
  const double seconds = std::chrono::duration<double>(now - Start).count();
  const double mib = static_cast<double>(done) / (1 << 20);
  char line[256];
  if (Total > 0)
    std::snprintf(line, sizeof line, "\rruvo: %s: %.1f MiB (%.0f%%), %.1f MiB/s \033[K",
                  Label.c_str(), mib,
                  100.0 * static_cast<double>(done) / static_cast<double>(Total), mib / seconds);
  else
    std::snprintf(line, sizeof line, "\rruvo: %s: %.1f MiB, %.1f MiB/s \033[K", Label.c_str(), mib,
                  mib / seconds);
  std::fputs(line, stderr);
  std::fflush(stderr);
  Shown = true;
}

void TProgress::Clear() {
  if (!Shown) return;
  static const char wipe[] = "\r\033[K";
  std::fwrite(wipe, 1, sizeof wipe - 1, stderr);
  std::fflush(stderr);
  Shown = false;
}

bool TFileSink::Put(const std::uint8_t* data, std::size_t size) {
  if (!Out.Write(data, size, Why)) return false;
  Count += size;
  if (Progress != nullptr) Progress->Update(Count);
  return true;
}

bool TCompareSink::Put(const std::uint8_t* data, std::size_t size) {
  if (size > Expected.size() - At || std::memcmp(data, Expected.data() + At, size) != 0)
    return false;
  At += size;
  return true;
}
