// File work for `ruvo` and its commands: bounded reading of an input, and writing an
// output so that nothing is replaced that is not ours and no partial file is left behind.
//
// A regular output (or a new one) is written to a temporary file beside it, which is
// then moved into place; the temporary file goes away on any failure and on SIGINT,
// SIGTERM and SIGHUP. A device, FIFO or socket given as the output is written
// straight into, and a symlink is followed to the file it names.
//
// Files.cpp does this with POSIX calls, FilesWindows.cpp with the Windows API (wide
// names, binary standard streams, the temporary file removed on Ctrl-C and console
// close). Names are UTF-8 on both.
#pragma once

#include "LZSS.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class TRead { Ok, Failed, TooLarge };

// Reads the whole of path ("-": standard input), but no more than limit bytes: an
// input that goes on past limit gives TooLarge (a regular file that large is not read
// at all). Failed sets error to the system's reason.
TRead ReadWhole(const std::string& path, TByteArray& data, std::uint64_t limit, std::string& error);

// The end of a bounded read, shared by both systems' file layers: ok and cut as the
// read left them; a cut input empties data and gives TooLarge, a failed read Failed.
TRead ReadOutcome(bool ok, bool cut, TByteArray& data, std::uint64_t limit, std::string& error);

// Reads the first limit bytes of path ("-": standard input), or all of it when it is
// shorter; cut tells whether the input went on past them. False sets error.
bool ReadFront(const std::string& path, TByteArray& data, std::uint64_t limit, bool& cut,
               std::string& error);

// How far a regular output is written before it counts as done. Either way it is moved
// into place whole (atomically) and nothing partial is left behind on a failure.
// - Cached: left to the system to put on the disk in its own time, as common
//   compressors do: a crash of the whole machine soon after may lose the new file, but
//   never the old one under the same name;
// - Synced: the file is on the disk before it is moved into place, and the move is on
//   the disk before the call returns (for a person's only copy of an image).
enum class TDurability { Cached, Synced };

// Writes data to path ("-": standard output). Without force an existing path is left
// alone and reported. With force:
// - a regular file is replaced as a whole, keeping its permission bits;
// - a device, FIFO or socket is opened and written into as it is;
// - a symlink is followed: the file it ends at is written as above (a missing one is
//   created);
// - a folder is refused.
// A regular file appears complete or not at all.
bool WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size, bool force,
                std::string& error, TDurability durability = TDurability::Synced);

// An output written in pieces, on the roads WriteWhole takes (which is Open, Write and
// Commit at once). Until Commit a regular file exists only as the temporary file beside
// it, which goes when this object does; bytes written straight into standard output, a
// device or a FIFO cannot be taken back.
class TOutputFile {
public:
  TOutputFile();
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  bool Open(const std::string& path, bool force, std::string& error,
            TDurability durability = TDurability::Synced);
  bool Write(const std::uint8_t* data, std::size_t size, std::string& error);
  bool Commit(std::string& error);
  // False when written bytes reach their reader at once (standard output, a device, a
  // FIFO). The null device counts as taking them back: nobody reads what goes there.
  bool TakesBack() const;
  // True when the output is a regular file, which can be read back once committed
  // (false for standard output, a device, a FIFO, or a link to one of those).
  bool IsRegular() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};

// True when path names an existing file (or anything else) and may not be overwritten.
bool OutputExists(const std::string& path);

// True when in and out name the same file: the same name, or the same device and
// inode (a hard link, a symlink). Where a name does not exist yet, the names are the
// same file when they end (links followed) at the same name in the same folder, so
// "./new.ips" and a dangling link to it are new.ips. "-" is never the same as anything.
bool SameFile(const std::string& in, const std::string& out);

// Reads the file name inside the folder dir as ReadWhole does, but only a regular file
// reached without a symlink: every folder on the way from dir to it is a real folder,
// and the file itself no link, device, FIFO or socket (refused before any byte is
// read, so nothing can make the read wait). dir itself may be a link.
TRead ReadInsideFolder(const std::string& dir, const std::string& name, TByteArray& data,
                       std::uint64_t limit, std::string& error);

// What a name stands for, without following a link at its end.
enum class TEntry { None, Regular, Other };
TEntry EntryAt(const std::string& path);

// text for a one-line message: control characters (a newline in a file name) are
// shown escaped, as \n, \r, \t or \xHH.
std::string Printable(const std::string& text);

// Sets the process up before the commands run: a closed pipe becomes a write error
// rather than a silent end, and on Windows standard input and output carry bytes as
// they are (no CRLF) and the console shows UTF-8.
void PrepareProcess();

// The command-line arguments after the program name, in UTF-8 (on Windows taken from
// the wide command line, so any file name comes through).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Makes the folder path; false sets error to the system's reason.
bool MakeFolder(const std::string& path, std::string& error);

// True when path is a folder (or a link to one).
bool IsFolder(const std::string& path);

// Removes the file path; false when it could not.
bool RemoveFile(const std::string& path);

// True when standard error is a terminal (a console), where progress may be shown.
bool StderrIsTerminal();

// The processors this process may run on (its affinity, where the system has one), at
// least 1: `taskset -c 0` or a start /affinity 1 leaves one, whatever the machine has.
unsigned UsableProcessors();
