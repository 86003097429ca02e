// Draws the window as it opens into a PNG file, with no screen needed
// (QT_QPA_PLATFORM=offscreen). Used by scripts/screenshot.sh for the README's picture.
// Usage: ruvo-codec-screenshot FILE
#include "Main.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ruvo-codec-screenshot FILE\n");
    return 2;
  }
  Application->Initialize();
  Application->Title = "RUVO CODEC";
  Application->CreateForm(Form1);
  Form1->Show();
  QApplication::processEvents();
  const bool saved = Form1->Widget()->grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
  Application->Terminate();
  if (!saved) {
    std::fprintf(stderr, "ruvo-codec-screenshot: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
