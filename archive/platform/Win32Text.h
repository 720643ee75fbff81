// What the Win32 file layer shares: <windows.h> without the macros that would rename this
// component's own functions, and the system's error texts.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef DeleteFile
#undef FormatMessage

#include <string>

namespace zlb::platform {

// The system's text for a Win32 error code, in UTF-8, without the closing period.
std::string SystemErrorText(DWORD error);

} // namespace zlb::platform
