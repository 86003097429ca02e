// The Win32 side's own face, beside the classes that every side shares: the window
// handles behind a form and its controls (for tests and tools that send messages), the
// message pump that the loop and the worker share, and the busy state.
#pragma once

#include "Controls.h"

#include "WinApi.h"

// The window of a form, or of a control.
HWND Win32Handle(const TForm* form);
HWND Win32Handle(const TControl* control);

// Handles one message as the program's loop does: drops the user's input while work
// runs on the worker, presses a focused button on Enter, lets the dialog manager move
// the focus with Tab and the arrows, and dispatches the rest.
void PumpMessage(MSG& message);

// Handles every message waiting in the thread's queue (PumpMessage for each); returns
// false when one of them was WM_QUIT, which it puts back for the loop.
bool PumpWaitingMessages();

// True while RunOnWorker waits for its work: the busy cursor shows and input is dropped.
bool WorkerBusy();

// Pixels at the window's DPI for a length at 96 pixels per inch.
int ScaleToDpi(int length, UINT dpi);

// True once Application->Initialize has brought up the common controls.
bool WindowSystemUp();

// The key and modifiers of a menu shortcut's text ("Ctrl+Shift+S", "F5", "Esc", "Ctrl+]");
// false when it names no key that the layer knows.
bool ParseShortCut(const std::string& text, UINT& key, bool& ctrl, bool& shift, bool& alt);
