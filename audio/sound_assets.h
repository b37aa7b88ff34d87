// sound_assets.h -- the WAV images of the ten cues, compiled into the program at build time
#pragma once

#include <cstdint>

struct SoundImage {
    const uint8_t* bytes;
    uint32_t size;
};

// By cue id: entry i is the image of cue i + 1. Generated from assets/*.wav.
extern const SoundImage soundImages[10];
