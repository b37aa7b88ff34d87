// sound_effect.cpp -- playing, stopping, refilling and choosing the voices of one sound
#include "sound_effect.h"

#include "random.h"

#include <chrono>
#include <cstring>
#include <thread>

// Plays one sound through a fixed array of voices. Construction copies the source into voice 0;
// after that, play picks a voice, brings its memory back if it was lost, refills it only in that
// case, applies the controls named in the creation flags and starts it. Filling goes through the
// restore step first, so it also works on a voice that is still lost. Stopping and querying walk
// the whole array and skip empty entries. Without an array, play and stop answer
// CO_E_NOTINITIALIZED and isPlaying answers false.
SoundEffect::SoundEffect(std::unique_ptr<std::unique_ptr<SoundBuffer>[]> voiceArray, uint32_t bytes,
                         std::unique_ptr<WaveSource> waveSource, uint32_t count, uint32_t flags)
    : voices(std::move(voiceArray)), bufferBytes(bytes), source(std::move(waveSource)),
      voiceCount(count), creationFlags(flags) {
    fillVoice(voices ? voices[0].get() : nullptr);
}

SoundEffect::~SoundEffect() = default;

HResult SoundEffect::fillVoice(SoundBuffer* voice) {
    if (!voice || !source) {
        return CO_E_NOTINITIALIZED;
    }
    // A voice that was not lost answers S_FALSE here, which is a success code, so the fill goes
    // on.
    HResult result = restoreVoice(voice, nullptr);
    if (failed(result)) {
        return result;
    }
    uint8_t* region = nullptr;
    uint32_t size = 0;
    result = voice->lock(0, bufferBytes, &region, &size);
    if (failed(result)) {
        return result;
    }
    uint32_t got = 0;
    source->reset();
    result = source->read(region, size, &got);
    if (failed(result)) {
        return result;
    }
    // The locked region can be longer than the sound: with 1000 bytes locked and 900 read, the
    // last 100 become silence, which is 128 for unsigned 8-bit samples and 0 for signed 16-bit
    // ones.
    if (got < size) {
        bool eightBit = source->format && source->format->wBitsPerSample == 8;
        std::memset(region + got, eightBit ? 128 : 0, size - got);
    }
    voice->unlock(region, size);
    return S_OK;
}

HResult SoundEffect::restoreVoice(SoundBuffer* voice, bool* restored) {
    if (!voice) {
        return CO_E_NOTINITIALIZED;
    }
    if (restored) {
        *restored = false;
    }
    uint32_t status = 0;
    HResult result = voice->getStatus(&status);
    if (failed(result)) {
        return result;
    }
    if (!(status & DSBSTATUS_BUFFERLOST)) {
        return S_FALSE;
    }
    // The platform may keep the memory away for a while; wait for it, but not for ever.
    bool back = false;
    // Each round tries twice with a 10 ms sleep between, so ten rounds make at most 20 attempts
    // and about 100 ms of blocking. A voice that refuses three times comes back on the fourth
    // attempt, in the second round.
    for (int round = 0; round < restoreRounds && !back; ++round) {
        if (voice->restore() != DSERR_BUFFERLOST) {
            back = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        back = voice->restore() != DSERR_BUFFERLOST;
    }
    if (!back) {
        return DSERR_BUFFERLOST;
    }
    if (restored) {
        *restored = true;
    }
    return S_OK;
}

SoundBuffer* SoundEffect::pickVoice() {
    if (!voices) {
        return nullptr;
    }
    for (uint32_t i = 0; i < voiceCount; ++i) {
        if (!voices[i]) {
            continue;
        }
        uint32_t status = 0;
        voices[i]->getStatus(&status);
        if (!(status & DSBSTATUS_PLAYING)) {
            return voices[i].get();
        }
    }
    // Drawn from the game's own generator, and only here, so a game replays the same way.
    return voices[static_cast<uint32_t>(nextRandom()) % voiceCount].get();
}

HResult SoundEffect::play(uint32_t priority, uint32_t playFlags, int32_t volume, int32_t frequency,
                          int32_t pan) {
    if (!voices) {
        return CO_E_NOTINITIALIZED;
    }
    SoundBuffer* voice = pickVoice();
    if (!voice) {
        return E_FAIL;
    }
    bool restored = false;
    HResult result = restoreVoice(voice, &restored);
    if (failed(result)) {
        return result;
    }
    // Restoring returns the memory but not the sound that was in it, so the voice must be refilled
    // before it starts.
    if (restored) {
        result = fillVoice(voice);
        if (failed(result)) {
            return result;
        }
    }
    if (creationFlags & DSBCAPS_CTRLVOLUME) {
        voice->setVolume(volume);
    }
    // A frequency of -1 leaves the voice's rate as it is.
    if ((creationFlags & DSBCAPS_CTRLFREQUENCY) && frequency != -1) {
        voice->setFrequency(static_cast<uint32_t>(frequency));
    }
    if (creationFlags & DSBCAPS_CTRLPAN) {
        voice->setPan(pan);
    }
    return voice->play(0, priority, playFlags);
}

HResult SoundEffect::stop() {
    if (!voices) {
        return CO_E_NOTINITIALIZED;
    }
    // S_OK is zero, so the combined value stays S_OK only if each stop returned it; the failure
    // bit of one voice survives the OR, though the value may then match no single code.
    HResult all = S_OK;
    for (uint32_t i = 0; i < voiceCount; ++i) {
        if (voices[i]) {
            all |= voices[i]->stop();
        }
    }
    return all;
}

bool SoundEffect::isPlaying() {
    if (!voices) {
        return false;
    }
    uint32_t any = 0;
    for (uint32_t i = 0; i < voiceCount; ++i) {
        if (voices[i]) {
            uint32_t status = 0;
            voices[i]->getStatus(&status);
            any |= status;
        }
    }
    return (any & DSBSTATUS_PLAYING) != 0;
}
