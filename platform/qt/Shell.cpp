// The desktop's web-site opener on Qt; see Native.h.
#include "Native.h"

#include <QDesktopServices>
#include <QUrl>

bool NativeOpenUrl(const std::string& url) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}
