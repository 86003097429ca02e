// `ruvo`: the command-line face of the codec, for scripts and build pipelines.
#include "Commands.h"

#include <csignal>
#include <iostream>
#include <new>

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN); // a closed pipe is a write error, not a silent death
  int code = 1;
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    code = RunTool(args, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    // The commands name their file; this is what is left (the arguments themselves).
    std::cerr << "ruvo: out of memory\n";
    return 1;
  }
  std::cout.flush();
  return code;
}
