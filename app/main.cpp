// main.cpp -- the process entry of rockblast: builds the sound bank and hands over to the shell
#include "shell.h"

#include "end_signals.h"
#include "hooks.h"
#include "sdl_output.h"
#include "sound_bank.h"

int main() {
    int status = 0;
    {
        // The one place the game's sound is chosen. The bank opens its device when the game
        // first starts, follows every window the shell creates (SDL has nothing to bind, so that
        // changes nothing here), and lives until the shell has released the desktop.
        SoundBank soundBank(SdlOutput::open);
        installSoundCues(&soundBank);
        status =
            runApplication(nullptr, [&](AppWindow* window) { soundBank.followWindow(window); });
        installSoundCues(nullptr);
    }
    // Ended by SIGINT, SIGTERM or SIGHUP: everything is released, and the process ends by it.
    platform::signals::endByPendingSignal();
    return status;
}
