// File dialogs and message boxes over Qt, and the test seam in front of them; see
// Dialogs.h.
//
// Message texts use CR LF between lines as the program writes them; the box shows them as
// plain text (never rich text, so a file name with "<" shows as written).
#include "Dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

bool TDialogSeam::Scripted = false;
std::deque<TDialogSeam::TAnswer> TDialogSeam::Answers;
std::vector<TShownDialog> TDialogSeam::Shown;

void TDialogSeam::Start() {
  Reset();
  Scripted = true;
}

void TDialogSeam::Reset() {
  Scripted = false;
  Answers.clear();
  Shown.clear();
}

bool TOpenDialog::Execute() {
  return ExecuteAs(false);
}

bool TSaveDialog::Execute() {
  return ExecuteAs(true);
}

bool TOpenDialog::ExecuteAs(bool save) {
  if (TDialogSeam::Scripted) {
    TShownDialog shown{save ? TShownDialog::SaveFile : TShownDialog::OpenFile, {}, FileName};
    if (TDialogSeam::Answers.empty()) {
      shown.Unexpected = true;
      TDialogSeam::Shown.push_back(shown);
      return false;
    }
    TDialogSeam::Shown.push_back(shown);
    const TDialogSeam::TAnswer answer = TDialogSeam::Answers.front();
    TDialogSeam::Answers.pop_front();
    if (answer.Confirm) FileName = answer.FileName;
    return answer.Confirm;
  }

  const auto* form = dynamic_cast<const TForm*>(Owner);
  QFileDialog dialog(form ? form->Widget() : nullptr, save ? "Save As" : "Open");
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (!FileName.empty()) {
    const QFileInfo offered(QString::fromStdString(FileName));
    dialog.setDirectory(offered.absolutePath());
    dialog.selectFile(offered.fileName());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = dialog.selectedFiles().first().toStdString();
  return true;
}

void ShowMessageBox(TShownDialog::TKind kind, const std::string& caption,
                    const std::string& message) {
  if (TDialogSeam::Scripted) {
    TDialogSeam::Shown.push_back({kind, caption, message});
    return;
  }
  QString text = QString::fromStdString(message);
  text.replace("\r\n", "\n");
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption), text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

int MessageDlg(const std::string& message, TMsgDlgType, const TMsgDlgButtons&, int) {
  ShowMessageBox(TShownDialog::MessageBox, "Error", message);
  return mrOk;
}
