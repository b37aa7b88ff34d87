// kept_play.h -- the desktop programs' play: the game in the shell, every game recorded and kept
#pragma once

#include "shell.h"
#include "sound_output.h"

// Runs the shell for `instance` (see runApplication) with the game's sound through the outputs
// `openOutput` makes, bound to each window the shell creates. Every game is recorded as played
// by this program `version` on `platform` and kept in the player's table when it ends; failures
// of the table go to stderr. Returns the shell's status.
int playKeepingGames(const void* instance, OutputFactory openOutput, const char* version,
                     const char* platform, const ShellOptions& options = {});
