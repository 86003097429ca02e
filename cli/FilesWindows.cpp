// Reading and writing whole files with the Windows API: the same promises as Files.cpp
// makes with POSIX calls, in Windows' own terms.
//
// Names are UTF-8 inside the program and wide (UTF-16) at every call into Windows, so
// any file name works whatever the console's code page; the arguments themselves come
// from the wide command line. Standard input and output are switched to binary mode,
// so no byte is turned into CRLF and 0x1A does not end an input.
//
// Reading stops one byte past the caller's limit, as on POSIX. A regular output (or a
// new one) is written to a temporary file ".ruvo-XXXXXX" in the same folder and moved
// into place with MoveFileExW: without --force the move does not replace, so a name
// that appeared meanwhile is never overwritten; with --force it replaces atomically
// (MOVEFILE_REPLACE_EXISTING). A Synced output is flushed to the disk first
// (FlushFileBuffers), and the move waits until it is on the disk
// (MOVEFILE_WRITE_THROUGH). A device name (NUL,
// CON, COM1, \\.\...) is opened and written into.
//
// The temporary file's name is kept in a fixed buffer that a console control handler
// reads on Ctrl-C, Ctrl-Break and a closed console window: it deletes the file and
// ends the process with the exit code Windows gives a Ctrl-C. The handler runs on a
// thread of its own, so the buffer and the move into place share a critical section:
// the handler never sees a half-written name, and never deletes a file that has just
// become the output. The temporary file is opened with FILE_SHARE_DELETE, so it can be
// deleted while open (it then goes when the process's handles close).
#include "Files.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <memory>
#include <random>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>

namespace {

constexpr const char* AlreadyExists = "already exists (use -f to overwrite)";

std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const wchar_t* text, std::size_t size) {
  if (size == 0) return std::string();
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

// The reason for a Windows error code. The common ones read as on the other systems
// (scripts look for them); the rest is the system's own text.
std::string Reason(DWORD err) {
  switch (err) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_DRIVE:
  case ERROR_BAD_NETPATH:
    return "No such file or directory";
  case ERROR_ACCESS_DENIED:
    return "Permission denied";
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
    return "in use by another program";
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS:
    return "File exists";
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return "No space left on device";
  case ERROR_FILENAME_EXCED_RANGE:
    return "File name too long";
  case ERROR_INVALID_NAME:
    return "Invalid file name";
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY:
    return "out of memory";
  case ERROR_BROKEN_PIPE:
  case ERROR_NO_DATA:
    return "Broken pipe";
  default:
    break;
  }
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = n > 0 ? Utf8(text, n) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  return reason.empty() ? "Windows error " + std::to_string(err) : reason;
}

// The name part of path, after the last "/", "\" or drive ":".
std::size_t NameStart(const std::string& path) {
  std::size_t start = path.find_last_of("/\\");
  start = start == std::string::npos ? 0 : start + 1;
  if (start == 0 && path.size() >= 2 && path[1] == ':') start = 2;
  return start;
}

// The folder part of path, with its separator ("" for a bare name).
std::string FolderOf(const std::string& path) {
  return path.substr(0, NameStart(path));
}

// True for a name that stands for a device rather than a file: "\\.\..." and the
// reserved names (NUL, CON, PRN, AUX, COM1-9, LPT1-9, with or without an extension).
bool IsDeviceName(const std::string& path) {
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) return true;
  std::string name = path.substr(NameStart(path));
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ')
    name.pop_back();
  for (char& c : name)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name == "NUL" || name == "CON" || name == "PRN" || name == "AUX" || name == "CONIN$" ||
      name == "CONOUT$")
    return true;
  return name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) &&
         name[3] >= '1' && name[3] <= '9';
}

// A handle that closes itself.
class THandle {
public:
  HANDLE H = INVALID_HANDLE_VALUE;

  THandle() = default;
  explicit THandle(HANDLE h) : H(h) {}
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  ~THandle() { Close(); }
  bool Valid() const { return H != INVALID_HANDLE_VALUE && H != nullptr; }
  bool Close() {
    if (!Valid()) return true;
    const bool ok = CloseHandle(H) != 0;
    H = INVALID_HANDLE_VALUE;
    return ok;
  }
};

// Reads at most want bytes from a handle; got 0 at the end. A pipe whose writer has
// gone is the end, as on POSIX.
bool ReadSome(HANDLE h, void* buffer, DWORD want, DWORD& got, std::string& error) {
  got = 0;
  if (ReadFile(h, buffer, want, &got, nullptr)) return true;
  const DWORD err = GetLastError();
  if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) {
    got = 0;
    return true;
  }
  error = Reason(err);
  return false;
}

