// Draws the window's icon into PNG files for the install (the desktop's icon theme
// wants one file per size). Runs at build time with no screen (offscreen platform).
// Usage: ruvo-icon-render DIR SIZE... ; writes DIR/SIZExSIZE/apps/ruvo-codec.png (the icon theme's
// layout)
#include "IconPicture.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ruvo-icon-render DIR SIZE...\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString dir = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0) {
      std::fprintf(stderr, "ruvo-icon-render: %s is no size\n", argv[i]);
      return 2;
    }
    const QString sub = dir + QStringLiteral("/%1x%1/apps").arg(size);
    if (!QDir().mkpath(sub) ||
        !ProgramIconPixmap(size).save(sub + QStringLiteral("/ruvo-codec.png"), "PNG")) {
      std::fprintf(stderr, "ruvo-icon-render: cannot write %s\n", qPrintable(sub));
      return 1;
    }
  }
  return 0;
}
