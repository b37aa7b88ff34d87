// image.cpp -- PNG files through libpng's simplified interface
#include "image.h"

#include <png.h>

#include <cstring>

// Moves RGB pixels between an Image and a PNG file, using a zeroed png_image whose version must be
// set before any libpng call. Failures return false with the path and libpng's message in error.
bool writePng(const std::string& path, const Image& image, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    // A row stride of 0 means tightly packed rows, top first, which is the layout of Image.
    if (png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) == 0) {
        error = path + ": " + png.message;
        return false;
    }
    return true;
}

bool readPng(const std::string& path, Image& image, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        error = path + ": " + png.message;
        return false;
    }
    // Set before the buffer is sized, since PNG_IMAGE_SIZE depends on the format: 640 x 480 in RGB
    // gives 921600 bytes.
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int32_t>(png.width);
    image.height = static_cast<int32_t>(png.height);
    image.rgb.assign(PNG_IMAGE_SIZE(png), 0);
    if (png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) == 0) {
        error = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}
