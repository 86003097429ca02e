// The window's icon as a Qt picture, for the tools that write it into files (the icon
// theme's PNG files, the Windows icon file). Qt only; the program itself takes the icon
// through ProgramIcon (Main.h).
#pragma once

#include <QPixmap>

// The icon drawn at size x size pixels.
QPixmap ProgramIconPixmap(int size);
