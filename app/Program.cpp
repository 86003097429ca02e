// The program's start: the application object, its title, the main window, the message
// loop. The program takes no arguments and reads no settings.
#include "Main.h"

int main() {
  Application->Initialize();
  Application->Title = "RUVO CODEC";
  Application->CreateForm(Form1);
  Application->Run();
  return 0;
}
