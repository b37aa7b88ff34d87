// cue_table.h -- the ten sound cues: their names, asset files and sample lengths
#pragma once

#include <array>
#include <cstdint>

struct CueSound {
    int32_t id;
    const char* name;
    const char* assetFile; // under assets/, compiled into the program
    uint32_t soundBytes;   // 8-bit mono samples at 11025 per second
};

constexpr int32_t cueCount = 10;

// By cue id: entry i is cue i + 1.
constexpr std::array<CueSound, cueCount> cueSounds = {{
    {1, "Fire", "fire.wav", 2944},
    {2, "Thrust", "thrust.wav", 3240},
    {3, "ExplodeLarge", "explode_large.wav", 9517},
    {4, "ExplodeMedium", "explode_medium.wav", 10850},
    {5, "ExplodeSmall", "explode_small.wav", 9557},
    {6, "BeatA", "beat_a.wav", 821},
    {7, "BeatB", "beat_b.wav", 858},
    {8, "ExtraLife", "extra_life.wav", 1498},
    {9, "SaucerBig", "saucer_big.wav", 1870},
    {10, "SaucerSmall", "saucer_small.wav", 1382},
}};

// The bank builds the effects in this order. Only the order of creation differs from the ids;
// nothing audible depends on it.
constexpr std::array<int32_t, cueCount> cueCreationOrder = {1, 3, 4, 5, 6, 7, 2, 8, 9, 10};
