// x_session.h -- drives the real program under a private Xvfb: processes, windows, keys, pixels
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

// A child process, killed when the handle goes if it is still running.
class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& display,
                 const std::string& stderrPath = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status once the process has ended within the time given; a death by signal
    // reads as 128 + the signal number.
    std::optional<int> waitExit(Millis timeout);
    // User plus system CPU time the process has used so far.
    Millis cpuTime() const;

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Waits for a condition to hold, for drawing that starts a little later.
bool eventually(const std::function<bool()>& holds, Millis timeout = 5s);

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

    // The first top-level window with this exact title, waiting up to the timeout; 0 if none.
    XWindowId findWindow(const std::string& title, Millis timeout = 10s);
    bool windowExists(XWindowId window);
    // Position on the screen and size of the window's client area.
    bool geometry(XWindowId window, int& x, int& y, int& width, int& height);

    // Gives the window the keyboard, as a click on it would.
    void focus(XWindowId window);
    // Presses a key (an X key name such as "space" or "F1"), holds it, and lets it go. The game
    // polls keys once a tick, so a press must outlast a frame even on a loaded machine.
    void pressKey(const std::string& key, Millis hold = 250ms);
    // The two halves of a press, for keys held while something else happens.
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

  private:
    void start(const std::string& screen, const std::vector<std::string>& serverOptions);
    std::vector<bool> litMask(int x, int y, int width, int height);
    void runTool(const std::vector<std::string>& argv);

    std::optional<ChildProcess> server_;
    std::string displayName_;
    _XDisplay* connection_ = nullptr;
};
