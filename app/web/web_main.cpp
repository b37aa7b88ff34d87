// web_main.cpp -- the web page's entry: Web Audio, the test clocks, recording, the shell, the end
#include "../shell.h"
#include "hooks.h"
#include "recorder.h"
#include "sound_bank.h"
#include "web_output.h"
#include "web_page.h"
#include "web_replays.h"

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#ifdef ROCKBLAST_TEST_PAGE
#include "stepped_clocks.h"
#endif

namespace {

// clang-format off
EM_JS(void, pageEnded, (), { RockblastPage.ended(); });
// clang-format on

#ifdef ROCKBLAST_TEST_PAGE
// The test hook, built into the test page only (build/web/test-site, the target
// rockblast_test_page); the shipped page has none. With ?clock=MS in the page's address the
// millisecond clock stands at MS and the tick counter stands still until a test moves it on with
// rockblastTest.advance(ticks), so that a browser test draws the very frames the capture tool
// draws. With ?sound=off the page opens no sound device: a cue whose five voices are all busy
// draws from the game's random generator, so a test that steps many ticks per frame would
// otherwise see a game that depends on the audio device's pace.
SteppedClocks steppedClocks;

// clang-format off
EM_JS(int, pageFixedClock, (), {
    const value = new URLSearchParams(location.search).get('clock');
    if (value === null || !/^[0-9]{1,9}$/.test(value)) return -1;
    window.rockblastTest = { advance: (ticks) => Module._rockblastAdvanceTicks(ticks) };
    return Number(value);
});
EM_JS(int, pageSoundOff, (), {
    return new URLSearchParams(location.search).get('sound') === 'off' ? 1 : 0;
});
// clang-format on

HResult noSoundDevice(std::unique_ptr<SoundOutput>* /*output*/) {
    return E_FAIL;
}
#endif

} // namespace

#ifdef ROCKBLAST_TEST_PAGE
extern "C" EMSCRIPTEN_KEEPALIVE void rockblastAdvanceTicks(int32_t ticks) {
    steppedClocks.tick += ticks;
}
#endif

int main() {
    OutputFactory openOutput = WebOutput::open;
#ifdef ROCKBLAST_TEST_PAGE
    int32_t fixedClock = pageFixedClock();
    if (fixedClock >= 0) {
        steppedClocks.fixedMilliseconds = uint32_t(fixedClock);
        installClocks(&steppedClocks);
    }
    if (pageSoundOff() != 0) {
        openOutput = noSoundDevice;
    }
#endif
    // The sound's audio graph is made while the question waits (suspended until the answer).
    if (openOutput) {
        platform::setQuestionWarmUp([] { WebOutput::prepare(22050); });
    }
#ifdef ROCKBLAST_TEST_PAGE
    if (pageSoundOff() != 0) {
        platform::setQuestionWarmUp(nullptr);
    }
#endif
    int status = 0;
    {
        // The bank starts the page's audio when the game first starts, after the question has
        // been answered: that answer is the gesture browsers ask for before they play sound.
        SoundBank soundBank(openOutput);
        if (pageOpenedToWatch()) {
            status = watchReplayInPage(soundBank);
        } else {
            // Every game is recorded in front of the bank and handed to the page when it ends;
            // one still going when Esc ends the program is handed over as it stands.
            ReplayRecorder recorder(&soundBank, ROCKBLAST_VERSION, "web", keepGameInPage);
            installSoundCues(&recorder);
            installTickObserver(&recorder);
            status = runApplication(nullptr);
            recorder.finish();
            installTickObserver(nullptr);
            installSoundCues(nullptr);
        }
    }
    installClocks(nullptr);
    pageEnded();
    return status;
}
