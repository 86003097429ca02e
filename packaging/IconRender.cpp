// Draws the window's icon into files with no screen needed (offscreen platform):
// PNG files for the install (the desktop's icon theme wants one file per size), and the
// Windows icon file that the Windows build carries among its resources.
// Usage: ruvo-icon-render DIR SIZE...      writes DIR/SIZExSIZE/apps/ruvo-codec.png
//        ruvo-icon-render --ico FILE SIZE...  writes one .ico with a picture per size
//
// The .ico holds each picture as a 32-bit bottom-up bitmap with alpha and an empty AND
// mask, which every Windows version reads.
#include "IconPicture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Put16(QByteArray& out, unsigned value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(QByteArray& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// The bitmap of one icon picture: header, pixels bottom up (BGRA), AND mask.
QByteArray IconBitmap(int size) {
  const QImage image = ProgramIconPixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
  QByteArray bitmap;
  Put32(bitmap, 40);
  Put32(bitmap, static_cast<std::uint32_t>(size));
  Put32(bitmap, static_cast<std::uint32_t>(2 * size)); // colour and mask
  Put16(bitmap, 1);
  Put16(bitmap, 32);
  for (int i = 0; i < 6; ++i)
    Put32(bitmap, 0);
  for (int y = size - 1; y >= 0; --y)
    for (int x = 0; x < size; ++x)
      Put32(bitmap, image.pixel(x, y));
  const int maskRow = (size + 31) / 32 * 4;
  bitmap.append(QByteArray(maskRow * size, '\0'));
  return bitmap;
}

bool WriteIco(const QString& fileName, const std::vector<int>& sizes) {
  std::vector<QByteArray> bitmaps;
  for (const int size : sizes)
    bitmaps.push_back(IconBitmap(size));
  QByteArray ico;
  Put16(ico, 0);
  Put16(ico, 1); // an icon
  Put16(ico, static_cast<unsigned>(sizes.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    ico.append(static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]));
    ico.append(static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]));
    ico.append('\0'); // no palette
    ico.append('\0');
    Put16(ico, 1);
    Put16(ico, 32);
    Put32(ico, static_cast<std::uint32_t>(bitmaps[i].size()));
    Put32(ico, offset);
    offset += static_cast<std::uint32_t>(bitmaps[i].size());
  }
  for (const QByteArray& bitmap : bitmaps)
    ico.append(bitmap);
  QFile file(fileName);
  return file.open(QIODevice::WriteOnly) && file.write(ico) == ico.size();
}

} // namespace

int main(int argc, char** argv) {
  const bool ico = argc > 1 && std::strcmp(argv[1], "--ico") == 0;
  const int first = ico ? 3 : 2;
  if (argc <= first) {
    std::fprintf(stderr, "usage: ruvo-icon-render DIR SIZE...\n"
                         "       ruvo-icon-render --ico FILE SIZE...\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  std::vector<int> sizes;
  for (int i = first; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0 || size > 256) {
      std::fprintf(stderr, "ruvo-icon-render: %s is no size\n", argv[i]);
      return 2;
    }
    sizes.push_back(size);
  }
  const QString target = QString::fromLocal8Bit(argv[first - 1]);
  if (ico) {
    if (!WriteIco(target, sizes)) {
      std::fprintf(stderr, "ruvo-icon-render: cannot write %s\n", argv[first - 1]);
      return 1;
    }
    return 0;
  }
  for (const int size : sizes) {
    const QString sub = target + QStringLiteral("/%1x%1/apps").arg(size);
    if (!QDir().mkpath(sub) ||
        !ProgramIconPixmap(size).save(sub + QStringLiteral("/ruvo-codec.png"), "PNG")) {
      std::fprintf(stderr, "ruvo-icon-render: cannot write %s\n", qPrintable(sub));
      return 1;
    }
  }
  return 0;
}
