// The layer's exceptions: what a platform call raises when it cannot do its job.
//
// Every error carries the one line of text that the user will read in the default error
// report (Application.h); the report adds the final full stop, so messages here end
// without one unless the system's own reason supplies it. The classes only sort errors
// by kind, so a caller or a test can tell a conversion error from a stream error; none
// of them holds anything beyond its message.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A text that is no number (StrToInt).
class EConvertError : public Exception {
  using Exception::Exception;
};

// A negative array length (SetLength).
class ERangeError : public Exception {
public:
  ERangeError() : Exception("Range check error") {}
};

// An allocation that the system refused.
class EOutOfMemory : public Exception {
public:
  EOutOfMemory() : Exception("Out of memory") {}
};

// File streams: opening, creating, reading, writing.
class EStreamError : public Exception {
  using Exception::Exception;
};

class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};

class EFCreateError : public EStreamError {
  using EStreamError::EStreamError;
};

class EReadError : public EStreamError {
public:
  EReadError() : EStreamError("Stream read error") {}
};

class EWriteError : public EStreamError {
public:
  EWriteError() : EStreamError("Stream write error") {}
};
