// Streaming file work with POSIX calls.
//
// Inputs: a regular file is mapped read-only and read in order (the kernel reads
// ahead and the pages can be dropped again), so a large input costs no copy and
// none of the bytes before a start address are read. Standard input (which may be a
// file already partly read) and anything else is read into memory.
//
// Outputs take the road of whole writes: a temporary file in the target's folder
// (so the rename stays on one file system), written as pieces arrive, flushed to
// disk, then moved into place. Without --force the move is a hard link, which fails
// if the name appeared meanwhile, so an existing file is never replaced by accident;
// with --force it is a rename, which replaces atomically. Any failure, and a sink
// dropped uncommitted, removes the temporary file.
#include "Stream.h"

#include "Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Reason(int err) {
  return std::strerror(err);
}

bool ReadAll(int fd, TByteArray& data, std::string& error) {
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = Reason(errno);
      return false;
    }
    if (got == 0) return true;
    data.insert(data.end(), buffer, buffer + got);
  }
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, std::string& error) {
  while (size > 0) {
    const ssize_t put = write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      error = Reason(errno);
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

} // namespace

TInputView::~TInputView() {
  if (Mapping != nullptr) munmap(Mapping, Size);
}

bool TInputView::Open(const std::string& path, std::string& error) {
  const bool standardInput = path == "-";
  const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = Reason(errno);
    return false;
  }
  struct stat st {};
  bool ok = true;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    error = "is a folder";
    ok = false;
  } else if (!standardInput && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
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
  if (ok && Mapping == nullptr) {
    ok = ReadAll(fd, Copy, error);
    Data = Copy.data();
    Size = Copy.size();
  }
  if (!standardInput) close(fd);
  return ok;
}

void ReserveLarge(TByteArray& array, std::size_t size) {
  if (size > (std::size_t(1) << 31)) return; // more than the codec takes: left to the caller
  array.reserve(size);
  constexpr std::uintptr_t Huge = std::uintptr_t(2) << 20;
  if (array.capacity() < 2 * Huge) return;
  const auto from = (reinterpret_cast<std::uintptr_t>(array.data()) + Huge - 1) & ~(Huge - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(array.data()) + array.capacity()) & ~(Huge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

std::size_t FileSizeHint(const std::string& path) {
  struct stat st {};
  if (path == "-" || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::size_t>(st.st_size);
}

TProgress::TProgress(bool wanted, std::string label, std::uint64_t total)
    : Enabled(wanted && isatty(STDERR_FILENO) == 1), Label(std::move(label)), Total(total),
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
  const ssize_t ignored = write(STDERR_FILENO, line, std::strlen(line));
  (void)ignored;
  Shown = true;
}

void TProgress::Clear() {
  if (!Shown) return;
  static const char wipe[] = "\r\033[K";
  const ssize_t ignored = write(STDERR_FILENO, wipe, sizeof wipe - 1);
  (void)ignored;
  Shown = false;
}

bool TFileSink::Open(const std::string& path, bool force, std::string& error) {
  Path = path;
  Force = force;
  if (path == "-") {
    Fd = STDOUT_FILENO;
    return true;
  }
  if (!force && OutputExists(path)) {
    error = "already exists (use -f to overwrite)";
    return false;
  }
  Temp = path + ".XXXXXX";
  Fd = mkstemp(Temp.data());
  if (Fd < 0) {
    error = "cannot create: " + Reason(errno);
    Temp.clear();
    return false;
  }
  // mkstemp makes the file private; give it the usual mode for a new file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(Fd, 0666 & ~mask);
  return true;
}

bool TFileSink::Put(const std::uint8_t* data, std::size_t size) {
  if (Fd < 0 || !WriteAll(Fd, data, size, Why)) return false;
  Count += size;
  if (Progress != nullptr) Progress->Update(Count);
  return true;
}

bool TFileSink::Commit(std::string& error) {
  if (Path == "-") {
    Fd = -1;
    return true;
  }
  bool ok = fsync(Fd) == 0;
  if (!ok) error = Reason(errno);
  if (close(Fd) != 0 && ok) {
    error = Reason(errno);
    ok = false;
  }
  Fd = -1;
  if (ok) {
    if (Force) {
      if (rename(Temp.c_str(), Path.c_str()) != 0) {
        error = Reason(errno);
        ok = false;
      }
    } else if (link(Temp.c_str(), Path.c_str()) != 0) {
      const int err = errno;
      if (err == EEXIST) {
        error = "already exists (use -f to overwrite)";
        ok = false;
      } else if (OutputExists(Path) || rename(Temp.c_str(), Path.c_str()) != 0) {
        // No hard links here: fall back to a checked rename.
        error = OutputExists(Path) ? "already exists (use -f to overwrite)" : Reason(errno);
        ok = false;
      }
    }
  }
  unlink(Temp.c_str()); // after a rename the name is gone already
  Temp.clear();
  return ok;
}

void TFileSink::Abandon() {
  if (Fd >= 0 && Path != "-") close(Fd);
  Fd = -1;
  if (!Temp.empty()) unlink(Temp.c_str());
  Temp.clear();
}

bool TCompareSink::Put(const std::uint8_t* data, std::size_t size) {
  if (size > Expected.size() - At || std::memcmp(data, Expected.data() + At, size) != 0)
    return false;
  At += size;
  return true;
}
