// web_replays.h -- the page's games: each finished one handed over to keep, and watching one
#pragma once

#include "replay_file.h"

class SoundBank;

// Hands a finished game to the page, which keeps it in the browser's own storage (scores.js).
// Called from inside a tick, so it only starts the page's write and returns.
void keepGameInPage(const Replay& replay);

// Whether the page was opened to watch a replay (its address carries ?watch).
bool pageOpenedToWatch();

// Takes the replay the page put aside, reads it with the replay reader, plays it through the
// rules alone and shows the page one line: its score, level and ticks, or why it is refused.
// When the player then chooses to watch, plays it in the canvas with its pictures and sound.
// Returns the shell's status, or 0 when nothing was watched.
int watchReplayInPage(SoundBank& soundBank);
