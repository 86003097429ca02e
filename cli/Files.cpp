// Reading and writing whole files with POSIX calls.
//
// Reading stops one byte past the caller's limit, so an endless input (a device, a
// pipe that never closes) costs at most the limit; a regular file's size is known
// beforehand, and the buffer never grows past the limit.
//
// Outputs: what the output name stands for decides the road. A regular file, or none,
// goes to a temporary file ".ruvo-XXXXXX" in the same folder (so the rename stays on
// one file system, and the name has a fixed length whatever the output's length),
// which is moved into place; a Synced output is flushed to the disk before the move,
// and its folder after it, so the new name is on the disk too. Without --force the move is a hard
// link, which fails if the name appeared meanwhile, so an existing file is never
// replaced by accident; with --force it is a rename, which replaces atomically, and
// the new file takes over the old one's permission bits (and owner, where allowed).
// A device, FIFO or socket is opened and written into, as a shell redirection would;
// a symlink is followed to the name it ends at, and that name takes the road above.
//
// The temporary file's name is also kept in a fixed buffer that a handler of SIGINT,
// SIGTERM and SIGHUP reads: it removes the file, then lets the signal end the process
// as it would have. The signals are held back while the buffer changes, so the
// handler never sees a half-written name. One temporary file exists at a time.
#include "Files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#if defined(__linux__)
#include <sched.h>
#endif
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string Reason(int err) {
  return std::strerror(err);
}

constexpr const char* AlreadyExists = "already exists (use -f to overwrite)";

// Reads fd into data, at most limit bytes; cut: the input goes on past them.
bool ReadFd(int fd, TByteArray& data, std::uint64_t limit, bool& cut, std::string& error) {
  data.clear();
  cut = false;
  struct stat st {};
  const bool known = fstat(fd, &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {
    error = "is a folder";
    return false;
  }
  if (known && S_ISREG(st.st_mode) && st.st_size > 0)
    data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(st.st_size, limit)));
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const std::uint64_t room = limit - data.size();
    // With no room left, one byte more tells whether the input ends here.
    const std::size_t want =
        room == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(room, sizeof buffer));
    const ssize_t got = read(fd, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = Reason(errno);
      return false;
    }
    if (got == 0) return true;
    if (room == 0) {
      cut = true;
      return true;
    }
    const std::size_t size = data.size() + static_cast<std::size_t>(got);
    if (size > data.capacity()) // double, but never past the limit
      data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
          std::max<std::uint64_t>({std::uint64_t(data.capacity()) * 2, size, 1 << 16}), limit)));
    data.insert(data.end(), buffer, buffer + got);
  }
}

// Opens path for reading ("-": standard input); -1 sets error.
int OpenInput(const std::string& path, std::string& error) {
  if (path == "-") return STDIN_FILENO;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) error = Reason(errno);
  return fd;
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

// The temporary file of the moment, for the signal handler ("" when there is none).
char TempName[4096];
constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTempAndDie(int sig) {
  if (TempName[0] != '\0') unlink(TempName);
  signal(sig, SIG_DFL);
  raise(sig); // held until the handler returns, then it ends the process
}

// Installs the handler for the signals not ignored from the start (as under nohup).
void InstallCleanup() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : CleanupSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = RemoveTempAndDie;
    sigemptyset(&sa.sa_mask);
    for (int other : CleanupSignals)
      sigaddset(&sa.sa_mask, other);
    sigaction(sig, &sa, nullptr);
  }
}

// Holds the cleanup signals back for its lifetime.
class TSignalsHeld {
public:
  TSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : CleanupSignals)
      sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &Old);
  }
  ~TSignalsHeld() { sigprocmask(SIG_SETMASK, &Old, nullptr); }
  TSignalsHeld(const TSignalsHeld&) = delete;
  TSignalsHeld& operator=(const TSignalsHeld&) = delete;

private:
  sigset_t Old;
};

// The temporary file beside an output; removed when this ends unless moved into place.
class TTempFile {
public:
  int Fd = -1;

