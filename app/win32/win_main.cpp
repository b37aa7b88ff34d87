// win_main.cpp -- the process entry of rockblast.exe: Windows clocks, DirectSound, then the shell
#include "../shell.h"
#include "dsound_output.h"
#include "hooks.h"
#include "sound_bank.h"
#include "win32_window.h"

#include <windows.h>

#include <mmsystem.h>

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

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, LPSTR /*commandLine*/,
                   int /*showCommand*/) {
    WindowsClocks windowsClocks;
    installClocks(&windowsClocks);
    // The bank opens DirectSound when the game first starts, bound to the first window; without
    // a sound device it stays empty and the game plays silently.
    SoundBank soundBank(DsoundOutput::factory(windowHandleOf));
    installSoundCues(&soundBank);
    int status = runApplication(instance);
    installSoundCues(nullptr);
    installClocks(nullptr);
    return status;
}
