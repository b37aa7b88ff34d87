// x_session.h -- drives the real program under a private Xvfb: processes, windows, keys, pixels,
// and the stepped test program's game clock
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

using namespace std::chrono_literals;

struct _XDisplay; // Xlib's connection; Xlib's own header stays out of the tests' sight
using XWindowId = unsigned long;
using Millis = std::chrono::milliseconds;

// How much longer than on a quiet machine any wait may take: ROCKBLAST_SLOW_FACTOR, set by the
// test command for slow builds (the sanitizers, Wine), else 1. Every ceiling given to the waits
// below is multiplied by it; no verdict rests on how quickly something happened.
double slowFactor();

// The whole of a file, empty when it cannot be read.
std::string readText(const std::string& path);
// Runs a shell command with no display; its standard output and error together, and its exit
// status (-1 when it did not exit).
int runCommand(const std::string& command, std::string& output);
Millis scaled(Millis ceiling);

// A child process, killed when the handle goes if it is still running.
class ChildProcess {
  public:
    // environment: NAME=value settings added to the test's own.
    ChildProcess(const std::vector<std::string>& argv, const std::string& display,
                 const std::string& stderrPath = "",
                 const std::vector<std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status once the process has ended within the (scaled) ceiling; a death by signal
    // reads as 128 + the signal number.
    std::optional<int> waitExit(Millis timeout);
    bool running();
    // User plus system CPU time the process has used so far.
    Millis cpuTime() const;

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Polls a condition until it holds, or until the (scaled) ceiling has passed.
bool eventually(const std::function<bool()>& holds, Millis timeout = 10s);

// A private X server with a connection to it, torn down with the object.
class XSession {
  public:
    // serverOptions go to Xvfb after the screen, "-extension GLX" for a server without GLX.
    explicit XSession(const std::string& screen = "1024x768x24",
                      const std::vector<std::string>& serverOptions = {});
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    const std::string& display() const { return displayName_; }
    // CPU time the X server has used so far.
    Millis serverCpuTime() const { return server_ ? server_->cpuTime() : Millis(0); }
    bool ok() const { return connection_ != nullptr; }
    // Kills the X server, as a crash or the end of a session would; the session's own connection
    // is dropped unused, since Xlib ends a process that touches a dead one.
    void killServer();

    // The first top-level window with this exact title, waiting up to the (scaled) ceiling; 0 if
    // none.
    XWindowId findWindow(const std::string& title, Millis timeout = 20s);
    bool windowExists(XWindowId window);
    // Position on the screen and size of the window's client area.
    bool geometry(XWindowId window, int& x, int& y, int& width, int& height);

    // Gives the window the keyboard, as a click on it would.
    void focus(XWindowId window);
    // Real key events, as a keyboard makes them, through the X server's test extension: each
    // call returns once the server has sent the event to the window with the focus. A key is an
    // X key name ("space", "F1", "KP_Up"), or names joined by '+' pressed in order ("alt+F4").
    // pressKey presses and lets go: right for boxes and other readers of events. The game reads
    // its keys once a tick, so its tests hold keys for ticks (SteppedGame) rather than for time.
    void pressKey(const std::string& key);
    void keyDown(const std::string& key);
    void keyUp(const std::string& key);
    // Sends the message a window manager sends when the user closes the window.
    void sendDeleteRequest(XWindowId window);
    void resize(XWindowId window, int width, int height);
    void unmap(XWindowId window);
    void map(XWindowId window);

    // Pixels of a screen rectangle lit in every one of several screenshots taken apart in
    // time: text and a ship at rest stay, drifting rocks mostly drop out.
    int steadyLitPixels(int x, int y, int width, int height, int shots = 3, Millis gap = 150ms);
    // The screen rectangle's pixels as 0xRRGGBB, row by row; empty when it cannot be read.
    std::vector<unsigned long> pixels(int x, int y, int width, int height);

    // The program's window once it shows, given the keyboard; 0 if none showed.
    XWindowId gameWindow();
    // The window's client area as pixels() gives it; empty when it cannot be read.
    std::vector<unsigned long> windowPixels(XWindowId window);

  private:
    void start(const std::string& screen, const std::vector<std::string>& serverOptions);
    std::vector<bool> litMask(int x, int y, int width, int height);
    std::vector<unsigned char> keyCodes(const std::string& key);

    std::optional<ChildProcess> server_;
    std::string displayName_;
    _XDisplay* connection_ = nullptr;
};

// The test program (rockblast_stepped) on a session, its game clock moved on by the test: the
// game runs exactly the ticks the test asks for, however slow the machine is.
class SteppedGame {
  public:
    // folderPrefix goes before the steps folder's path as the program is told it: "Z:" for a
    // program under Wine, whose drive Z: is the root of the Unix files.
    SteppedGame(XSession& x, const std::vector<std::string>& argv, const std::string& stderrPath,
                const std::string& folderPrefix = "");
    ~SteppedGame();
    SteppedGame(const SteppedGame&) = delete;
    SteppedGame& operator=(const SteppedGame&) = delete;

    ChildProcess& process() { return *program; }
    int tick() const { return target; }
    // Runs `ticks` more ticks with the keys as they are now, and returns once their frame has
    // been drawn; false if the program ended or did not answer by the ceiling.
    bool advance(int ticks);
    // The first half of advance: asks for the ticks without waiting for their frame, for a tick
    // that takes the window down or puts up a box.
    void step(int ticks);
    bool waitDone();
    // Holds the key down for exactly `ticks` ticks, then lets it go.
    bool press(const std::string& key, int ticks = 1);

  private:
    XSession& x;
    std::string folder;
    int target = 0;
    std::optional<ChildProcess> program;
};
