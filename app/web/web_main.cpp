// web_main.cpp -- the web page's entry: Web Audio, the test hook's clock, the shell, the end
#include "../shell.h"
#include "hooks.h"
#include "sound_bank.h"
#include "stepped_clocks.h"
#include "web_output.h"

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

namespace {

// The test hook. With ?clock=MS in the page's address the millisecond clock stands at MS and the
// tick counter stands still until a test moves it on with rockblastTest.advance(ticks), so that
// a browser test draws the very frames the capture tool draws. Without it the game runs on the
// browser's monotonic clock.
SteppedClocks steppedClocks;

// clang-format off
EM_JS(int, pageFixedClock, (), {
    const value = new URLSearchParams(location.search).get('clock');
    if (value === null || !/^[0-9]{1,9}$/.test(value)) return -1;
    window.rockblastTest = { advance: (ticks) => Module._rockblastAdvanceTicks(ticks) };
    return Number(value);
});
EM_JS(void, pageEnded, (), { RockblastPage.ended(); });
// clang-format on

} // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void rockblastAdvanceTicks(int32_t ticks) {
    steppedClocks.tick += ticks;
}

int main() {
    int32_t fixedClock = pageFixedClock();
    if (fixedClock >= 0) {
        steppedClocks.fixedMilliseconds = uint32_t(fixedClock);
        installClocks(&steppedClocks);
    }
    int status = 0;
    {
        // The bank starts the page's audio when the game first starts, after the question has
        // been answered: that answer is the gesture browsers ask for before they play sound.
        SoundBank soundBank(WebOutput::open);
        installSoundCues(&soundBank);
        status = runApplication(nullptr);
        installSoundCues(nullptr);
    }
    installClocks(nullptr);
    pageEnded();
    return status;
}
