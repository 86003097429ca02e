// Draws the block browser with an image open into a PNG file, with no screen needed
// (QT_QPA_PLATFORM=offscreen): the scan is waited for, the given row gets the focus and
// the window's client area is grabbed. Used for the README's picture.
// Usage: ruvo-blocks-screenshot IMAGE ROW FILE
#include "BlocksForm.h"
#include "QtPlatform.h"

#include <QApplication>
#include <QEventLoop>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ruvo-blocks-screenshot IMAGE ROW FILE\n");
    return 2;
  }
  Application->Initialize();
  Application->Title = "RUVO Blocks";
  Application->CreateForm(BlocksForm);
  BlocksForm->Show();
  BlocksForm->OpenImage(argv[1]);
  while (BlocksForm->Model.Scanning()) // the window's own timer takes the scan's news
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  BlocksForm->List->SetItemIndex(std::atoi(argv[2]));
  BlocksForm->ShowSelection();
  QApplication::processEvents();
  const bool saved = QtWidget(BlocksForm)->grab().save(QString::fromLocal8Bit(argv[3]), "PNG");
  Application->Terminate();
  if (!saved) {
    std::fprintf(stderr, "ruvo-blocks-screenshot: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
