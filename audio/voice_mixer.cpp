// voice_mixer.cpp -- voices with shared sample memory, and the mixing loop that sums them
#include "voice_mixer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
// The samples of a buffer and its duplicates. Writers fill `staging` between lock and unlock and
// copy it in under the mixer's mutex, so the mixing thread never reads half-written memory.
struct SampleMemory {
    std::vector<uint8_t> samples;
    // Kept the same length as samples, so an offset into one is valid in the other.
    std::vector<uint8_t> staging;
};
} // namespace

// The mixer lists its voices by raw pointer, while each voice holds the mixer through a shared
// pointer. A voice therefore has to add and remove itself under the mixer's mutex, and the mixer
// cannot go away before its last voice.
class MixerBuffer final : public SoundBuffer {
  public:
    MixerBuffer(std::shared_ptr<VoiceMixer> owner, std::shared_ptr<SampleMemory> memory)
        : mixer(std::move(owner)), memory(std::move(memory)) {
        std::lock_guard guard(mixer->mutex);
        mixer->buffers.push_back(this);
    }

    ~MixerBuffer() override {
        // Waits for a mix in progress, so the mixing thread cannot be using this voice while it is
        // destroyed. The guard is released before the mixer member is, so the mutex still exists
        // when it is unlocked.
        std::lock_guard guard(mixer->mutex);
        std::erase(mixer->buffers, this);
    }

    HResult lock(uint32_t offset, uint32_t bytes, uint8_t** region,
                 uint32_t* regionBytes) override {
        if (!region || !regionBytes) {
            return E_INVALIDARG;
        }
        std::lock_guard guard(mixer->mutex);
        uint32_t size = static_cast<uint32_t>(memory->samples.size());
        if (lost) {
            return DSERR_BUFFERLOST;
        }
        // The offset is tested first so that the subtraction cannot wrap. With 1000 bytes of
        // memory, offset 900 and a request for 200, only 100 are left and the lock is refused.
        if (offset >= size || bytes > size - offset) {
            return E_INVALIDARG;
        }
        // Staging starts from the current samples, so bytes the caller leaves unwritten go back
        // unchanged on unlock.
        std::copy_n(memory->samples.begin() + offset, bytes, memory->staging.begin() + offset);
        *region = memory->staging.data() + offset;
        *regionBytes = bytes;
        return S_OK;
    }

    HResult unlock(uint8_t* region, uint32_t regionBytes) override {
        std::lock_guard guard(mixer->mutex);
        uint8_t* base = memory->staging.data();
        size_t size = memory->staging.size();
        // The region has to lie inside staging, because its distance from the start is also where
        // the bytes go in samples.
        if (!region || region < base || region > base + size ||
            regionBytes > size - static_cast<size_t>(region - base)) {
            return E_INVALIDARG;
        }
        std::memcpy(memory->samples.data() + (region - base), region, regionBytes);
        return S_OK;
    }

    HResult play(uint32_t /*reserved*/, uint32_t /*priority*/, uint32_t flags) override {
        std::lock_guard guard(mixer->mutex);
        if (lost) {
            return DSERR_BUFFERLOST;
        }
        // The position is not touched: a stopped voice goes on from where it was, and one already
        // playing only takes over the new looping flag.
        looping = (flags & DSBPLAY_LOOPING) != 0;
        playing = true;
        return S_OK;
    }

    HResult stop() override {
        std::lock_guard guard(mixer->mutex);
        playing = false;
        return S_OK;
    }

    HResult getStatus(uint32_t* status) override {
        if (!status) {
            return E_INVALIDARG;
        }
        std::lock_guard guard(mixer->mutex);
        *status = (playing ? DSBSTATUS_PLAYING : 0u) | (lost ? DSBSTATUS_BUFFERLOST : 0u);
        return S_OK;
    }

    HResult restore() override {
        std::lock_guard guard(mixer->mutex);
        // Each refused attempt uses up one of the count given when the memory was lost. A
        // successful restore clears only the flag; the samples stay zeroed until they are
        // refilled.
        if (lost && refusedRestores > 0) {
            --refusedRestores;
            return DSERR_BUFFERLOST;
        }
        lost = false;
        return S_OK;
    }

    // The mixer has no volume, frequency or pan control, and no effect asks for one.
    HResult setVolume(int32_t) override { return E_NOTIMPL; }
    HResult setFrequency(uint32_t) override { return E_NOTIMPL; }
    HResult setPan(int32_t) override { return E_NOTIMPL; }

    // Called with the mixer's mutex held.
    void addTo(int32_t* sum, uint32_t frames) {
        const std::vector<uint8_t>& samples = memory->samples;
        const uint32_t size = static_cast<uint32_t>(samples.size());
        uint32_t done = 0;
        // Goes round again only when a looping voice wraps. With 1000 samples, position 900 and
        // 512 frames, the first pass adds 100; a one-shot voice then stops, while a looping one
        // adds 412 more from the start and ends at position 412. The memory must not be empty, or
        // a looping voice would never get out of this loop; createBuffer refuses a size of zero.
        while (playing && done < frames) {
            uint32_t n = std::min(frames - done, size - position);
            const uint8_t* from = samples.data() + position;
            for (uint32_t i = 0; i < n; ++i) {
                // Samples are summed as distances from silence, so 138 adds 10 and 118 takes 10
                // away.
                sum[done + i] += int32_t(from[i]) - VoiceMixer::silence;
            }
            done += n;
            position += n;
            if (position == size) {
                // A one-shot voice that reaches its end stops there and starts over next time.
                position = 0;
                playing = looping;
            }
        }
    }

