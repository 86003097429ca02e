// The folder dialog, the question and the information box: the test seam in front of the
// side's native dialogs; see Prompts.h.
#include "Prompts.h"

namespace {

// Takes the next queued answer for a dialog of kind, recording it; false when none was
// queued (recorded as unexpected).
bool NextAnswer(TShownDialog shown, TDialogSeam::TAnswer& answer) {
  if (TDialogSeam::Answers.empty()) {
    shown.Unexpected = true;
    TDialogSeam::Shown.push_back(shown);
    return false;
  }
  TDialogSeam::Shown.push_back(shown);
  answer = TDialogSeam::Answers.front();
  TDialogSeam::Answers.pop_front();
  return true;
}

} // namespace

bool SelectFolder(const TForm* owner, const std::string& caption, std::string& folder) {
  if (!TDialogSeam::Scripted) return NativeSelectFolder(owner, caption, folder);
  TDialogSeam::TAnswer answer;
  if (!NextAnswer({TShownDialog::SelectFolder, caption, folder}, answer) || !answer.Confirm)
    return false;
  folder = answer.FileName;
  return true;
}

TReply AskQuestion(const std::string& caption, const std::string& message) {
  if (!TDialogSeam::Scripted) return NativeAskQuestion(caption, message);
  TDialogSeam::TAnswer answer;
  if (!NextAnswer({TShownDialog::Question, caption, message}, answer) || !answer.Confirm)
    return TReply::Cancel;
  return answer.FileName == "yes" ? TReply::Yes : TReply::No;
}

void ShowInformation(const std::string& caption, const std::string& message) {
  if (TDialogSeam::Scripted) {
    TDialogSeam::Shown.push_back({TShownDialog::Information, caption, message});
    return;
  }
  NativeShowInformation(caption, message);
}

void QueueReply(TReply reply) {
  TDialogSeam::Answers.push_back({reply != TReply::Cancel, reply == TReply::Yes  ? "yes"
                                                           : reply == TReply::No ? "no"
                                                                                 : ""});
}
