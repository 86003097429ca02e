// Draws the window as it opens into a PNG file, with no screen needed
// (QT_QPA_PLATFORM=offscreen). Used by scripts/screenshot.sh for the README's picture and
// by scripts/run.sh on a machine without a display.
//
// The offscreen platform has no window manager, so the tool draws a plain classic frame
// around the window's client area itself: a 4-pixel border and a 19-pixel caption bar
// with the icon and the caption, which together make the window's outer size.
// Usage: ruvo-codec-screenshot FILE
#include "Main.h"
#include "QtPlatform.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <cstdio>

namespace {

constexpr int Border = 4;
constexpr int CaptionHeight = 19;

QPixmap Framed(QWidget* window) {
  const QPixmap client = window->grab();
  QPixmap framed(client.width() + 2 * Border, client.height() + 2 * Border + CaptionHeight);
  framed.fill(window->palette().color(QPalette::Window));
  QPainter painter(&framed);
  painter.setPen(QColor(0x40, 0x40, 0x40));
  painter.drawRect(framed.rect().adjusted(0, 0, -1, -1));
  const QRect bar(Border, Border, client.width(), CaptionHeight - 1);
  QLinearGradient shade(bar.topLeft(), bar.topRight());
  shade.setColorAt(0, QColor(0x0A, 0x24, 0x6A));
  shade.setColorAt(1, QColor(0xA6, 0xCA, 0xF0));
  painter.fillRect(bar, shade);
  window->windowIcon().paint(&painter, QRect(bar.left() + 2, bar.top() + 1, 16, 16));
  QFont font = window->font();
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(bar.adjusted(22, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   window->windowTitle());
  painter.drawPixmap(Border, Border + CaptionHeight, client);
  return framed;
}

} // namespace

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
  const bool saved = Framed(QtWidget(Form1)).save(QString::fromLocal8Bit(argv[1]), "PNG");
  Application->Terminate();
  if (!saved) {
    std::fprintf(stderr, "ruvo-codec-screenshot: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
