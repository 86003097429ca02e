// File dialogs and the message box, with a seam that lets a test answer them.
//
// Normally each dialog shows the system's modal dialog and waits for the user. While a test has
// switched the seam on (TDialogSeam::Scripted), no dialog is shown: each one records
// what it would have shown in TDialogSeam::Shown and takes the next queued answer. A
// dialog that finds the queue empty is recorded as unexpected and answered with Cancel
// (file dialogs) or OK (message boxes), so a test that forgot an answer fails on the
// record instead of hanging. TDialogSeam::Reset puts everything back.
//
// The dialogs keep the toolkit's default options: the open dialog accepts the name of a
// file that does not exist, and the save dialog does not ask before an existing file is
// chosen.
#pragma once

#include "Controls.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// What a dialog showed.
struct TShownDialog {
  enum TKind {
    OpenFile,
    SaveFile,
    MessageBox,
    ErrorReport,
    SelectFolder,
    Question,
    Information
  } Kind;
  std::string Caption;     // message boxes: their caption
  std::string Text;        // file dialogs: the offered name; message boxes: the message
  bool Unexpected = false; // no answer was queued for it
};

class TDialogSeam {
public:
  // An answer to a file dialog: a chosen file name, or Cancel.
  struct TAnswer {
    bool Confirm;
    std::string FileName;
  };

  static bool Scripted;
  // Answers for the file dialogs, in order. Message boxes take no queued answer while
  // scripted: they are recorded and closed with OK.
  static std::deque<TAnswer> Answers;
  static std::vector<TShownDialog> Shown;

  // Switches the seam on with an empty record.
  static void Start();
  static void QueueFileName(const std::string& fileName) { Answers.push_back({true, fileName}); }
  static void QueueCancel() { Answers.push_back({false, {}}); }
  static void Reset();

  // The record in short, one letter a dialog: O open, S save, M message box, E error
  // report, F folder, Q question, I information.
  static std::string Kinds();
  // The text of the last dialog recorded, or "".
  static std::string LastText();
};

// The open and save dialogs: FileName set before Execute is the name offered; after an
// Execute that returned true it is the chosen full path.
class TOpenDialog : public TComponent {
public:
  explicit TOpenDialog(TComponent* owner) : TComponent(owner) {}
  std::string FileName;
  // Shows the dialog; true when the user chose a file, false when cancelled.
  bool Execute();

protected:
  bool ExecuteAs(bool save);
};

class TSaveDialog : public TOpenDialog {
public:
  explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}
  bool Execute();
};

enum TMsgDlgType { mtError };
enum TMsgDlgBtn { mbOK };
using TMsgDlgButtons = std::vector<TMsgDlgBtn>;
constexpr int mrOk = 1;

// A modal message box centred on the screen, captioned "Error", with the error icon, the
// message and the buttons; returns the button pressed.
int MessageDlg(const std::string& message, TMsgDlgType type, const TMsgDlgButtons& buttons,
               int helpContext);

// Shows a message box through the seam (used by MessageDlg and the error report).
void ShowMessageBox(TShownDialog::TKind kind, const std::string& caption,
                    const std::string& message);
