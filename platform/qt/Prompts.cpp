// The folder dialog, the question and the information box on Qt; see Prompts.h. Texts
// show as plain text, never rich text.
#include "Prompts.h"
#include "QtPlatform.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The folder dialog: a line to type the folder into (filled with the folder offered, all
// of it selected so typing replaces it), OK as the default button so Enter takes the
// line, and Browse to pick the folder in the file dialog instead. A folder still to be
// made may be typed: the program makes it.
class TFolderDialog : public QDialog {
public:
  TFolderDialog(QWidget* parent, const QString& caption, const QString& folder) : QDialog(parent) {
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Folder:", this));
    auto* row = new QHBoxLayout;
    Line = new QLineEdit(folder, this);
    Line->setObjectName("folderEdit");
    Line->setMinimumWidth(360);
    Line->selectAll();
    row->addWidget(Line);
    auto* browse = new QPushButton("Browse...", this);
    browse->setAutoDefault(false);
    row->addWidget(browse);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, [this]() {
      const QString chosen = QFileDialog::getExistingDirectory(this, windowTitle(), Line->text());
      if (!chosen.isEmpty()) Line->setText(chosen);
    });
  }
  QLineEdit* Line;
};

} // namespace

bool NativeSelectFolder(const TForm* owner, const std::string& caption, std::string& folder) {
  const QString offered = folder.empty() ? QDir::currentPath() : QString::fromStdString(folder);
  TFolderDialog dialog(owner ? QtWidget(owner) : nullptr, QString::fromStdString(caption), offered);
  if (dialog.exec() != QDialog::Accepted || dialog.Line->text().trimmed().isEmpty()) return false;
  folder = QDir::cleanPath(dialog.Line->text().trimmed()).toStdString();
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
