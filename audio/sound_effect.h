// sound_effect.h -- one sound with a fixed pool of voices that can play it overlapping
#pragma once

#include "sound_output.h"
#include "wave_source.h"

#include <cstdint>
#include <memory>

// Voice 0 holds the sound; voices 1 and up are duplicates sharing its memory, so filling voice 0
// fills them all. Every sound is one-shot.
class SoundEffect {
  public:
    // Takes the voice array (voiceCount entries) and the source, and fills voice 0.
    SoundEffect(std::unique_ptr<std::unique_ptr<SoundBuffer>[]> voices, uint32_t bufferBytes,
                std::unique_ptr<WaveSource> source, uint32_t voiceCount, uint32_t creationFlags);
    virtual ~SoundEffect();

    SoundEffect(const SoundEffect&) = delete;
    SoundEffect& operator=(const SoundEffect&) = delete;

    // Starts the first silent voice. When all are busy a random one is picked, and since starting
    // a playing voice does not restart it, that play is not heard.
    HResult play(uint32_t priority, uint32_t playFlags, int32_t volume, int32_t frequency,
                 int32_t pan);
    // Stops every voice where it is; the next play of a stopped voice goes on from there.
    HResult stop();
    bool isPlaying();

    // The steps of play, open to tests: copy the sound into a voice (padding with silence),
    // bring back a lost voice, and choose the voice to start.
    HResult fillVoice(SoundBuffer* voice);
    HResult restoreVoice(SoundBuffer* voice, bool* restored);
    SoundBuffer* pickVoice();

    SoundBuffer* voice(uint32_t index) {
        return index < voiceCount ? voices[index].get() : nullptr;
    }

    // How many 10 ms rounds restoreVoice waits for a lost voice before giving up.
    static constexpr int restoreRounds = 10;

  private:
    std::unique_ptr<std::unique_ptr<SoundBuffer>[]> voices;
    uint32_t bufferBytes;
    std::unique_ptr<WaveSource> source;
    uint32_t voiceCount;
    uint32_t creationFlags;
};
