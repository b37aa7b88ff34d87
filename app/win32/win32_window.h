// win32_window.h -- what the Windows program needs to know of a platform window beyond platform.h
#pragma once

#include "../platform.h"

namespace platform {

// The window's Win32 handle (an HWND), or null for no window. DirectSound binds its cooperative
// level to this handle.
void* nativeWindowHandle(Window* window);

} // namespace platform
