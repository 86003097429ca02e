// TFileStream over a Windows file handle; see FileStream.h.
//
// Names are UTF-8 in the layer and wide at the call into Windows, so any name works. The
// handle is binary by nature (no CR LF or 0x1A is touched) and not inherited by anything
// the program starts. Reads and writes loop over partial transfers; a transfer that ends
// early raises the stream error instead of returning a short count. Reasons read as on
// the other systems where they have a common name.
#include "FileStream.h"

#include "Errors.h"

#include "WinApi.h"

namespace {

HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

} // namespace

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : FileName(fileName) {
  const std::wstring name = Wide(fileName);
  if (mode == fmOpenRead) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      throw EFOpenError("Cannot open file \"" + fileName + "\". Is a directory");
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
      throw EFOpenError("Cannot open file \"" + fileName + "\". " + ErrorReason(GetLastError()));
    Handle = reinterpret_cast<std::intptr_t>(h);
  } else {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
      throw EFCreateError("Cannot create file \"" + fileName + "\". " +
                          ErrorReason(GetLastError()));
    Handle = reinterpret_cast<std::intptr_t>(h);
  }
}

TFileStream::~TFileStream() {
  if (Handle != -1) CloseHandle(AsHandle(Handle));
}

std::int64_t TFileStream::Size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(AsHandle(Handle), &size)) return 0;
  return size.QuadPart;
}

std::int64_t TFileStream::Position() const {
  LARGE_INTEGER zero{};
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(AsHandle(Handle), zero, &position, FILE_CURRENT)) return 0;
  return position.QuadPart;
}

void TFileStream::SetPosition(std::int64_t position) {
  LARGE_INTEGER to{};
  to.QuadPart = position;
  if (position < 0 || !SetFilePointerEx(AsHandle(Handle), to, nullptr, FILE_BEGIN))
    throw EStreamError("Seek error");
}

void TFileStream::ReadBuffer(void* buffer, std::int64_t count) {
  auto* bytes = static_cast<char*>(buffer);
  while (count > 0) {
    const DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    DWORD got = 0;
    if (!ReadFile(AsHandle(Handle), bytes, want, &got, nullptr) || got == 0) throw EReadError();
    bytes += got;
    count -= got;
  }
}

void TFileStream::WriteBuffer(const void* buffer, std::int64_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (count > 0) {
    const DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    DWORD put = 0;
    if (!WriteFile(AsHandle(Handle), bytes, want, &put, nullptr) || put == 0) throw EWriteError();
    bytes += put;
    count -= put;
  }
}
