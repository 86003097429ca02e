// File dialogs and message boxes: the test seam in front of the side's native dialogs;
// see Dialogs.h and Native.h.
#include "Dialogs.h"

#include "Native.h"

// The three statics are one state shared by every dialog: scripted file dialogs take from the
// front of Answers, and both they and message boxes append to Shown.
bool TDialogSeam::Scripted = false;
std::deque<TDialogSeam::TAnswer> TDialogSeam::Answers;
std::vector<TShownDialog> TDialogSeam::Shown;

// Clears the queue too, so answers must be queued after this call.
void TDialogSeam::Start() {
  Reset();
  Scripted = true;
}

void TDialogSeam::Reset() {
  Scripted = false;
  Answers.clear();
  Shown.clear();
}

std::string TDialogSeam::Kinds() {
  std::string kinds;
  // The kind's value indexes the letters, so their order must follow TKind: OpenFile (0) then
  // ErrorReport (3) gives "OE".
  for (const auto& shown : Shown)
    kinds += "OSMEFQI"[shown.Kind]; // a letter for each kind of TShownDialog::TKind
  return kinds;
}

std::string TDialogSeam::LastText() {
  return Shown.empty() ? "" : Shown.back().Text;
}

bool TOpenDialog::Execute() {
  return ExecuteAs(false);
}

// Execute is not virtual; called through a TOpenDialog pointer, it would show the open dialog.
bool TSaveDialog::Execute() {
  return ExecuteAs(true);
}

bool TOpenDialog::ExecuteAs(bool save) {
  if (TDialogSeam::Scripted) {
    // Copies FileName before an answer can replace it.
    TShownDialog shown{save ? TShownDialog::SaveFile : TShownDialog::OpenFile, {}, FileName};
    if (TDialogSeam::Answers.empty()) {
      shown.Unexpected = true;
      TDialogSeam::Shown.push_back(shown);
      return false;
    }
    TDialogSeam::Shown.push_back(shown);
    const TDialogSeam::TAnswer answer = TDialogSeam::Answers.front();
    TDialogSeam::Answers.pop_front();
    // Cancel leaves the offered name in place.
    if (answer.Confirm) FileName = answer.FileName;
    return answer.Confirm;
  }
  // The cast gives null when the owner is absent or no form, which NativeFileDialog accepts.
  return NativeFileDialog(dynamic_cast<const TForm*>(Owner), save, FileName);
}

void ShowMessageBox(TShownDialog::TKind kind, const std::string& caption,
                    const std::string& message) {
  if (TDialogSeam::Scripted) {
    // Answers stays untouched, so a box between two file dialogs does not shift their answers.
    TDialogSeam::Shown.push_back({kind, caption, message});
    return;
  }
  NativeMessageBox(caption, message);
}

int MessageDlg(const std::string& message, TMsgDlgType, const TMsgDlgButtons&, int) {
  ShowMessageBox(TShownDialog::MessageBox, "Error", message);
  return mrOk;
}
