// x_session.cpp -- a private Xvfb, child processes, and the X queries the program tests make
#include "x_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts child processes with a controlled environment, runs a private Xvfb as one of them, and
// talks to it over a single Xlib connection to find windows, send keys and read pixels. Waits poll
// against a steady clock, with ceilings stretched by slowFactor. An XSession has to be connected
// before its queries are used, and a SteppedGame borrows that session for its display and keys.
// The stepped program is driven through two small files in a temporary folder: the test raises the
// number in "target" and waits until "done" reaches it.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Between two looks at a condition.
constexpr Millis PollGap = 10ms;

// The child sees only the given X display (none when empty), never the caller's desktop.
std::vector<std::string> environmentWithDisplay(const std::string& display,
                                                const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The equals sign is part of the comparison, so only these two exact names are dropped; a
        // variable such as DISPLAY_MODE would be kept.
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0 &&
            std::strncmp(*entry, "WAYLAND_DISPLAY=", 16) != 0) {
            env.emplace_back(*entry);
        }
    }
    if (!display.empty()) {
        env.push_back("DISPLAY=" + display);
    }
    // The program keeps every game it sees played; a test's games stay out of the user's own
    // table unless the test chose a folder for them.
    if (std::getenv("XDG_DATA_HOME") == nullptr) {
        env.push_back("XDG_DATA_HOME=" + (std::filesystem::temp_directory_path() /
                                          ("rockblast-test-data-" + std::to_string(getpid())))
                                             .string());
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The result borrows the strings' own storage, so the vector must outlive it and stay unchanged.
// The closing null marks the end of the list for posix_spawnp.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Windows come and go under the tests' feet; a query on a vanished one just fails.
int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

// The title as a window manager reads it: the UTF-8 name first, then the old one.
std::string windowTitle(Display* connection, ::Window window) {
    Atom utf8Name = XInternAtom(connection, "_NET_WM_NAME", False);
    Atom utf8String = XInternAtom(connection, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length is counted in 32-bit units, so up to 4096 bytes of title are read. A missing
    // property still returns Success but leaves data null, which leads to the older name below.
    if (XGetWindowProperty(connection, window, utf8Name, 0, 1024, False, utf8String, &type, &format,
                           &count, &remaining, &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(connection, window, &name) != 0 && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

} // namespace

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns -1 both when the pipe cannot be opened and when the shell dies by a signal. In the first
// case output keeps its former content, as it is cleared only afterwards.
int runCommand(const std::string& command, std::string& output) {
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[512];
    output.clear();
    // Reading to the end before pclose keeps the command from blocking on a full pipe. Lines
    // longer than the buffer arrive in pieces and are joined again here.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double slowFactor() {
    // Worked out at the first call and then kept, so later changes to the variable have no effect.
    static const double factor = [] {
        const char* text = std::getenv("ROCKBLAST_SLOW_FACTOR");
        double value = text != nullptr ? std::atof(text) : 0.0;
        // Unset, non-numeric and smaller values all become 1, so a ceiling is never shortened: "3"
        // gives 3.0, "0.5" gives 1.0.
        return value >= 1.0 ? value : 1.0;
    }();
    return factor;
}

// 10 s with a factor of 2.5 becomes 25000 ms. Zero stays zero, which running() needs for its look
// without waiting.
Millis scaled(Millis ceiling) {
    return Millis(static_cast<Millis::rep>(double(ceiling.count()) * slowFactor()));
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& display,
                           const std::string& stderrPath,
                           const std::vector<std::string>& environment) {
    // posix_spawnp takes pointers to writable characters, so the arguments are copied; both copies
    // live until the spawn call has returned. argv needs at least the program's name.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environmentWithDisplay(display, environment);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Without a path the child shares the test's own standard error; input and output go to
    // /dev/null either way.
    if (!stderrPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // The program is looked up in PATH. If the spawn fails, pid_ stays at -1, and the other
    // methods then treat the child as not running, with no exit status.
    if (posix_spawnp(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    // A recorded status means the child has been reaped and its number may already belong to
    // another process, so it must not be signalled.
    if (pid_ <= 0 || status_) {
        return;
    }
    kill(pid_, SIGTERM);
    // This tests whether a status exists, not its value, so an exit with 0 counts as ended. After
    // SIGKILL the blocking waitpid reaps the child, so no zombie remains.
    if (!waitExit(5s)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> ChildProcess::waitExit(Millis timeout) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    auto deadline = Clock::now() + scaled(timeout);
    // A child can be reaped only once, so its status is stored and later calls return it without
    // asking the system again.
    while (!status_) {
        int status = 0;
        // The child is checked before the clock, so a timeout of zero still gets one real look. A
        // death by SIGKILL (9) is stored as 137.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else if (Clock::now() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(PollGap);
        }
    }
    return status_;
}

bool ChildProcess::running() {
    return pid_ > 0 && !waitExit(0ms);
}

Millis ChildProcess::cpuTime() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the parenthesised command name; utime and stime are the 12th and 13th.
    std::size_t close = line.rfind(')');
    // The last parenthesis is searched for because the command name may itself contain spaces or
    // parentheses. If the process has no stat entry, the line is empty and the result is zero.
    if (close == std::string::npos) {
        return Millis(0);
    }
    std::vector<std::string> fields;
    std::string field;
    // Skipping the parenthesis and the space after it makes the process state field 0, so utime
    // and stime are fields 11 and 12.
    for (char c : line.substr(close + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (fields.size() < 13) {
        return Millis(0);
    }
    long ticks = std::stol(fields[11]) + std::stol(fields[12]);
    // Clock ticks become milliseconds: 250 ticks at 100 per second give 2500 ms.
    return Millis(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

// The condition is tested before the clock, so it runs at least once, and once more after the last
// sleep. A call to it that blocks is not cut short by the ceiling.
bool eventually(const std::function<bool()>& holds, Millis timeout) {
    auto deadline = Clock::now() + scaled(timeout);
    for (;;) {
        if (holds()) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(PollGap);
    }
}

XSession::XSession(const std::string& screen, const std::vector<std::string>& serverOptions) {
    // Two servers started at the same moment can race for one display number, and the loser
    // exits; a fresh start then picks the next free number.
    for (int attempt = 0; attempt < 5 && connection_ == nullptr; ++attempt) {
        start(screen, serverOptions);
    }
}

// Waiting here reaps the server, so its handle will not signal it again. Clearing the connection
// makes ok() false and keeps the destructor from calling XCloseDisplay on a dead server; no
// window, key or pixel method may be used afterwards.
void XSession::killServer() {
    if (server_ && server_->pid() > 0) {
        kill(server_->pid(), SIGKILL);
        server_->waitExit(5s);
    }
    connection_ = nullptr;
}

void XSession::start(const std::string& screen, const std::vector<std::string>& serverOptions) {
    // Ends the server left from a failed attempt before another one is started.
    server_.reset();
    displayName_.clear();
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    // Only the read end is closed in the child; the write end must stay open across the exec,
    // since Xvfb is given its number on the command line.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // Xvfb picks a free display itself and writes its number to the pipe.
    std::vector<std::string> argv{"Xvfb",   "-displayfd", std::to_string(fds[1]), "-screen",
                                  "0",      screen,       "-nolisten",            "tcp"};
    argv.insert(argv.end(), serverOptions.begin(), serverOptions.end());
    server_.emplace(argv, "");
    // With this copy still open, read would never report end of file if Xvfb exited without
    // writing a number.
    close(fds[1]);
    std::string number;
    pollfd waiting{fds[0], POLLIN, 0};
    char buffer[16];
    // The number may arrive in pieces, so reading goes on until a newline, end of file, or ten
    // seconds without data. "99\n" ends up as display ":99".
    while (poll(&waiting, 1, 10000) == 1) {
        ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        number.append(buffer, std::size_t(got));
        if (number.find('\n') != std::string::npos) {
            break;
        }
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) {
        number.pop_back();
    }
    if (number.empty()) {
        return;
    }
    displayName_ = ":" + number;
    // The handler applies to the whole process, not just to this connection.
    XSetErrorHandler(ignoreXErrors);
    connection_ = XOpenDisplay(displayName_.c_str());
}

XSession::~XSession() {
    // The connection is closed while the server still runs; server_ is destroyed after this body
    // and stops Xvfb then.
    if (connection_ != nullptr) {
        XCloseDisplay(connection_);
    }
}

XWindowId XSession::findWindow(const std::string& title, Millis timeout) {
    auto deadline = Clock::now() + scaled(timeout);
    do {
        ::Window root = DefaultRootWindow(connection_);
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        ::Window found = 0;
        // Only direct children of the root are looked at, so a window placed inside a window
        // manager's frame would not be found.
        if (XQueryTree(connection_, root, &root, &parent, &children, &count) != 0) {
            for (unsigned int i = 0; i < count && found == 0; ++i) {
                XWindowAttributes attributes;
                // A window can carry its title before it is shown, so it must also be viewable;
                // otherwise giving it the focus would fail.
                if (windowTitle(connection_, children[i]) == title &&
                    XGetWindowAttributes(connection_, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable) {
                    found = children[i];
                }
            }
            if (children != nullptr) {
                XFree(children);
            }
        }
        if (found != 0) {
            return found;
        }
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < deadline);
    return 0;
}

bool XSession::windowExists(XWindowId window) {
    XWindowAttributes attributes;
    XSync(connection_, False);
    return XGetWindowAttributes(connection_, window, &attributes) != 0;
}

bool XSession::geometry(XWindowId window, int& x, int& y, int& width, int& height) {
    XWindowAttributes attributes;
    ::Window child = 0;
    // The attributes' own position is relative to the parent, so the window's corner (0, 0) is
    // translated to root coordinates instead. Width and height are left untouched on failure.
    if (XGetWindowAttributes(connection_, window, &attributes) == 0 ||
        XTranslateCoordinates(connection_, window, DefaultRootWindow(connection_), 0, 0, &x, &y,
                              &child) == 0) {
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    return true;
}

void XSession::focus(XWindowId window) {
    XSetInputFocus(connection_, window, RevertToPointerRoot, CurrentTime);
    XSync(connection_, False);
}

// "alt+F4" is cut at the plus sign into "alt", which becomes Alt_L, and "F4", giving two codes in
// that order. Other names go to Xlib unchanged, so their case matters.
std::vector<unsigned char> XSession::keyCodes(const std::string& key) {
    std::vector<unsigned char> codes;
    std::size_t start = 0;
    while (start <= key.size()) {
        std::size_t end = key.find('+', start);
        std::string name = key.substr(start, end == std::string::npos ? end : end - start);
        if (name == "alt" || name == "shift" || name == "ctrl") {
            name = name == "alt" ? "Alt_L" : name == "shift" ? "Shift_L" : "Control_L";
        }
        // A keycode stands for a physical key and carries no modifier, so a shifted character
        // needs "shift+" written out.
        codes.push_back(
            static_cast<unsigned char>(XKeysymToKeycode(connection_, XStringToKeysym(name.c_str()))));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return codes;
}

// The sync returns once the server has handled the fake events, which it hands to the focused
// window's client as it handles them.
void XSession::keyDown(const std::string& key) {
    for (unsigned char code : keyCodes(key)) {
        XTestFakeKeyEvent(connection_, code, True, CurrentTime);
    }
    XSync(connection_, False);
}

void XSession::keyUp(const std::string& key) {
    std::vector<unsigned char> codes = keyCodes(key);
    // Released in reverse order, so the modifiers stay down until the main key is up: for
    // "alt+F4", F4 goes first and then Alt.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
        XTestFakeKeyEvent(connection_, *code, False, CurrentTime);
    }
    XSync(connection_, False);
}

void XSession::pressKey(const std::string& key) {
    keyDown(key);
    keyUp(key);
}

void XSession::sendDeleteRequest(XWindowId window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(connection_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window. It is only a request; the program decides what to do with it.
    XSendEvent(connection_, window, False, NoEventMask, &event);
    XSync(connection_, False);
}

void XSession::resize(XWindowId window, int width, int height) {
    XResizeWindow(connection_, window, unsigned(width), unsigned(height));
    // The sync covers the server's side only; the program may receive the change and redraw later.
    XSync(connection_, False);
}

void XSession::unmap(XWindowId window) {
    XUnmapWindow(connection_, window);
    XSync(connection_, False);
}

void XSession::map(XWindowId window) {
    XMapWindow(connection_, window);
    XSync(connection_, False);
}

std::vector<bool> XSession::litMask(int x, int y, int width, int height) {
    std::vector<bool> mask(std::size_t(width * height), false);
    XImage* image = XGetImage(connection_, DefaultRootWindow(connection_), x, y, unsigned(width),
                              unsigned(height), AllPlanes, ZPixmap);
    // An unreadable rectangle, such as one reaching off the screen, counts as wholly unlit.
    if (image == nullptr) {
        return mask;
    }
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // A pixel is lit when at least one colour channel is 128 or more: 0x800000 is lit,
            // 0x7f7f7f is not.
            mask[std::size_t(row * width + column)] =
                (XGetPixel(image, column, row) & 0x808080) != 0;
        }
    }
    XDestroyImage(image);
    return mask;
}

std::vector<unsigned long> XSession::pixels(int x, int y, int width, int height) {
    XImage* image = XGetImage(connection_, DefaultRootWindow(connection_), x, y, unsigned(width),
                              unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return {};
    }
    std::vector<unsigned long> result(std::size_t(width * height));
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // Drops bits above the 24 colour bits, so 0xff123456 reads as 0x123456. At width 100,
            // row 2, column 5 is stored at index 205.
            result[std::size_t(row * width + column)] = XGetPixel(image, column, row) & 0xffffff;
        }
    }
    XDestroyImage(image);
    return result;
}

int XSession::steadyLitPixels(int x, int y, int width, int height, int shots, Millis gap) {
    std::vector<bool> steady = litMask(x, y, width, height);
    // The first shot is taken above, so three shots mean two gaps. A pixel dark in even one shot
    // is dropped for good.
    for (int shot = 1; shot < shots; ++shot) {
        std::this_thread::sleep_for(gap);
        std::vector<bool> next = litMask(x, y, width, height);
        for (std::size_t i = 0; i < steady.size(); ++i) {
            steady[i] = steady[i] && next[i];
        }
    }
    int count = 0;
    for (bool lit : steady) {
        count += lit ? 1 : 0;
    }
    return count;
}

namespace {

// A number written whole: to another name first, then renamed over the old one, so that the
// reader never sees half of it.
void writeNumber(const std::string& path, int value) {
    std::string partial = path + ".partial";
    // The temporary stream is closed at the end of this statement, so the number is fully written
    // before the rename.
    std::ofstream(partial) << value << '\n';
    std::rename(partial.c_str(), path.c_str());
}

int readNumber(const std::string& path) {
    std::ifstream file(path);
    int value = -1;
    file >> value;
    // A failed read may set value to 0, so the stream is checked instead. A missing or empty file
    // gives -1, which is below any target and keeps waitDone waiting.
    return file ? value : -1;
}

} // namespace

SteppedGame::SteppedGame(XSession& x, const std::vector<std::string>& argv,
                         const std::string& stderrPath, const std::string& folderPrefix)
    : x(x) {
    char pattern[] = "/tmp/rockblast-steps-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real path. The folder must
    // exist before the program starts, as its path is passed in the environment.
    if (mkdtemp(pattern) != nullptr) {
        folder = pattern;
    }
    // The prefix changes only the path the program is told; this side goes on using the plain
    // folder.
    program.emplace(argv, x.display(), stderrPath,
                    std::vector<std::string>{"ROCKBLAST_STEPS=" + folderPrefix + folder});
}

SteppedGame::~SteppedGame() {
    // The program must be gone before its folder is removed, or it could still be writing there.
    program.reset();
    std::filesystem::remove_all(folder);
}

void SteppedGame::step(int ticks) {
    // The target is a running total: step(3) followed by step(2) writes 3 and then 5.
    target += ticks;
    writeNumber(folder + "/target", target);
}

bool SteppedGame::waitDone() {
    // A program that ends stops the wait early. The second running() check makes the result false
    // in that case, even if "done" had reached the target.
    return eventually([&] { return readNumber(folder + "/done") >= target || !program->running(); },
                      60s) &&
           program->running();
}

bool SteppedGame::advance(int ticks) {
    step(ticks);
    return waitDone();
}

bool SteppedGame::press(const std::string& key, int ticks) {
    // keyDown returns after the server has handled the press, so the event is sent before the new
    // target is written. The key is let go even if the ticks did not complete.
    x.keyDown(key);
    bool ran = advance(ticks);
    x.keyUp(key);
    return ran;
}

XWindowId XSession::gameWindow() {
    XWindowId window = findWindow("ROCKBLAST");
    if (window != 0)
        focus(window);
    return window;
}

std::vector<unsigned long> XSession::windowPixels(XWindowId window) {
    int left = 0, top = 0, width = 0, height = 0;
    if (!geometry(window, left, top, width, height))
        return {};
    return pixels(left, top, width, height);
}
