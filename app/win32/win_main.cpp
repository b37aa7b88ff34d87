// win_main.cpp -- the process entry of rockblast.exe
#include "windows_program.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, LPSTR /*commandLine*/,
                   int /*showCommand*/) {
    return runWindowsProgram(instance);
}
