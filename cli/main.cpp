// `ruvo`: the command-line face of the codec, for scripts and build pipelines.
#include "Commands.h"
#include "Files.h"

#include <iostream>
#include <new>

int main(int argc, char** argv) {
  PrepareProcess();
  int code = 1;
  try {
    std::vector<std::string> args = ProgramArguments(argc, argv);
    code = RunTool(args, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    // The commands name their file; this is what is left (the arguments themselves).
    std::cerr << "ruvo: out of memory\n";
    return 1;
  }
  std::cout.flush();
  return code;
}