  TTempFile() = default;
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  ~TTempFile() {
    Close();
    TSignalsHeld held;
    if (TempName[0] != '\0') unlink(TempName);
    TempName[0] = '\0';
  }

  // Creates the file in folder ("" or ending in "/").
  bool Create(const std::string& folder, std::string& error) {
    InstallCleanup();
    const std::string pattern = folder + ".ruvo-XXXXXX";
    if (pattern.size() >= sizeof TempName) {
      error = "cannot create: " + Reason(ENAMETOOLONG);
      return false;
    }
    int err = 0;
    {
      TSignalsHeld held;
      std::memcpy(TempName, pattern.c_str(), pattern.size() + 1);
      Fd = mkostemp(TempName, O_CLOEXEC);
      if (Fd < 0) {
        err = errno;
        TempName[0] = '\0';
      }
    }
    if (Fd < 0) error = "cannot create: " + Reason(err);
    return Fd >= 0;
  }

  bool Close() {
    if (Fd < 0) return true;
    const bool ok = close(Fd) == 0;
    Fd = -1;
    return ok;
  }

  // Renames the file to path, replacing what is there; 0 or the error number.
  int RenameTo(const std::string& path) {
    TSignalsHeld held;
    if (rename(TempName, path.c_str()) != 0) return errno;
    TempName[0] = '\0';
    return 0;
  }
  // Links the file as path, which must not exist; 0 or the error number. The
  // temporary name still goes when this ends.
  int LinkTo(const std::string& path) { return link(TempName, path.c_str()) != 0 ? errno : 0; }
};

// The folder part of path, with its slash ("" for a bare name).
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name a chain of symlinks ends at (which need not exist).
bool FollowLinks(const std::string& path, std::string& target, std::string& error) {
  target = path;
  for (int step = 0; step < 40; ++step) {
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string link(4096, '\0');
    const ssize_t n = readlink(target.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
      error = Reason(n < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    link.resize(static_cast<std::size_t>(n));
    target = link.front() == '/' ? link : FolderOf(target) + link;
  }
  error = Reason(ELOOP);
  return false;
}

// Flushes a folder's entries (a rename into it) to the disk; "" is the working folder.
// A file system that cannot flush folders (EINVAL) has nothing more to do.
bool SyncFolder(const std::string& folder, std::string& error) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = Reason(errno);
    return false;
  }
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  if (!ok) error = Reason(errno);
  close(fd);
  return ok;
}

} // namespace

TRead ReadWhole(const std::string& path, TByteArray& data, std::uint64_t limit,
                std::string& error) {
  data.clear();
  const int fd = OpenInput(path, error);
  if (fd < 0) return TRead::Failed;
  struct stat st {};
  bool cut = false;
  bool ok = true;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > limit)
    cut = true;
  else
    ok = ReadFd(fd, data, limit, cut, error);
  if (fd != STDIN_FILENO) close(fd);
  return ReadOutcome(ok, cut, data, limit, error);
}

bool ReadFront(const std::string& path, TByteArray& data, std::uint64_t limit, bool& cut,
               std::string& error) {
  data.clear();
  cut = false;
  const int fd = OpenInput(path, error);
  if (fd < 0) return false;
  const bool ok = ReadFd(fd, data, limit, cut, error);
  if (fd != STDIN_FILENO) close(fd);
  return ok;
}

bool OutputExists(const std::string& path) {
  struct stat st {};
  return path != "-" && lstat(path.c_str(), &st) == 0;
}

