// Dialogs beyond the file dialogs and the error box: choosing a folder, a question with
// Yes, No and Cancel, and a box that tells something. They go through the seam of
// Dialogs.h: while a test has it switched on, each records what it would have shown and
// takes the next queued answer (a folder: a queued file name; a question: QueueReply); an
// empty queue is recorded as unexpected and answered with Cancel.
#pragma once

#include "Dialogs.h"

#include <string>

enum class TReply { Yes, No, Cancel };

// Shows the system's folder dialog over owner, offering folder; true and the chosen path
// in folder when the user chose one.
bool SelectFolder(const TForm* owner, const std::string& caption, std::string& folder);

// A modal question with the buttons Yes, No and Cancel; Cancel also when closed.
TReply AskQuestion(const std::string& caption, const std::string& message);

// A modal box with the information icon, the message and OK.
void ShowInformation(const std::string& caption, const std::string& message);

// The answers a test queues for AskQuestion.
void QueueReply(TReply reply);

// What the side gives (qt/Prompts.cpp, win32/Prompts.cpp).
bool NativeSelectFolder(const TForm* owner, const std::string& caption, std::string& folder);
TReply NativeAskQuestion(const std::string& caption, const std::string& message);
void NativeShowInformation(const std::string& caption, const std::string& message);
