// What each side of the layer gives the shared code, in the layer's own terms: the
// system's file dialogs, message box and web-site opener. The shared code puts the test
// seam and the checks in front of them (Dialogs.cpp, Shell.cpp); the program never calls
// these directly.
#pragma once

#include <string>

class TForm;

// Shows the system's open or save dialog over owner (may be null), offering fileName;
// when the user chooses a file, stores its full path in fileName and returns true.
bool NativeFileDialog(const TForm* owner, bool save, std::string& fileName);

// Shows a modal message box with the error icon, caption, message (lines separated by
// CR LF) as plain text, and the single button "OK"; returns when it is closed.
void NativeMessageBox(const std::string& caption, const std::string& message);

// Hands a web address (https://host/) to the desktop; true when it took it.
bool NativeOpenUrl(const std::string& url);
