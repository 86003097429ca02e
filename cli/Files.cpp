// Reading and writing whole files with POSIX calls.
//
// Outputs go to a temporary file in the same folder (so the rename stays on one file
// system), which is flushed and then moved into place. Without --force the move is a
// hard link, which fails if the name appeared meanwhile, so an existing file is never
// replaced by accident; with --force it is a rename, which replaces atomically.
// A failure at any step removes the temporary file.
#include "Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Reason(int err) {
  return std::strerror(err);
}

bool ReadFd(int fd, TByteArray& data, std::string& error) {
  data.clear();
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    error = "is a folder";
    return false;
  }
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    data.reserve(static_cast<std::size_t>(st.st_size));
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

bool WriteFd(int fd, const std::uint8_t* data, std::size_t size, std::string& error) {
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

bool ReadWhole(const std::string& path, TByteArray& data, std::string& error) {
  if (path == "-") return ReadFd(STDIN_FILENO, data, error);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = Reason(errno);
    return false;
  }
  const bool ok = ReadFd(fd, data, error);
  close(fd);
  return ok;
}

bool OutputExists(const std::string& path) {
  struct stat st {};
  return path != "-" && lstat(path.c_str(), &st) == 0;
}

bool WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size, bool force,
                std::string& error) {
  if (path == "-") return WriteFd(STDOUT_FILENO, data, size, error);
  if (!force && OutputExists(path)) {
    error = "already exists (use -f to overwrite)";
    return false;
  }

  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot create: " + Reason(errno);
    return false;
  }
  // mkstemp makes the file private; give it the usual mode for a new file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);

  bool ok = WriteFd(fd, data, size, error);
  if (ok && fsync(fd) != 0) {
    error = Reason(errno);
    ok = false;
  }
  if (close(fd) != 0 && ok) {
    error = Reason(errno);
    ok = false;
  }
  if (ok) {
    if (force) {
      if (rename(temp.c_str(), path.c_str()) != 0) {
        error = Reason(errno);
        ok = false;
      }
    } else if (link(temp.c_str(), path.c_str()) != 0) {
      const int err = errno;
      if (err == EEXIST) {
        error = "already exists (use -f to overwrite)";
        ok = false;
      } else if (OutputExists(path) || rename(temp.c_str(), path.c_str()) != 0) {
        // No hard links here: fall back to a checked rename.
        error = OutputExists(path) ? "already exists (use -f to overwrite)" : Reason(errno);
        ok = false;
      }
    }
  }
  unlink(temp.c_str()); // after a rename the name is gone already
  return ok;
}
