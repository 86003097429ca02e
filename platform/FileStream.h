// TFileStream: a file opened for reading or created for writing, read and written in
// whole buffers.
//
// The stream owns one file (a descriptor, or a handle on Windows) from construction to destruction,
// so releasing the stream object always closes the file; holders keep it in a std::unique_ptr and
// reset it to close early. Every failure raises one of the stream errors of Errors.h with its fixed
// message: a short read or write counts as a failure, never as partial success.
#pragma once

#include <cstdint>
#include <string>

enum TFileMode {
  fmOpenRead, // an existing file, read only
  fmCreate,   // a new file, or an existing one emptied, for writing
};

class TFileStream {
public:
  // Opens or creates fileName; raises EFOpenError "Cannot open file "name". reason" or
  // EFCreateError "Cannot create file "name". reason" with the system's reason.
  TFileStream(const std::string& fileName, TFileMode mode);
  ~TFileStream();
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  const std::string FileName;

  // Current size of the file in bytes.
  std::int64_t Size() const;
  // The read or write position. A position behind the end is allowed (a later read
  // fails); a negative one raises EStreamError "Seek error".
  std::int64_t Position() const;
  void SetPosition(std::int64_t position);

  // Reads exactly count bytes into buffer or raises EReadError.
  void ReadBuffer(void* buffer, std::int64_t count);
  // Writes exactly count bytes from buffer or raises EWriteError.
  void WriteBuffer(const void* buffer, std::int64_t count);

private:
  std::intptr_t Handle = -1; // the descriptor or handle; -1 for none
};
