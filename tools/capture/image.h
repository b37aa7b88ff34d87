// image.h -- an RGB picture read back from OpenGL, and its PNG reading and writing
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 8-bit RGB, top row first (the way the picture is seen, not the way OpenGL reads it back).
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;

    const uint8_t* pixel(int32_t x, int32_t y) const {
        return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                    3];
    }
    // Whether any channel of the pixel is above the threshold.
    bool lit(int32_t x, int32_t y, uint8_t threshold = 64) const {
        const uint8_t* p = pixel(x, y);
        return p[0] > threshold || p[1] > threshold || p[2] > threshold;
    }
};

// Both return false (and leave a reason in error) instead of throwing.
bool writePng(const std::string& path, const Image& image, std::string& error);
bool readPng(const std::string& path, Image& image, std::string& error);
