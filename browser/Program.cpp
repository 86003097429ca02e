// The block browser's start: `ruvo-blocks [IMAGE]` opens the window, and the image when
// one is named (scanning it at once). On Windows the window shows the program's icon.
#include "BlocksForm.h"

#include "Files.h"

int main(int argc, char** argv) {
  Application->Initialize();
  Application->Title = "RUVO Blocks";
  Application->CreateForm(BlocksForm);
#ifdef _WIN32
  TIcon icon;
  icon.ResourceId = 1; // the program's own icon, among its resources
  BlocksForm->SetIcon(icon);
#endif
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  if (!args.empty()) BlocksForm->OpenImage(args[0]);
  Application->Run();
  return 0;
}