// Reads h into data, at most limit bytes; cut: the input goes on past them.
bool ReadHandle(HANDLE h, TByteArray& data, std::uint64_t limit, bool& cut, std::string& error) {
  data.clear();
  cut = false;
  LARGE_INTEGER size{};
  if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size) && size.QuadPart > 0)
    data.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size.QuadPart), limit)));
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const std::uint64_t room = limit - data.size();
    // With no room left, one byte more tells whether the input ends here.
    const DWORD want =
        room == 0 ? 1 : static_cast<DWORD>(std::min<std::uint64_t>(room, sizeof buffer));
    DWORD got = 0;
    if (!ReadSome(h, buffer, want, got, error)) return false;
    if (got == 0) return true;
    if (room == 0) {
      cut = true;
      return true;
    }
    const std::size_t next = data.size() + got;
    if (next > data.capacity()) // double, but never past the limit
      data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
          std::max<std::uint64_t>({std::uint64_t(data.capacity()) * 2, next, 1 << 16}), limit)));
    data.insert(data.end(), buffer, buffer + got);
  }
}

bool WriteHandle(HANDLE h, const std::uint8_t* data, std::size_t size, std::string& error) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(h, data, chunk, &put, nullptr)) {
      error = Reason(GetLastError());
      return false;
    }
    data += put;
    size -= put;
  }
  return true;
}

// Opens path for reading; standard input for "-". Folders are refused by name.
HANDLE OpenInput(const std::string& path, std::string& error) {
  if (path == "-") return GetStdHandle(STD_INPUT_HANDLE);
  const std::wstring name = Wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = "is a folder";
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) error = Reason(GetLastError());
  return h;
}

// The console's code page before ours (0: unchanged), put back when the program ends.
UINT OldOutputCodePage = 0;

// The temporary file of the moment, for the control handler (L"" when there is none),
// and the lock that keeps it whole.
wchar_t TempName[32768];
CRITICAL_SECTION TempLock;

BOOL WINAPI RemoveTempAndEnd(DWORD event) {
  switch (event) {
  case CTRL_C_EVENT:
  case CTRL_BREAK_EVENT:
  case CTRL_CLOSE_EVENT:
  case CTRL_LOGOFF_EVENT:
  case CTRL_SHUTDOWN_EVENT:
    break;
  default:
    return FALSE;
  }
  // The lock is kept: the main thread must not move the file into place any more.
  EnterCriticalSection(&TempLock);
  if (TempName[0] != L'\0') DeleteFileW(TempName);
  if (OldOutputCodePage != 0) SetConsoleOutputCP(OldOutputCodePage);
  // Ended at once, with Windows' code for it: a clean exit would flush the C library's
  // streams, whose locks the interrupted main thread may hold.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

void InstallCleanup() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  InitializeCriticalSection(&TempLock);
  SetConsoleCtrlHandler(RemoveTempAndEnd, TRUE);
}

// Holds the control handler back for its lifetime.
class TTempLocked {
public:
  TTempLocked() { EnterCriticalSection(&TempLock); }
  ~TTempLocked() { LeaveCriticalSection(&TempLock); }
  TTempLocked(const TTempLocked&) = delete;
  TTempLocked& operator=(const TTempLocked&) = delete;
};

// The temporary file beside an output; deleted when this ends unless moved into place.
class TTempFile {
public:
  THandle File;

  TTempFile() = default;
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  ~TTempFile() {
    File.Close();
    TTempLocked held;
    if (TempName[0] != L'\0') DeleteFileW(TempName);
    TempName[0] = L'\0';
  }

  // Creates the file in folder ("" or ending in a separator or a drive's ":").
  bool Create(const std::string& folder, std::string& error) {
    InstallCleanup();
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 random(std::random_device{}() ^ GetTickCount64() ^
                                  GetCurrentProcessId());
    DWORD err = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && err == ERROR_FILE_EXISTS; ++attempt) {
      std::string name = ".ruvo-";
      for (int i = 0; i < 6; ++i)
        name += letters[random() % (sizeof letters - 1)];
      const std::wstring path = Wide(folder + name);
      if (path.size() >= sizeof TempName / sizeof TempName[0]) {
        err = ERROR_FILENAME_EXCED_RANGE;
        break;
      }
      TTempLocked held;
      File.H =
          CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (File.Valid()) {
        std::wmemcpy(TempName, path.c_str(), path.size() + 1);
        return true;
      }
      err = GetLastError();
      if (err == ERROR_ALREADY_EXISTS) err = ERROR_FILE_EXISTS;
    }
    error = "cannot create: " + Reason(err);
    return false;
  }

  // Moves the file to path; replace: over what may be there; synced: wait until the
  // move is on the disk. 0 or the error code.
  DWORD MoveTo(const std::string& path, bool replace, bool synced) {
    const std::wstring target = Wide(path);
    TTempLocked held;
    const DWORD flags =
        (synced ? MOVEFILE_WRITE_THROUGH : 0) | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(TempName, target.c_str(), flags)) return GetLastError();
    TempName[0] = L'\0';
    return 0;
  }
};

