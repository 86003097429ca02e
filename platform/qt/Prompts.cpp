// The folder dialog, the question and the information box on Qt; see Prompts.h. Texts
// show as plain text, never rich text.
#include "Prompts.h"
#include "QtPlatform.h"

#include <QFileDialog>
#include <QMessageBox>

bool NativeSelectFolder(const TForm* owner, const std::string& caption, std::string& folder) {
  QFileDialog dialog(owner ? QtWidget(owner) : nullptr, QString::fromStdString(caption));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  folder = dialog.selectedFiles().first().toStdString();
  return true;
}

TReply NativeAskQuestion(const std::string& caption, const std::string& message) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(caption),
                  QString::fromStdString(message),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Yes);
  switch (box.exec()) {
  case QMessageBox::Yes:
    return TReply::Yes;
  case QMessageBox::No:
    return TReply::No;
  default:
    return TReply::Cancel;
  }
}

void NativeShowInformation(const std::string& caption, const std::string& message) {
  QMessageBox box(QMessageBox::Information, QString::fromStdString(caption),
                  QString::fromStdString(message), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
