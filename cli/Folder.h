// The folder that `ruvo extract` writes and `ruvo build` and `ruvo insert` keep true: its
// manifest read with errors that name it, the image it names, and the manifest written
// back after the image changed.
//
// A manifest names its image by a path relative to the manifest's folder, so the folder
// may be used from anywhere (and moved together with its image). Manifests from before
// that rule name it as extract was given it, relative to where extract ran: such a path
// is tried as it stands first, then from the folder. Paths are worked out by their text
// alone (no link is followed), so "parts/../game.rom" means the game.rom beside the
// folder "parts" even when "parts" is a link to a folder elsewhere.
#pragma once

#include "Manifest.h"

#include <cstdint>
#include <iosfwd>
#include <string>

struct TFolder {
  std::string Dir;          // as given
  std::string ManifestPath; // Dir/manifest.json, or the file given
  TManifest Manifest;
};

// The largest manifest read: room for some seventy thousand blocks, while a hostile one
// (a parse takes up to about 40 bytes of memory per byte of text) cannot make it take
// gigabytes.
constexpr std::uint64_t MaxManifestSize = std::uint64_t(16) << 20;

// Reads the manifest of the folder `path` (with fileToo, `path` may also be the manifest
// file itself); only a regular file reached from the folder without a link (the folder
// itself may be one). False after a one-line error that names the manifest (code set).
bool ReadFolder(const std::string& path, TFolder& folder, std::ostream& err, int& code,
                bool fileToo = false);

// The image a folder's manifest names, as a path to open.
std::string FolderImagePath(const TFolder& folder);

// What a manifest in `folder` records for the image `path`: relative to the folder
// (absolute when no relative path leads there, "-" for standard input).
std::string PathFromFolder(const std::string& folder, const std::string& path);

// The folder a file lies in ("." for a bare name).
std::string FolderOf(const std::string& path);

// Records `image` as the folder's image and writes its manifest; false sets error.
bool WriteFolder(TFolder& folder, const std::string& image, std::string& error);
