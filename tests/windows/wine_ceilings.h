// wine_ceilings.h -- how long the cross-built tests wait for a condition under Wine: a ceiling
// scaled by the test command's slow factor
#pragma once

#include <chrono>
#include <cstdlib>

// ROCKBLAST_SLOW_FACTOR, which Wine hands on from the test command as the Linux tests read it
// (tests/app/x_session.h); 1 when it is missing or smaller. No verdict rests on how quickly
// something happened: a ceiling only ends a wait for what never comes.
inline std::chrono::milliseconds scaled(std::chrono::milliseconds ceiling) {
    const char* text = std::getenv("ROCKBLAST_SLOW_FACTOR");
    double factor = text != nullptr ? std::atof(text) : 0.0;
    return std::chrono::milliseconds(
        std::chrono::milliseconds::rep(double(ceiling.count()) * (factor >= 1.0 ? factor : 1.0)));
}
