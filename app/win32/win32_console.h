// win32_console.h -- where the text of the text commands (--verify, --scores, the board's) goes in
// a program without a console
#pragma once

#include <cstdio>
#include <functional>

// Runs a command that writes text: to the standard output the program was given (a file, a pipe,
// or Wine's terminal), else to the console of the command prompt it was started from, else, as
// when started from Explorer or a shortcut, into a box shown once it is done. Returns its status.
int runTextCommand(const std::function<int(std::FILE* out, std::FILE* err)>& command);

// Runs a command that writes only when it fails (a status other than 0): its text is then shown
// as runTextCommand shows it, and nothing at all when it succeeds. Returns its status.
int runQuietTextCommand(const std::function<int(std::FILE* err)>& command);
