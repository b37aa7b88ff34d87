// windows_program.h -- the whole Windows program behind its entry: clocks, DirectSound, the shell
#pragma once

#include "dsound_output.h"
#include "hooks.h"
#include "kept_play.h"
#include "shell.h"

#include <functional>

// How a test program (app/stepped_ticks.h) takes the game's time over: the clocks that the game
// and a replay's pace read instead of the Windows counters, and the shell's options wrapped with
// its look before each frame. The shipped program leaves both empty.
struct SteppedTime {
    Clocks* clocks = nullptr;
    std::function<ShellOptions(ShellOptions)> wrap;
};

// Installs the Windows clocks (a stepped time's instead where given), builds the sound bank on
// DirectSound (opened with openDevice when the game first starts, and bound to every window the
// shell creates), runs the shell and returns its status. Every game is recorded and kept under
// %APPDATA%\ROCKBLAST, and handed to `live` as it is played when the player plays live. WinMain
// passes the default device; tests pass one that records its calls, and a stepped time.
int runWindowsProgram(const void* instance,
                      DsoundOutput::DeviceOpener openDevice = DsoundOutput::openDefaultDevice,
                      const SteppedTime& stepped = {}, LiveGames* live = nullptr);

// Shows a recorded game in the window with its sound (see replay_watch.h): a file, or a game on a
// board (its /watch/ID link or its replay's address), fetched whole first. A game that cannot be
// had is reported as the text commands report (a box where there is no console): status 1, or 3
// when the board cannot be reached. A stepped time paces the replay too. Returns the status.
int runWindowsReplay(const void* instance, const char* path, const SteppedTime& stepped = {});
