// null_output.cpp -- the deviceless output that tests mix through
#include "null_output.h"

// Stands in for a sound device by keeping everything in memory. Buffers come from a VoiceMixer,
// and the mix advances only as render asks it for frames. The calls that would configure a device
// record their arguments and answer with results a test can set beforehand.
NullOutput::NullOutput() : mixer(VoiceMixer::create()) {}

OutputFactory NullOutput::factory(NullOutput** opened) {
    return [opened](std::unique_ptr<SoundOutput>* output) {
        auto made = std::make_unique<NullOutput>();
        // The raw pointer does not own the output: it is good only while the holder of *output
        // keeps it alive.
        if (opened) {
            *opened = made.get();
        }
        *output = std::move(made);
        return S_OK;
    };
}

HResult NullOutput::setCooperativeLevel(AppWindow* w, uint32_t level) {
    // Recorded even when the answer is set to a failure.
    window = w;
    cooperativeLevel = level;
    return cooperativeLevelResult;
}

HResult NullOutput::setPrimaryFormat(const WaveFormat& format) {
    primaryFormat = format;
    return primaryFormatResult;
}

HResult NullOutput::createBuffer(const BufferDescription& description,
                                 std::unique_ptr<SoundBuffer>* buffer) {
    return mixer->createBuffer(description, buffer);
}

HResult NullOutput::duplicateBuffer(SoundBuffer& original,
                                    std::unique_ptr<SoundBuffer>* duplicate) {
    return mixer->duplicateBuffer(original, duplicate);
}

std::vector<uint8_t> NullOutput::render(uint32_t frames) {
    // One byte per frame, as the mix is 8-bit mono: 11025 frames make one second.
    std::vector<uint8_t> out(frames);
    mixer->mix(out.data(), frames);
    return out;
}

void NullOutput::render(uint8_t* out, uint32_t frames) {
    mixer->mix(out, frames);
}

void NullOutput::loseBuffer(SoundBuffer& buffer, uint32_t refusedRestores) {
    mixer->loseBuffer(buffer, refusedRestores);
}