bool SameFile(const std::string& in, const std::string& out) {
  if (in == "-" || out == "-") return false;
  if (in == out) return true;
  struct stat a {
  }, b{};
  const bool inThere = stat(in.c_str(), &a) == 0;
  const bool outThere = stat(out.c_str(), &b) == 0;
  if (inThere && outThere) return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  // A name not there yet: where its links end, the same name in the same folder.
  std::string inEnd, outEnd, error;
  if (!FollowLinks(in, inEnd, error) || !FollowLinks(out, outEnd, error)) return false;
  const std::string inFolder = FolderOf(inEnd), outFolder = FolderOf(outEnd);
  if (inEnd.substr(inFolder.size()) != outEnd.substr(outFolder.size())) return false;
  return stat(inFolder.empty() ? "." : inFolder.c_str(), &a) == 0 &&
         stat(outFolder.empty() ? "." : outFolder.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

TRead ReadInsideFolder(const std::string& dir, const std::string& name, TByteArray& data,
                       std::uint64_t limit, std::string& error) {
  data.clear();
  int folder = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    error = Reason(errno);
    return TRead::Failed;
  }
  // Down the folders of name one at a time, none of them a link.
  std::size_t from = 0;
  std::size_t slash;
  while ((slash = name.find('/', from)) != std::string::npos) {
    const std::string part = name.substr(from, slash - from);
    const int next = openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    close(folder);
    if (next < 0) {
      error = err == ELOOP || err == ENOTDIR ? "lies behind a symbolic link or a file, not a folder"
                                             : Reason(err);
      return TRead::Failed;
    }
    folder = next;
    from = slash + 1;
  }
  const std::string last = name.substr(from);
  // Looked at before it is opened: opening a FIFO or a device may wait, or do something.
  struct stat st {};
  int fd = -1;
  int err = 0;
  if (fstatat(folder, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    err = errno;
  else if (S_ISREG(st.st_mode))
    fd = openat(folder, last.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && err == 0) err = S_ISREG(st.st_mode) ? errno : 0;
  close(folder);
  // Checked again on what was opened, in case the name changed in between.
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    if (err != 0 && err != ELOOP)
      error = Reason(err);
    else if (S_ISLNK(st.st_mode) || err == ELOOP)
      error = "is a symbolic link, not a regular file inside the folder";
    else
      error = "is not a regular file";
    return TRead::Failed;
  }
  bool cut = static_cast<std::uint64_t>(st.st_size) > limit;
  const bool ok = cut || ReadFd(fd, data, limit, cut, error);
  close(fd);
  return ReadOutcome(ok, cut, data, limit, error);
}

TEntry EntryAt(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? TEntry::None : TEntry::Other;
  return S_ISREG(st.st_mode) ? TEntry::Regular : TEntry::Other;
}

namespace {

// True when fd is open on the null device (the same device as /dev/null): bytes written
// there reach no one.
bool IsNullDevice(int fd) {
  struct stat st {
  }, null{};
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 &&
         S_ISCHR(null.st_mode) && st.st_rdev == null.st_rdev;
}

} // namespace

// The road an output takes, and what it holds on the way.
struct TOutputFile::TImpl {
  std::string Path;     // where the bytes end up (a symlink followed)
  bool Through = false; // written straight in: standard output, a device, a FIFO
  bool Null = false;    // ... and that is the null device, which nobody reads
  bool Replace = false; // the temporary file renames over what is there (force)
  bool Committed = false;
  TDurability Durability = TDurability::Synced;
  int Fd = -1;    // standard output or the opened device (Through)
  TTempFile Temp; // otherwise
};

TOutputFile::TOutputFile() : Impl(std::make_unique<TImpl>()) {}

TOutputFile::~TOutputFile() {
  if (Impl->Through && Impl->Fd > STDERR_FILENO) close(Impl->Fd);
}

bool TOutputFile::TakesBack() const {
  return !Impl->Through || Impl->Null;
}

bool TOutputFile::IsRegular() const {
  return !Impl->Through;
}

bool TOutputFile::Open(const std::string& path, bool force, std::string& error,
                       TDurability durability) {
  TImpl& out = *Impl;
  out.Durability = durability;
  auto through = [&](const std::string& name) {
    out.Through = true;
    out.Fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (out.Fd < 0) error = Reason(errno);
    out.Null = out.Fd >= 0 && IsNullDevice(out.Fd);
    return out.Fd >= 0;
  };
  // A regular file (old: the one there now, whose permission bits and owner carry
  // over, or nullptr) through a temporary file beside it.
  auto beside = [&](const std::string& name, const struct stat* old, bool replace) {
    out.Path = name;
    out.Replace = replace;
    if (!out.Temp.Create(FolderOf(name), error)) return false;
    if (old != nullptr) {
      // Where the owner cannot be kept (not ours to give), the file is simply ours.
      [[maybe_unused]] const int owned = fchown(out.Temp.Fd, old->st_uid, old->st_gid);
      fchmod(out.Temp.Fd, old->st_mode & 07777);
    } else {
      // mkstemp makes the file private; give it the usual mode for a new file.
      const mode_t mask = umask(0);
      umask(mask);
      fchmod(out.Temp.Fd, 0666 & ~mask);
    }
    return true;
  };

  if (path == "-") {
    out.Through = true;
    out.Fd = STDOUT_FILENO;
    out.Null = IsNullDevice(out.Fd);
    return true;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      error = Reason(errno);
      return false;
    }
    return beside(path, nullptr, false);
  }
  if (!force) {
    error = AlreadyExists;
    return false;
  }
  std::string target = path;
  if (S_ISLNK(st.st_mode)) {
    // A link to a device or FIFO (/dev/stdout) is opened through the link itself, as
    // some of those links only mean something when followed by the kernel.
    struct stat to {};
    if (stat(path.c_str(), &to) == 0 && !S_ISREG(to.st_mode) && !S_ISDIR(to.st_mode))
      return through(path);
    if (!FollowLinks(path, target, error)) return false;
    if (lstat(target.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        error = Reason(errno);
        return false;
      }
      return beside(target, nullptr, true);
    }
  }
  if (S_ISDIR(st.st_mode)) {
    error = "is a folder";
    return false;
  }
  if (!S_ISREG(st.st_mode)) return through(target);
  return beside(target, &st, true);
}

bool TOutputFile::Write(const std::uint8_t* data, std::size_t size, std::string& error) {
  return WriteFd(Impl->Through ? Impl->Fd : Impl->Temp.Fd, data, size, error);
}

bool TOutputFile::Commit(std::string& error) {
  TImpl& out = *Impl;
  if (out.Committed) return true;
  out.Committed = true;
  if (out.Through) {
    if (out.Fd <= STDERR_FILENO) return true;
    const int fd = out.Fd;
    out.Fd = -1;
    if (close(fd) != 0) {
      error = Reason(errno);
      return false;
    }
    return true;
  }
  const bool synced = out.Durability == TDurability::Synced;
  if (synced && fsync(out.Temp.Fd) != 0) {
    error = Reason(errno);
    return false;
  }
  if (!out.Temp.Close()) {
    error = Reason(errno);
    return false;
  }
  if (!out.Replace) {
    const int err = out.Temp.LinkTo(out.Path);
    if (err != 0 && (err == EEXIST || OutputExists(out.Path))) {
      error = AlreadyExists;
      return false;
    }
    // No hard links here: fall back to a rename, checked just above.
    if (err != 0) out.Replace = true;
  }
  if (out.Replace) {
    if (const int err = out.Temp.RenameTo(out.Path); err != 0) {
      error = Reason(err);
      return false;
    }
  }
  if (synced && !SyncFolder(FolderOf(out.Path), error)) return false;
  return true;
}

bool WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size, bool force,
                std::string& error, TDurability durability) {
  TOutputFile out;
  return out.Open(path, force, error, durability) && out.Write(data, size, error) &&
         out.Commit(error);
}

void PrepareProcess() {
  std::signal(SIGPIPE, SIG_IGN); // a closed pipe is a write error, not a silent death
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool MakeFolder(const std::string& path, std::string& error) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  error = Reason(errno);
  return false;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveFile(const std::string& path) {
  return unlink(path.c_str()) == 0;
}

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) != 0;
}

unsigned UsableProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}