// Writes a regular file at path through a temporary file. replace: move over what may
// be there (force), else never replace.
bool WriteReplacing(const std::string& path, const std::uint8_t* data, std::size_t size,
                    bool replace, TDurability durability, std::string& error) {
  const bool synced = durability == TDurability::Synced;
  TTempFile temp;
  if (!temp.Create(FolderOf(path), error)) return false;
  if (!WriteHandle(temp.File.H, data, size, error)) return false;
  if (synced && !FlushFileBuffers(temp.File.H)) {
    error = Reason(GetLastError());
    return false;
  }
  if (!temp.File.Close()) {
    error = Reason(GetLastError());
    return false;
  }
  const DWORD err = temp.MoveTo(path, replace, synced);
  if (err == 0) return true;
  error = !replace && (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) ? AlreadyExists
                                                                                : Reason(err);
  return false;
}

// Writes into what path is (a device), as it is.
bool WriteThrough(const std::string& path, const std::uint8_t* data, std::size_t size,
                  std::string& error) {
  THandle h(CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.Valid()) {
    error = Reason(GetLastError());
    return false;
  }
  bool ok = WriteHandle(h.H, data, size, error);
  if (!h.Close() && ok) {
    error = Reason(GetLastError());
    ok = false;
  }
  return ok;
}

} // namespace

TRead ReadWhole(const std::string& path, TByteArray& data, std::uint64_t limit,
                std::string& error) {
  data.clear();
  const HANDLE h = OpenInput(path, error);
  if (h == INVALID_HANDLE_VALUE) return TRead::Failed;
  THandle owned(path == "-" ? INVALID_HANDLE_VALUE : h);
  bool cut = false;
  bool ok = true;
  LARGE_INTEGER size{};
  if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size) &&
      static_cast<std::uint64_t>(size.QuadPart) > limit)
    cut = true;
  else
    ok = ReadHandle(h, data, limit, cut, error);
  return ReadOutcome(ok, cut, data, limit, error);
}

bool ReadFront(const std::string& path, TByteArray& data, std::uint64_t limit, bool& cut,
               std::string& error) {
  data.clear();
  cut = false;
  const HANDLE h = OpenInput(path, error);
  if (h == INVALID_HANDLE_VALUE) return false;
  THandle owned(path == "-" ? INVALID_HANDLE_VALUE : h);
  return ReadHandle(h, data, limit, cut, error);
}

bool OutputExists(const std::string& path) {
  if (path == "-") return false;
  if (IsDeviceName(path)) return true;
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool SameFile(const std::string& in, const std::string& out) {
  if (in == "-" || out == "-") return false;
  if (in == out) return true;
  if (IsDeviceName(in) || IsDeviceName(out)) return false;
  // The volume and the file index name a file, whatever the spelling or link.
  auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    THandle h(CreateFileW(Wide(path).c_str(), 0,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h.Valid() && GetFileInformationByHandle(h.H, &info);
  };
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  const bool inThere = identity(in, a);
  const bool outThere = identity(out, b);
  if (inThere && outThere)
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  // A name not there yet: the same full name, whatever the spelling (case, "." and "..",
  // "/" or "\\").
  auto full = [](const std::string& path) {
    const std::wstring name = Wide(path);
    std::wstring result(GetFullPathNameW(name.c_str(), 0, nullptr, nullptr), L'\0');
    const DWORD n =
        GetFullPathNameW(name.c_str(), static_cast<DWORD>(result.size()), result.data(), nullptr);
    result.resize(n < result.size() ? n : 0);
    return result;
  };
  const std::wstring inFull = full(in), outFull = full(out);
  return !inFull.empty() &&
         CompareStringOrdinal(inFull.c_str(), static_cast<int>(inFull.size()), outFull.c_str(),
                              static_cast<int>(outFull.size()), TRUE) == CSTR_EQUAL;
}

TRead ReadInsideFolder(const std::string& dir, const std::string& name, TByteArray& data,
                       std::uint64_t limit, std::string& error) {
  data.clear();
  // Every folder on the way a real folder, not a link or junction (a reparse point).
  std::string path = dir.empty() ? std::string(".") : dir;
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = name.find('/', from);
    if (path.back() != '/' && path.back() != '\\') path += '\\';
    path += name.substr(from, slash == std::string::npos ? slash : slash - from);
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      error = Reason(GetLastError());
      return TRead::Failed;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      error = slash == std::string::npos
                  ? "is a symbolic link, not a regular file inside the folder"
                  : "lies behind a symbolic link or a file, not a folder";
      return TRead::Failed;
    }
    if (slash == std::string::npos) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || IsDeviceName(path)) {
        error = "is not a regular file";
        return TRead::Failed;
      }
      break;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      error = "lies behind a symbolic link or a file, not a folder";
      return TRead::Failed;
    }
    from = slash + 1;
  }
  THandle h(CreateFileW(
      Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.Valid()) {
    error = Reason(GetLastError());
    return TRead::Failed;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h.H) != FILE_TYPE_DISK || !GetFileInformationByHandle(h.H, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    error = "is not a regular file";
    return TRead::Failed;
  }
  const std::uint64_t size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  bool cut = size > limit;
  const bool ok = cut || ReadHandle(h.H, data, limit, cut, error);
  return ReadOutcome(ok, cut, data, limit, error);
}

