// The Win32 headers, for the Win32 side's sources only. Include it after the layer's own
// headers: <windows.h> defines macros (MessageBox, SW_SHOW...) that would rename or break
// names of the layer. The few that the layer's names use are taken back here.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#undef MessageBox
#undef TextOut

#include <string>

// UTF-8 text of the layer as UTF-16 for Windows, and back.
std::wstring Wide(const std::string& text);
std::string Utf8(const std::wstring& text);

// The reason for a Windows error code, in the words the other systems use for the common
// ones; else the system's own text.
std::string ErrorReason(DWORD error);
