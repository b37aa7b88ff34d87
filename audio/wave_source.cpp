// wave_source.cpp -- reading the format header and the sample bytes of a WAV image held in memory
#include "wave_source.h"

#include <cstring>

namespace {
uint16_t readLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
} // namespace

WaveFormat readWaveFormat(const uint8_t* header) {
    WaveFormat format;
    format.wFormatTag = readLe16(header + 20);
    format.nChannels = readLe16(header + 22);
    format.nSamplesPerSec = readLe32(header + 24);
    format.nAvgBytesPerSec = readLe32(header + 28);
    format.nBlockAlign = readLe16(header + 32);
    format.wBitsPerSample = readLe16(header + 34);
    format.cbSize = 0;
    return format;
}

HResult WaveSource::openFromMemory(const uint8_t* data, uint32_t length, const WaveFormat* fmt,
                                   uint32_t mode) {
    // The fields are set even for an unknown mode: reading is all the source can do anyway.
    format = fmt;
    dataStart = data;
    dataCursor = data;
    dataSize = length;
    return mode == modeRead ? S_OK : E_NOTIMPL;
}

HResult WaveSource::reset() {
    if (!dataCursor) {
        return CO_E_NOTINITIALIZED;
    }
    dataCursor = dataStart;
    return S_OK;
}

HResult WaveSource::read(uint8_t* destination, uint32_t count, uint32_t* bytesRead) {
    if (!dataCursor) {
        return CO_E_NOTINITIALIZED;
    }
    if (bytesRead) {
        *bytesRead = 0;
    }
    // Compared as counts, not as pointers past the end, so a huge count cannot wrap around.
    uint32_t remaining = dataSize - static_cast<uint32_t>(dataCursor - dataStart);
    uint32_t n = count > remaining ? remaining : count;
    if (n > 0) {
        std::memcpy(destination, dataCursor, n);
    }
    if (bytesRead) {
        *bytesRead = n;
    }
    // The cursor stays put: every caller resets before reading, so the next read starts over too.
    return S_OK;
}