    void loseMemory(uint32_t refused) {
        lost = true;
        playing = false;
        refusedRestores = refused;
        // The contents are gone for every voice sharing them until someone refills them.
        std::fill(memory->samples.begin(), memory->samples.end(), uint8_t{0});
    }

    std::shared_ptr<VoiceMixer> mixer;
    std::shared_ptr<SampleMemory> memory;
    // The next sample to mix; below the sample count whenever the mutex is free, since reaching
    // the end sets it back to 0.
    uint32_t position = 0;
    bool playing = false;
    bool looping = false;
    bool lost = false;
    uint32_t refusedRestores = 0;
};

bool VoiceMixer::playableFormat(const WaveFormat& format) {
    // 44100 passes as 4 times 11025, while 48000 is no whole multiple and fails. Zero needs its
    // own test because its remainder is also zero.
    return format.wFormatTag == WAVE_FORMAT_PCM &&
           (format.nChannels == 1 || format.nChannels == 2) &&
           (format.wBitsPerSample == 8 || format.wBitsPerSample == 16) &&
           format.nSamplesPerSec != 0 && format.nSamplesPerSec % sampleRate == 0 &&
           format.nSamplesPerSec / sampleRate <= 8;
}

std::shared_ptr<VoiceMixer> VoiceMixer::create() {
    // The constructor is private, which rules out make_shared, and the shared pointer has to exist
    // before createBuffer can call shared_from_this.
    return std::shared_ptr<VoiceMixer>(new VoiceMixer());
}

HResult VoiceMixer::createBuffer(const BufferDescription& description,
                                 std::unique_ptr<SoundBuffer>* buffer) {
    const WaveFormat* format = description.lpwfxFormat;
    if (!buffer || !format || description.dwBufferBytes == 0) {
        return E_INVALIDARG;
    }
    if (format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels != 1 ||
        format->wBitsPerSample != 8 || format->nSamplesPerSec != sampleRate) {
        return E_INVALIDARG;
    }
    auto memory = std::make_shared<SampleMemory>();
    // Filled with silence, so a voice played before anything is written to it is not heard.
    memory->samples.assign(description.dwBufferBytes, silence);
    memory->staging.assign(description.dwBufferBytes, silence);
    *buffer = std::make_unique<MixerBuffer>(shared_from_this(), std::move(memory));
    return S_OK;
}

HResult VoiceMixer::duplicateBuffer(SoundBuffer& original,
                                    std::unique_ptr<SoundBuffer>* duplicate) {
    auto* source = dynamic_cast<MixerBuffer*>(&original);
    // A voice of another mixer is refused because its memory is guarded by that mixer's mutex, not
    // this one.
    if (!duplicate || !source || source->mixer.get() != this) {
        return E_INVALIDARG;
    }
    *duplicate = std::make_unique<MixerBuffer>(shared_from_this(), source->memory);
    return S_OK;
}

void VoiceMixer::mix(uint8_t* out, uint32_t frames) {
    constexpr uint32_t chunk = 512;
    int32_t sum[chunk];
    // Held for the whole request, so calls on the voices wait until every chunk is done.
    std::lock_guard guard(mutex);
    // Working in chunks keeps the sum array at a fixed size on the stack: 1200 frames are mixed as
    // 512, 512 and 176.
    for (uint32_t start = 0; start < frames; start += chunk) {
        uint32_t n = std::min(chunk, frames - start);
        std::fill_n(sum, n, 0);
        for (MixerBuffer* buffer : buffers) {
            buffer->addTo(sum, n);
        }
        for (uint32_t i = 0; i < n; ++i) {
            // Silence is added back once, after summing. Two voices at 200 give 72 + 72 + 128 =
            // 272, which is clipped to 255.
            out[start + i] = static_cast<uint8_t>(std::clamp(sum[i] + silence, 0, 255));
        }
    }
    // Counts frames even when no voice is playing, so it measures the output's progress and not
    // the sound's.
    mixedCount += frames;
}

void VoiceMixer::loseBuffer(SoundBuffer& buffer, uint32_t refusedRestores) {
    auto* voice = dynamic_cast<MixerBuffer*>(&buffer);
    if (!voice || voice->mixer.get() != this) {
        return;
    }
    std::lock_guard guard(mutex);
    voice->loseMemory(refusedRestores);
}

uint64_t VoiceMixer::framesMixed() {
    std::lock_guard guard(mutex);
    return mixedCount;
}

VoiceMixer::VoiceState VoiceMixer::voiceState(SoundBuffer& buffer) {
    auto* voice = dynamic_cast<MixerBuffer*>(&buffer);
    if (!voice || voice->mixer.get() != this) {
        return {};
    }
    std::lock_guard guard(mutex);
    // The three fields are read under one lock, so they belong to the same moment between two
    // mixes.
    return {voice->position, voice->playing, voice->looping};
}

std::vector<uint8_t> VoiceMixer::samplesOf(SoundBuffer& buffer) {
    auto* voice = dynamic_cast<MixerBuffer*>(&buffer);
    if (!voice || voice->mixer.get() != this) {
        return {};
    }
    std::lock_guard guard(mutex);
    // The copy is made before the guard lets go. It holds what unlock has committed, not bytes
    // still being written in staging.
    return voice->memory->samples;
}
