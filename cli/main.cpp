// `ruvo`: the command-line face of the codec, for scripts and build pipelines.
#include "Commands.h"

#include <csignal>
#include <iostream>

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN); // a closed pipe is a write error, not a silent death
  std::vector<std::string> args(argv + 1, argv + argc);
  const int code = RunTool(args, std::cout, std::cerr);
  std::cout.flush();
  return code;
}
