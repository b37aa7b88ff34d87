// windows_program.h -- the whole Windows program behind its entry: clocks, DirectSound, the shell
#pragma once

#include "dsound_output.h"

// Installs the Windows clocks, builds the sound bank on DirectSound (opened with openDevice when
// the game first starts, and bound to every window the shell creates), runs the shell and
// returns its status. Every game is recorded and kept under %APPDATA%\ROCKBLAST. WinMain passes the
// default device; tests pass one that records its calls.
int runWindowsProgram(const void* instance,
                      DsoundOutput::DeviceOpener openDevice = DsoundOutput::openDefaultDevice);

// Shows a recorded game in the window with its sound (see replay_watch.h); a file that cannot be
// read is reported in a box. Returns the status.
int runWindowsReplay(const void* instance, const char* path);
