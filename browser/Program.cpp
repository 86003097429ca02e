// The block browser's start: `ruvo-blocks [IMAGE]` opens the window, and the image when
// one is named (scanning it at once).
#include "BlocksForm.h"

#include "Files.h"

int main(int argc, char** argv) {
  Application->Initialize();
  Application->Title = "RUVO Blocks";
  Application->CreateForm(BlocksForm);
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  if (!args.empty()) BlocksForm->OpenImage(args[0]);
  Application->Run();
  return 0;
}
