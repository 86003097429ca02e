// The outputs of block work that more than one program writes: the folder of an
// extraction (each block's plain file and the manifest) and a new image (beside, or in
// place of the old one after a backup), each read back before it counts as written.
// `ruvo` and the block browser both write through here, so their files are the same.
#pragma once

#include "LZSS.h"
#include "Manifest.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

// Writes the plain bytes of each block of the manifest (decoded again from image, at most
// maxPlain bytes each) under its file name in dir, then the manifest. The folder is made
// when missing. Only regular files in it are replaced (with force; without, nothing is
// written while any of the names is taken), never what a link points at, a device or a
// FIFO, and never the image at imagePath itself. On a failure the files made so far are
// removed again; an old manifest goes just before the first of its old files is replaced,
// so a failure leaves a folder without a manifest rather than one that speaks for files no
// longer its own. False sets file to the name that failed and why to the reason.
bool WriteExtraction(const std::string& dir, const std::string& imagePath,
                     const TManifest& manifest, std::span<const std::uint8_t> image,
                     std::uint64_t maxPlain, bool force, std::string& file, std::string& why);

// A new image to write: the old and new bytes and how to check the written file.
struct TWriteJob {
  std::string Image;               // the image's name as given
  std::vector<std::string> Inputs; // the other files read, which no output may be
  const TByteArray* Old = nullptr;
  const TByteArray* New = nullptr;
  std::function<bool(std::span<const std::uint8_t>)> ReadsBack; // the new blocks, decoded
  std::function<void()> Summary; // prints what will be written (unless quiet)
  // After the image was replaced in place: brings its folder up to date; false sets the
  // error. May be empty.
  std::function<bool(std::string&)> AfterInPlace;
};

// Writes the new image to path and reads it back: it must equal the bytes and pass the
// job's check (what cannot be read back, a device or a FIFO, is checked before it goes
// out). `written` tells whether a regular file was put in place (and so is ours to remove).
bool WriteAndReadBack(const TWriteJob& job, const std::string& path, bool force, bool& written,
                      std::string& error);

// Keeps the old image under the first free backup name; the name is taken by a hard link
// from a complete temporary file, so an earlier backup is never overwritten even when
// another program takes the name meanwhile.
bool WriteBackup(const TWriteJob& job, std::string& backup, std::string& error);
