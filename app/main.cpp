// main.cpp -- the process entry of rockblast: builds the sound bank and hands over to the shell
#include "shell.h"

#include "hooks.h"
#include "sdl_output.h"
#include "sound_bank.h"

int main() {
    // The one place the game's sound is chosen. The bank opens its device when the game first
    // starts, and lives until the shell has released the desktop.
    SoundBank soundBank(SdlOutput::open);
    installSoundCues(&soundBank);
    int status = runApplication(nullptr);
    installSoundCues(nullptr);
    return status;
}
