// sound_bank.cpp -- building the ten cue effects at start and playing them by cue number
#include "sound_bank.h"

#include "sound_assets.h"

SoundBank::SoundBank(OutputFactory openOutput) : audioDevice(std::move(openOutput)) {}

void SoundBank::createSoundBank(AppWindow* window) {
    if (built) {
        return;
    }
    built = true;
    if (failed(audioDevice.createDevice(window, DSSCL_PRIORITY))) {
        return;
    }
    if (failed(audioDevice.setPrimaryFormat(2, 22050, 8))) {
        return;
    }
    for (int32_t id : cueCreationOrder) {
        const SoundImage& image = soundImages[id - 1];
        if (image.size < waveHeaderBytes) {
            continue;
        }
        // The samples are everything after the canonical header, measured on the compiled image
        // itself, so a header that claims more than is there cannot send a read past the end.
        formats[id - 1] = readWaveFormat(image.bytes);
        audioDevice.createSoundEffect(&effects[id - 1], image.bytes + waveHeaderBytes,
                                      image.size - waveHeaderBytes, &formats[id - 1], 0,
                                      AudioGuid{}, voicesPerCue);
    }
}

void SoundBank::followWindow(AppWindow* window) {
    // Without a device this answers CO_E_NOTINITIALIZED and does nothing.
    audioDevice.setCooperativeLevel(window, DSSCL_PRIORITY);
}

SoundEffect* SoundBank::effect(int32_t id) {
    if (id < 1 || id > cueCount) {
        return nullptr;
    }
    return effects[id - 1].get();
}

void SoundBank::playCue(int32_t id) {
    if (SoundEffect* e = effect(id)) {
        e->play(0, 0, 0, -1, 0);
    }
}

void SoundBank::stopCue(int32_t id) {
    if (id != CueThrust && id != CueSaucerBig && id != CueSaucerSmall) {
        return;
    }
    if (SoundEffect* e = effect(id)) {
        e->stop();
    }
}

bool SoundBank::isCuePlaying(int32_t id) {
    SoundEffect* e = effect(id);
    return e && e->isPlaying();
}
