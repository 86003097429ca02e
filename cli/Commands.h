// The commands of `ruvo`. Each returns the exit code: 0 success, 1 a data or
// file error, 2 a usage error; errors are one line on `err` that names the file.
#pragma once

#include "Args.h"

#include <iosfwd>

int RunCompress(const TArgs& args, std::ostream& err);
int RunDecompress(const TArgs& args, std::ostream& err);
// Block commands: each reads the image whole and never changes it. Lists and reports
// go to `out`; verify returns 3 when the block differs.
int RunScan(const TArgs& args, std::ostream& out, std::ostream& err);
int RunExtract(const TArgs& args, std::ostream& err);
int RunVerify(const TArgs& args, std::ostream& out, std::ostream& err);
int RunInfo(const TArgs& args, std::ostream& out, std::ostream& err);
// The runs of one byte in an image, largest first.
int RunFree(const TArgs& args, std::ostream& out, std::ostream& err);

// Putting blocks back: each reads the image whole and writes a new image (-o) or
// replaces it after a backup (--in-place), and a patch when asked; summaries go to `err`.
int RunInsert(const TArgs& args, std::ostream& err);
int RunBuild(const TArgs& args, std::ostream& err);

// Runs the whole tool on an argument list (without the program name).
int RunTool(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);
