// end_signals.h -- SIGINT, SIGTERM and SIGHUP end the program at any moment, message boxes included
#pragma once

namespace platform::signals {

// Installs the handlers; called once, before the first box. From then on an end signal during
// play or while the window is minimised asks the shell to close (peekMessage hands it a Close),
// so the window is torn down and the display mode restored as on Esc; one that comes while a box
// waits for its answer ends the process at once, box and all.
void install();

// The end signal that has arrived, or 0.
int pending();

// Called last, when everything is released: ends the process by the signal that asked it to end,
// with that signal's default action, so whoever started the program sees how it ended.
void endByPendingSignal();

// Brackets one message box. SDL shows an X11 box from a child process it forks and waits for;
// while a box lives, that child dies with this process (even by SIGKILL), and an end signal here
// ends both. afterFork, when given, runs in this process once the box's process exists, so that
// no other thread of ours runs at the moment of the fork: the child starts from a state in which
// no lock is held by a thread it does not have. (Where SDL shows the box without forking,
// afterFork does not run.)
class BoxScope {
  public:
    explicit BoxScope(void (*afterFork)() = nullptr);
    ~BoxScope();
    BoxScope(const BoxScope&) = delete;
    BoxScope& operator=(const BoxScope&) = delete;
};

} // namespace platform::signals
