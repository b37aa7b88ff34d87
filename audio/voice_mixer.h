// voice_mixer.h -- the portable software mixer behind the SDL and null outputs
#pragma once

#include "sound_output.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class MixerBuffer;

// Holds the voices of one output and sums the playing ones, 8-bit unsigned mono at 11025 samples
// per second (silence 128), clipping the sum. The game calls the buffers on its thread while the
// output mixes on another, so all voice state sits behind one mutex; buffers keep the mixer alive.
class VoiceMixer : public std::enable_shared_from_this<VoiceMixer> {
  public:
    static constexpr uint32_t sampleRate = 11025;
    static constexpr uint8_t silence = 128;

    static std::shared_ptr<VoiceMixer> create();

    // Whether an output can play the mix in this primary format: PCM, one or two channels of 8 or
    // 16 bits, at a whole multiple (up to 8) of the voices' rate, so each sample repeats evenly.
    static bool playableFormat(const WaveFormat& format);

    // Accepts only what it can play: PCM, one channel, 8 bits, 11025 samples per second.
    HResult createBuffer(const BufferDescription& description,
                         std::unique_ptr<SoundBuffer>* buffer);
    HResult duplicateBuffer(SoundBuffer& original, std::unique_ptr<SoundBuffer>* duplicate);

    // Writes the next frames of the mix and advances every playing voice by as many samples.
    void mix(uint8_t* out, uint32_t frames);

    // Takes a voice's sample memory away, as a platform may: the voice stops, reports itself
    // lost, and refuses the given number of restore attempts before it can be restored.
    void loseBuffer(SoundBuffer& buffer, uint32_t refusedRestores);

    uint64_t framesMixed();

    // Where a voice stands: the sample the next mix starts from, and whether it plays and loops.
    struct VoiceState {
        uint32_t position = 0;
        bool playing = false;
        bool looping = false;
    };
    // The state of one of this mixer's voices; all false and zero for a voice of another mixer.
    VoiceState voiceState(SoundBuffer& buffer);
    // A copy of the sample memory a voice plays; empty for a voice of another mixer.
    std::vector<uint8_t> samplesOf(SoundBuffer& buffer);

  private:
    friend class MixerBuffer;
    VoiceMixer() = default;

    std::mutex mutex;
    std::vector<MixerBuffer*> buffers; // guarded by mutex
    uint64_t mixedCount = 0;           // guarded by mutex
};