TEntry EntryAt(const std::string& path) {
  if (IsDeviceName(path)) return TEntry::Other;
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? TEntry::None
                                                                      : TEntry::Other;
  }
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0
             ? TEntry::Other
             : TEntry::Regular;
}

bool WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size, bool force,
                std::string& error, TDurability durability) {
  if (path == "-") {
    std::fflush(stdout); // what the program printed before goes first
    return WriteHandle(GetStdHandle(STD_OUTPUT_HANDLE), data, size, error);
  }
  if (IsDeviceName(path)) {
    if (!force) {
      error = AlreadyExists;
      return false;
    }
    return WriteThrough(path, data, size, error);
  }
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
      error = Reason(err);
      return false;
    }
    return WriteReplacing(path, data, size, false, durability, error);
  }
  if (!force) {
    error = AlreadyExists;
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = "is a folder";
    return false;
  }
  return WriteReplacing(path, data, size, true, durability, error);
}

// An output in pieces: gathered in memory and written whole at Commit, on the roads of
// WriteWhole (the Windows build keeps the whole output; it streams nothing).
struct TOutputFile::TImpl {
  std::string Path;
  bool Force = false;
  bool Committed = false;
  TDurability Durability = TDurability::Synced;
  TByteArray Bytes;
};

TOutputFile::TOutputFile() : Impl(std::make_unique<TImpl>()) {}
TOutputFile::~TOutputFile() = default;

bool TOutputFile::TakesBack() const {
  return true; // nothing leaves before Commit
}

bool TOutputFile::IsRegular() const {
  return Impl->Path != "-" && !IsDeviceName(Impl->Path);
}

bool TOutputFile::Open(const std::string& path, bool force, std::string& error,
                       TDurability durability) {
  Impl->Path = path;
  Impl->Force = force;
  Impl->Durability = durability;
  if (path != "-" && !IsDeviceName(path) && !force && OutputExists(path)) {
    error = AlreadyExists;
    return false;
  }
  return true;
}

bool TOutputFile::Write(const std::uint8_t* data, std::size_t size, std::string&) {
  Impl->Bytes.insert(Impl->Bytes.end(), data, data + size);
  return true;
}

bool TOutputFile::Commit(std::string& error) {
  if (Impl->Committed) return true;
  Impl->Committed = true;
  return WriteWhole(Impl->Path, Impl->Bytes.data(), Impl->Bytes.size(), Impl->Force, error,
                    Impl->Durability);
}

namespace {

void RestoreCodePage() {
  if (OldOutputCodePage != 0) SetConsoleOutputCP(OldOutputCodePage);
}

} // namespace

void PrepareProcess() {
  // Bytes as they are on the standard streams: no CRLF, no end at 0x1A.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Messages are UTF-8 (file names); a console shows them as such, and gets its own
  // code page back at the end.
  OldOutputCodePage = GetConsoleOutputCP();
  if (OldOutputCodePage != 0 && OldOutputCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
    std::atexit(RestoreCodePage);
  InstallCleanup();
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i)
    args.push_back(Utf8(wide[i], std::wcslen(wide[i])));
  LocalFree(wide);
  return args;
}

bool MakeFolder(const std::string& path, std::string& error) {
  if (CreateDirectoryW(Wide(path).c_str(), nullptr)) return true;
  error = Reason(GetLastError());
  return false;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool RemoveFile(const std::string& path) {
  return DeleteFileW(Wide(path).c_str()) != 0;
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

unsigned UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return std::max<unsigned>(1, info.dwNumberOfProcessors);
}
