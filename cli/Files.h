// File work for `ruvo`: reading a whole input, and writing an output so that a
// failure never leaves a partial or empty file behind (write beside it, then rename).
#pragma once

#include "LZSS.h"

#include <string>

// Reads the whole of path ("-": standard input). On failure returns false and sets
// error to the system's reason.
bool ReadWhole(const std::string& path, TByteArray& data, std::string& error);

// Writes data to path ("-": standard output). Without force an existing path is left
// alone and reported. The file appears complete or not at all.
bool WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size, bool force,
                std::string& error);

// True when path names an existing file (or anything else) and may not be overwritten.
bool OutputExists(const std::string& path);
