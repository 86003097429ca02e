// The window's icon on Windows: the icon among the program's resources (ruvo-codec.rc),
// drawn once from the same picture as on Qt.
#include "Main.h"

TIcon ProgramIcon() {
  TIcon icon;
  icon.ResourceId = 1;
  return icon;
}
