// TFileStream over a POSIX file descriptor; see FileStream.h.
//
// The descriptor is opened close-on-exec so that nothing the program starts can inherit
// it. Reads and writes loop over partial transfers and interruptions; a transfer that
// ends early (end of file, full disk) raises the stream error instead of returning a
// short count.
#include "FileStream.h"

#include "Errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : FileName(fileName) {
  if (mode == fmOpenRead) {
    Handle = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (Handle >= 0) {
      struct stat info {};
      if (::fstat(static_cast<int>(Handle), &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(static_cast<int>(Handle));
        Handle = -1;
        errno = EISDIR;
      }
    }
    if (Handle < 0)
      throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  } else {
    Handle = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (Handle < 0)
      throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
  }
}

TFileStream::~TFileStream() {
  if (Handle >= 0) ::close(static_cast<int>(Handle));
}

std::int64_t TFileStream::Size() const {
  struct stat info {};
  if (::fstat(static_cast<int>(Handle), &info) != 0) return 0;
  return static_cast<std::int64_t>(info.st_size);
}

std::int64_t TFileStream::Position() const {
  const off_t position = ::lseek(static_cast<int>(Handle), 0, SEEK_CUR);
  return position < 0 ? 0 : static_cast<std::int64_t>(position);
}

void TFileStream::SetPosition(std::int64_t position) {
  if (position < 0 || ::lseek(static_cast<int>(Handle), static_cast<off_t>(position), SEEK_SET) < 0)
    throw EStreamError("Seek error");
}

void TFileStream::ReadBuffer(void* buffer, std::int64_t count) {
  auto* bytes = static_cast<char*>(buffer);
  while (count > 0) {
    const ssize_t got = ::read(static_cast<int>(Handle), bytes, static_cast<std::size_t>(count));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw EReadError();
    bytes += got;
    count -= got;
  }
}

void TFileStream::WriteBuffer(const void* buffer, std::int64_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (count > 0) {
    const ssize_t put = ::write(static_cast<int>(Handle), bytes, static_cast<std::size_t>(count));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw EWriteError();
    bytes += put;
    count -= put;
  }
}
