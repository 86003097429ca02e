// The window's icon on Qt, drawn rather than stored: a blue tile with a long bar squeezed by two
// arrows into a short one, the picture of what the program does. Drawing it keeps the
// program a single file with nothing to install beside it.
#include "IconPicture.h"
#include "Main.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 32.0, size / 32.0);

  QLinearGradient tile(0, 0, 0, 32);
  tile.setColorAt(0, QColor(0x3A, 0x6E, 0xD8));
  tile.setColorAt(1, QColor(0x12, 0x32, 0x8C));
  painter.setPen(Qt::NoPen);
  painter.setBrush(tile);
  painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);

  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(5, 7, 22, 5));   // the plain bytes
  painter.drawRect(QRectF(11, 22, 10, 5)); // the packed block
  QPainterPath arrows;
  arrows.moveTo(5, 15);
  arrows.lineTo(11, 15);
  arrows.lineTo(13, 20);
  arrows.closeSubpath();
  arrows.moveTo(27, 15);
  arrows.lineTo(21, 15);
  arrows.lineTo(19, 20);
  arrows.closeSubpath();
  painter.setBrush(QColor(0xFF, 0xD2, 0x4A));
  painter.drawPath(arrows);
  return pixmap;
}

} // namespace

TIcon ProgramIcon() {
  TIcon icon;
  for (const int size : {16, 32, 48}) {
    const QImage picture = DrawIcon(size).toImage().convertToFormat(QImage::Format_ARGB32);
    TIconImage image{size, size, {}};
    image.Pixels.reserve(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        image.Pixels.push_back(picture.pixel(x, y));
    icon.Images.push_back(std::move(image));
  }
  return icon;
}

QPixmap ProgramIconPixmap(int size) {
  return DrawIcon(size);
}
