// windows_program.h -- the whole Windows program behind its entry: clocks, DirectSound, the shell
#pragma once

#include "dsound_output.h"

// Installs the Windows clocks, builds the sound bank on DirectSound (opened with openDevice when
// the game first starts, and bound to every window the shell creates), runs the shell and
// returns its status. WinMain passes the default device; tests pass one that records its calls.
int runWindowsProgram(const void* instance,
                      DsoundOutput::DeviceOpener openDevice = DsoundOutput::openDefaultDevice);
