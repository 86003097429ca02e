// The system's file dialogs and message box on Qt; see Native.h.
//
// Message texts use CR LF between lines as the program writes them; the box shows them as
// plain text (never rich text, so a file name with "<" shows as written).
#include "Native.h"
#include "QtPlatform.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

bool NativeFileDialog(const TForm* owner, bool save, std::string& fileName) {
  QFileDialog dialog(owner ? QtWidget(owner) : nullptr, save ? "Save As" : "Open");
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (!fileName.empty()) {
    const QFileInfo offered(QString::fromStdString(fileName));
    dialog.setDirectory(offered.absolutePath());
    dialog.selectFile(offered.fileName());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  fileName = dialog.selectedFiles().first().toStdString();
  return true;
}

void NativeMessageBox(const std::string& caption, const std::string& message) {
  QString text = QString::fromStdString(message);
  text.replace("\r\n", "\n");
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption), text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
