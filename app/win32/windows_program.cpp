// windows_program.cpp -- the Windows program's clocks and sound, wired to the shell
#include "windows_program.h"

#include "../shell.h"
#include "board_client.h"
#include "board_commands.h"
#include "hooks.h"
#include "kept_play.h"
#include "live_follow.h"
#include "replay_file.h"
#include "replay_watch.h"
#include "sound_bank.h"
#include "win32_console.h"
#include "win32_window.h"

#include <windows.h>

#include <mmsystem.h>

#include <memory>

namespace {

// The game's clocks on the Windows counters: the performance counter for the tick and the
// multimedia millisecond clock for the title screen's shuffle and the drawing's timers.
class WindowsClocks final : public Clocks {
  public:
    int64_t counterFrequency() override {
        LARGE_INTEGER frequency{};
        QueryPerformanceFrequency(&frequency);
        return frequency.QuadPart;
    }
    int64_t counterValue() override {
        LARGE_INTEGER value{};
        QueryPerformanceCounter(&value);
        return value.QuadPart;
    }
    uint32_t milliseconds() override { return timeGetTime(); }
};

void* windowHandleOf(AppWindow* window) {
    return window != nullptr ? platform::nativeWindowHandle(window->hwnd) : nullptr;
}

ShellOptions wrapped(const SteppedTime& stepped, ShellOptions options) {
    return stepped.wrap ? stepped.wrap(std::move(options)) : options;
}

} // namespace

int runWindowsProgram(const void* instance, DsoundOutput::DeviceOpener openDevice,
                      const SteppedTime& stepped, LiveGames* live) {
    WindowsClocks windowsClocks;
    installClocks(stepped.clocks != nullptr ? stepped.clocks : &windowsClocks);
    // The sound opens DirectSound when the game first starts, bound to the first window. Its
    // voices are heard only while that window is active, so every window a display toggle
    // builds takes the device over. Without a sound device the game plays silently.
    int status = playKeepingGames(instance, DsoundOutput::factory(windowHandleOf, openDevice),
                                  ROCKBLAST_VERSION, "windows", wrapped(stepped, {}), live);
    installClocks(nullptr);
    return status;
}

int runWindowsReplay(const void* instance, const char* path, const SteppedTime& stepped) {
    Replay replay;
    std::string error;
    std::unique_ptr<LiveGameFeed> live;
    if (std::string stream = liveStreamAddress(path); !stream.empty()) {
        // A live game that has ended is the entry it became, watched from its start; one still
        // played is followed from the present moment, its lines on the standard output and
        // error the program was given.
        std::unique_ptr<BoardClient> client = makeBoardClient();
        if (!entryReplay(path, *client, replay)) {
            live = std::make_unique<LiveGameFeed>(path, stream, makeBoardClient(), stdout, stderr);
            if (int started = live->start(); started != 0)
                return started;
        }
    } else if (isWebAddress(path)) {
        // Fetched whole before the window opens; what went wrong is shown as the text commands
        // show theirs, and nothing at all when the game came.
        std::unique_ptr<BoardClient> client = makeBoardClient();
        int fetched = runQuietTextCommand(
            [&](std::FILE* err) { return fetchReplay(path, *client, replay, err); });
        if (fetched != 0)
            return fetched;
    } else if (!loadReplayFile(path, replay, error)) {
        return runTextCommand([&](std::FILE*, std::FILE* err) {
            std::fprintf(err, "rockblast: %s: %s\n", path, error.c_str());
            return 1;
        });
    }
    SoundBank soundBank(DsoundOutput::factory(windowHandleOf, DsoundOutput::openDefaultDevice));
    ReplayWatch watch(live ? live->replay() : replay, &soundBank, stepped.clocks);
    if (live)
        watch.followLive([&] { return live->grow(); });
    installClocks(&watch);
    installTickObserver(&watch);
    installSoundCues(&watch.player());
    int status = runApplication(
        instance, [&](AppWindow* window) { soundBank.followWindow(window); },
        wrapped(stepped, watch.shellOptions()));
    installSoundCues(nullptr);
    installTickObserver(nullptr);
    installClocks(nullptr);
    return status;
}
